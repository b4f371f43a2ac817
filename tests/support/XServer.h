#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace tolvo::testsupport
{

// The test's X server as a user meets it, through a connection of the test's
// own: where windows really are on the screen (with the window manager's
// frame), what the screen really shows, and real pointer moves, clicks and
// keys, sent with xdotool as a person's would arrive. Xlib stays inside the
// implementation: its macros (KeyPress, None, Status) clash with the
// framework's names.
class XServer
{
public:
    XServer();
    ~XServer();

    XServer (const XServer&) = delete;
    XServer& operator= (const XServer&) = delete;

    bool connected() const noexcept;

    juce::Rectangle<int> screen() const;

    // Whether the server shows the window: it and its ancestors are mapped.
    bool isViewable (void* nativeWindow) const;
    // Whether a window manager has taken the window into a frame of its own.
    bool isFramed (void* nativeWindow) const;

    // The window that has the keyboard focus, or null.
    void* focusedWindow() const;

    // A window's own area on the screen.
    juce::Rectangle<int> areaOf (void* nativeWindow) const;
    // The area of the top-level window that holds it: with a window manager,
    // its frame with the title bar; without one, the window itself.
    juce::Rectangle<int> frameOf (void* nativeWindow) const;

    // What the screen shows in an area, read back from the server.
    juce::Image capture (juce::Rectangle<int> screenArea) const;

    // Where the pointer is.
    juce::Point<int> pointer() const;

    // Runs xdotool with these arguments and waits for it; false when it
    // failed or took longer than ten seconds.
    static bool xdotool (const juce::StringArray& arguments);
    // Moves the pointer and returns once it is there.
    bool movePointer (juce::Point<int> screenPoint) const;
    // Moves the pointer there and clicks the left button.
    bool click (juce::Point<int> screenPoint) const;
    // Moves the pointer there with the left button held all the way.
    bool drag (juce::Point<int> from, juce::Point<int> to, int steps = 8) const;
    // Presses and releases a key, by its X name ("Escape").
    bool key (const juce::String& name) const;

    // The framework's event loop wakes only for new data on its connection
    // to the server, and the round trips its own timers make read events that
    // have arrived into its queue, where they wait for the next wake-up. A
    // person's hand is never still, so new data comes soon; after a click,
    // a drag or a key this moves the pointer one pixel away and back, as a
    // hand would, so what was sent is delivered.
    bool nudge() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

} // namespace tolvo::testsupport
