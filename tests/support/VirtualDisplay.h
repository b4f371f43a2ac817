#pragma once

#include <string>
#include <sys/types.h>

namespace tolvo::testsupport
{

// A virtual X server (Xvfb) of our own for tests that need real windows. It
// asks the server to pick a free display number itself (-displayfd), so
// several test binaries can run at once, points DISPLAY at it, and stops the
// server when it goes. Start it before anything in the process talks to X.
class VirtualDisplay
{
public:
    VirtualDisplay (int width = 1920, int height = 1200);
    ~VirtualDisplay();

    VirtualDisplay (const VirtualDisplay&) = delete;
    VirtualDisplay& operator= (const VirtualDisplay&) = delete;

    bool running() const noexcept { return server > 0 && !name.empty(); }
    // ":N", or empty when the server did not start; error() says why.
    const std::string& display() const noexcept { return name; }
    const std::string& error() const noexcept { return problem; }

private:
    pid_t server = -1;
    std::string name;
    std::string problem;
};

} // namespace tolvo::testsupport
