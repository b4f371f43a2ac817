/*
 * Answers a test's questions about real windows over an Xlib connection of its own and sends input
 * by running xdotool as a child process. The queries share the one display pointer held by
 * Connection; when it could not be opened they give empty, false or null results. Clicks and drags
 * first bring the pointer to its place, then work the button; both, and key presses, end with a
 * nudge. DISPLAY has to name the server before an object is made, because the connection is opened
 * during construction.
 */
#include "tests/support/XServer.h"

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tolvo::testsupport
{

// Ties the connection to the object's life: opened by the member initialiser from DISPLAY, closed
// in the destructor. A failed open leaves a null pointer, which the queries test for.
struct XServer::Connection
{
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    ::Display* display = XOpenDisplay (nullptr);
};

XServer::XServer() : connection (std::make_unique<Connection>()) {}

// Defined here, where Connection is a complete type; unique_ptr cannot delete it from the header's
// forward declaration.
XServer::~XServer() = default;

bool XServer::connected() const noexcept
{
    return connection->display != nullptr;
}

juce::Rectangle<int> XServer::screen() const
{
    auto* display = connection->display;
    if (display == nullptr)
        return {};
    const int number = DefaultScreen (display);
    return { 0, 0, DisplayWidth (display, number), DisplayHeight (display, number) };
}

bool XServer::isViewable (void* nativeWindow) const
{
    auto* display = connection->display;
    const auto window = reinterpret_cast<::Window> (nativeWindow);
    XWindowAttributes attributes{};
    // The order matters: map_state means something only after the attributes were read
    // successfully.
    return display != nullptr && window != 0 && XGetWindowAttributes (display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

bool XServer::isFramed (void* nativeWindow) const
{
    auto* display = connection->display;
    const auto window = reinterpret_cast<::Window> (nativeWindow);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (display == nullptr || window == 0 ||
        XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;
    // XQueryTree allocates the list of children, which the caller must free even though only the
    // parent is wanted here.
    if (children != nullptr)
        XFree (children);
    // A top-level window without a frame is a direct child of the root. The root itself has parent
    // 0.
    return parent != 0 && parent != root;
}

void* XServer::focusedWindow() const
{
    auto* display = connection->display;
    ::Window focus = 0;
    int revertTo = 0;
    // PointerRoot is a mode, focus following the pointer, and not a window. No focus at all is 0,
    // which the cast below turns into null.
    if (display == nullptr || XGetInputFocus (display, &focus, &revertTo) == 0 || focus == PointerRoot)
        return nullptr;
    return reinterpret_cast<void*> (focus);
}

juce::Rectangle<int> XServer::areaOf (void* nativeWindow) const
{
    auto* display = connection->display;
    const auto window = reinterpret_cast<::Window> (nativeWindow);
    XWindowAttributes attributes{};
    if (display == nullptr || window == 0 || XGetWindowAttributes (display, window, &attributes) == 0)
        return {};
    int x = 0, y = 0;
    ::Window child = 0;
    // The attributes give x and y relative to the parent, which inside a frame is only the offset
    // from the frame. Translating the window's own corner (0, 0) to the root gives the place on
    // the screen.
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

juce::Rectangle<int> XServer::frameOf (void* nativeWindow) const
{
    auto* display = connection->display;
    auto window = reinterpret_cast<::Window> (nativeWindow);
    if (display == nullptr || window == 0)
        return {};

    // A window manager reparents a top-level window into its frame; the
    // frame is the root window's child that holds it.
    for (;;)
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return {};
        if (children != nullptr)
            XFree (children);
        // The climb ends at the root's direct child. Parent 0 ends it when the window given was
        // the root itself.
        if (parent == root || parent == 0)
            break;
        window = parent;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return {};
    // X keeps the border out of width and height, so it is added on both sides: 800 wide with a
    // border of 1 covers 802 pixels.
    const int border = attributes.border_width;
    return { attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border };
}

juce::Image XServer::capture (juce::Rectangle<int> screenArea) const
{
    auto* display = connection->display;
    // XGetImage fails for an area that reaches off the screen, so the request is clipped. The
    // image can then be smaller than asked for, and its pixel (0, 0) is the clipped area's corner.
    const auto area = screenArea.getIntersection (screen());
    if (display == nullptr || area.isEmpty())
        return {};
    XImage* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                               static_cast<unsigned> (area.getWidth()),
                               static_cast<unsigned> (area.getHeight()), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    // The server's 24-bit visual: eight bits a channel at the masks' places.
    const auto channel = [] (unsigned long pixel, unsigned long mask)
    {
        // Moves the channel down to bit 0: with mask 0xff00 the shift is 8, and pixel 0x336699
        // gives 0x66. A mask of 0 skips the loop, which would otherwise find no set bit to stop
        // at.
        int shift = 0;
        while (mask != 0 && ((mask >> shift) & 1u) == 0)
            ++shift;
        return static_cast<juce::uint8> ((pixel & mask) >> shift);
    };
    juce::Image result (juce::Image::ARGB, area.getWidth(), area.getHeight(), false,
                        juce::SoftwareImageType());
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            result.setPixelAt (x, y,
                               juce::Colour (channel (pixel, image->red_mask),
                                             channel (pixel, image->green_mask),
                                             channel (pixel, image->blue_mask)));
        }
    // Frees the pixel data together with the XImage, so it comes after the last XGetPixel.
    XDestroyImage (image);
    return result;
}

bool XServer::xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command{ "xdotool" };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (!process.start (command, juce::ChildProcess::wantStdErr))
        return false;
    return process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

juce::Point<int> XServer::pointer() const
{
    auto* display = connection->display;
    ::Window root = 0, child = 0;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    // Without a connection the result stays (0, 0).
    if (display != nullptr)
        XQueryPointer (display, DefaultRootWindow (display), &root, &child, &x, &y, &windowX, &windowY,
                       &mask);
    return { x, y };
}

bool XServer::movePointer (juce::Point<int> at) const
{
    // xdotool's --sync waits for the pointer to move, which it does not when
    // it is there already.
    return pointer() == at || xdotool ({ "mousemove", "--sync", juce::String (at.x), juce::String (at.y) });
}

bool XServer::click (juce::Point<int> at) const
{
    return movePointer (at) && xdotool ({ "click", "1" }) && nudge();
}

bool XServer::key (const juce::String& name) const
{
    return xdotool ({ "key", name }) && nudge();
}

bool XServer::nudge() const
{
    // Both moves go in one xdotool run. The "--" keeps "-1" from being read as an option.
    return xdotool ({ "mousemove_relative", "1", "0", "mousemove_relative", "--", "-1", "0" });
}

bool XServer::drag (juce::Point<int> from, juce::Point<int> to, int steps) const
{
    bool sent = movePointer (from) && xdotool ({ "mousedown", "1" });
    // Multiplying before dividing puts the last step exactly on the target: from x 100 to 200 in 8
    // steps the stops are 112, 125, 137 and so on up to 200. After a failed move the remaining
    // ones are skipped.
    for (int step = 1; step <= steps; ++step)
        sent = sent && movePointer (from + (to - from) * step / steps);
    // The button goes up whatever happened, so no later test starts with it
    // held.
    return xdotool ({ "mouseup", "1" }) && nudge() && sent;
}

} // namespace tolvo::testsupport
