#pragma once

#include <string>
#include <sys/types.h>

namespace tolvo::testsupport
{

// A virtual X server (Xvfb) of our own for tests that need real windows. It
// asks the server to pick a free display number itself (-displayfd), so
// several test binaries can run at once, points DISPLAY at it, and stops the
// server when it goes. Start it before anything in the process talks to X.
//
// With a window manager, openbox runs on the display as on a user's desktop:
// it frames, places and focuses windows, so title bars, focus changes between
// windows and the work area are what a user meets. The display counts as
// running once openbox manages the screen.
class VirtualDisplay
{
public:
    enum class WindowManager
    {
        none,
        openbox
    };

    explicit VirtualDisplay (int width = 1920, int height = 1200, WindowManager = WindowManager::none);
    ~VirtualDisplay();

    VirtualDisplay (const VirtualDisplay&) = delete;
    VirtualDisplay& operator= (const VirtualDisplay&) = delete;

    bool running() const noexcept { return server > 0 && !name.empty(); }
    // ":N", or empty when the server did not start; error() says why.
    const std::string& display() const noexcept { return name; }
    const std::string& error() const noexcept { return problem; }

private:
    bool startWindowManager();

    pid_t server = -1;
    pid_t windowManager = -1;
    std::string name;
    std::string problem;
};

} // namespace tolvo::testsupport
