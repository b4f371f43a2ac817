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

// Starts a program whose output stays out of the test's pipes, told to end
// when this process ends, even by a crash that skips every destructor. Forked
// by hand rather than spawned for that reason. closeInChild is a descriptor
// only the parent keeps, or -1.
pid_t startChild (const char* const* arguments, int closeInChild)
{
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit (127);
        const int quiet = ::open ("/dev/null", O_RDWR);
        for (const int stream : { 0, 1, 2 })
            ::dup2 (quiet, stream);
        if (closeInChild >= 0)
            ::close (closeInChild);
        ::execvp (arguments[0], const_cast<char* const*> (arguments));
        ::_exit (127);
    }
    return child;
}

void stopChild (pid_t child)
{
    if (child <= 0)
        return;
    ::kill (child, SIGTERM);
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
}

// Whether a window manager has taken a window into a frame of its own.
bool isFramed (Display* connection, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (connection, window, &root, &parent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        XFree (children);
    return parent != 0 && parent != root;
}
} // namespace

VirtualDisplay::VirtualDisplay (int width, int height, WindowManager manager)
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
    server = startChild (arguments, pipeEnds[0]);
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
    ::setenv ("DISPLAY", display, 1);
    if (manager == WindowManager::openbox && !startWindowManager())
        return;
    name = display;
}

bool VirtualDisplay::startWindowManager()
{
    const char* const arguments[] = { "openbox", "--sm-disable", nullptr };
    windowManager = startChild (arguments, -1);
    if (windowManager < 0)
    {
        problem = std::string ("cannot start openbox: ") + std::strerror (errno);
        return false;
    }

    auto* connection = XOpenDisplay (nullptr);
    if (connection == nullptr)
    {
        problem = "cannot reach the display to wait for openbox";
        return false;
    }
    // A window manager announces itself before it handles the first window,
    // and a window shown in between can stay unmanaged; so a probe window is
    // shown and the display counts as ready once openbox has framed it.
    const Window probe =
        XCreateSimpleWindow (connection, DefaultRootWindow (connection), 0, 0, 1, 1, 0, 0, 0);
    XMapWindow (connection, probe);
    XSync (connection, False);
    bool running = false;
    for (int wait = 0; wait < 2000 && !running; ++wait)
    {
        running = isFramed (connection, probe);
        int status = 0;
        if (!running && ::waitpid (windowManager, &status, WNOHANG) == windowManager)
        {
            windowManager = -1;
            break;
        }
        if (!running)
            ::usleep (5000);
    }
    XDestroyWindow (connection, probe);
    XSync (connection, False);
    XCloseDisplay (connection);
    if (!running)
        problem = "openbox did not start managing the screen (is it installed?)";
    return running;
}

VirtualDisplay::~VirtualDisplay()
{
    stopChild (windowManager);
    stopChild (server);
}

} // namespace tolvo::testsupport
