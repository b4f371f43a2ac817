#include "tests/support/VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tolvo::testsupport
{

VirtualDisplay::VirtualDisplay (int width, int height)
{
    int pipeEnds[2];
    if (::pipe (pipeEnds) != 0)
    {
        problem = "no pipe for Xvfb";
        return;
    }

    const std::string screen = std::to_string (width) + "x" + std::to_string (height) + "x24";
    const std::string fd = std::to_string (pipeEnds[1]);
    const char* const arguments[] = { "Xvfb",   "-displayfd", fd.c_str(), "-screen", "0",      screen.c_str(),
                                      "-nolisten", "tcp",     "-noreset", "+extension", "RANDR", nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
    // Xvfb's own chatter stays out of the test output.
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    const int started = posix_spawnp (&server, "Xvfb", &actions, nullptr, const_cast<char* const*> (arguments), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);
    if (started != 0)
    {
        server = -1;
        ::close (pipeEnds[0]);
        problem = std::string ("cannot start Xvfb: ") + std::strerror (started);
        return;
    }

    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd reader{ pipeEnds[0], POLLIN, 0 };
    while (number.find ('\n') == std::string::npos && ::poll (&reader, 1, 20000) > 0)
    {
        char buffer[16];
        const auto got = ::read (pipeEnds[0], buffer, sizeof (buffer));
        if (got <= 0)
            break;
        number.append (buffer, static_cast<size_t> (got));
    }
    ::close (pipeEnds[0]);

    const auto end = number.find ('\n');
    if (end == std::string::npos || end == 0)
    {
        problem = "Xvfb gave no display number";
        return;
    }
    name = ":" + number.substr (0, end);
    ::setenv ("DISPLAY", name.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay()
{
    if (server <= 0)
        return;
    ::kill (server, SIGTERM);
    int status = 0;
    while (::waitpid (server, &status, 0) < 0 && errno == EINTR)
    {
    }
}

} // namespace tolvo::testsupport
