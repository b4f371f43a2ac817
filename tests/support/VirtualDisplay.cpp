#include "tests/support/VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace tolvo::testsupport
{
namespace
{
// A desktop's window manager creates the atoms of its protocols when it
// starts. The framework only looks these up, and a window of a plug-in (which
// leaves X errors to the host) dies of the error that a missing one causes,
// so the server gets them before any test window opens.
bool actAsWindowManager (const char* display)
{
    static constexpr const char* atoms[] = {
        "WM_PROTOCOLS",
        "WM_TAKE_FOCUS",
        "WM_DELETE_WINDOW",
        "WM_CHANGE_STATE",
        "WM_STATE",
        "_NET_WM_PING",
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_WINDOW_TYPE_COMBO",
        "_NET_WM_STATE",
        "_NET_WM_STATE_HIDDEN",
        "_NET_WM_STATE_FULLSCREEN",
        "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_STATE_ABOVE",
        "_NET_WM_ALLOWED_ACTIONS",
        "_NET_WM_ACTION_RESIZE",
        "_NET_WM_ACTION_FULLSCREEN",
        "_NET_WM_ACTION_MINIMIZE",
        "_NET_WM_ACTION_CLOSE",
        "_NET_FRAME_EXTENTS",
        "_NET_WORKAREA",
        "_MOTIF_WM_HINTS",
    };
    auto* connection = XOpenDisplay (display);
    if (connection == nullptr)
        return false;
    for (const auto* atom : atoms)
        XInternAtom (connection, atom, False);
    XSync (connection, False);
    XCloseDisplay (connection);
    return true;
}
} // namespace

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
    const char* const arguments[] = { "Xvfb",     "-displayfd",   fd.c_str(),  "-screen",
                                      "0",        screen.c_str(), "-nolisten", "tcp",
                                      "-noreset", "+extension",   "RANDR",     nullptr };

    // Forked by hand rather than spawned, so that the server is told to end
    // when this process ends, even by a crash that skips the destructor.
    const pid_t parent = ::getpid();
    server = ::fork();
    if (server == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit (127);
        // Its chatter, and the test's output pipes, stay out of the server.
        const int quiet = ::open ("/dev/null", O_RDWR);
        for (const int stream : { 0, 1, 2 })
            ::dup2 (quiet, stream);
        ::close (pipeEnds[0]);
        ::execvp ("Xvfb", const_cast<char* const*> (arguments));
        ::_exit (127);
    }
    ::close (pipeEnds[1]);
    if (server < 0)
    {
        ::close (pipeEnds[0]);
        problem = std::string ("cannot start Xvfb: ") + std::strerror (errno);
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

    char* end = nullptr;
    const long displayNumber = std::strtol (number.c_str(), &end, 10);
    if (end == number.c_str() || *end != '\n' || displayNumber < 0)
    {
        problem = "Xvfb gave no display number";
        return;
    }
    char display[32];
    std::snprintf (display, sizeof (display), ":%ld", displayNumber);
    if (!actAsWindowManager (display))
    {
        problem = std::string ("cannot reach Xvfb at ") + display;
        return;
    }
    name = display;
    ::setenv ("DISPLAY", display, 1);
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
