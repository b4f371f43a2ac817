#include "fam/VentanaTema.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace fam
{
namespace
{
constexpr int gapBeside = 8;
constexpr int insetInCorner = 10;
constexpr const char* makerName = "Corvalenduro";

// The frame the window manager gave the last theme window, the best guess for
// the next one before it is framed. Message thread only.
juce::BorderSize<int> lastFrame;

// A window's frame as the window manager reported it, if it did.
std::optional<juce::BorderSize<int>> frameOf (const juce::Component& window)
{
    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            return *frame;
    return std::nullopt;
}
} // namespace

juce::String VentanaTema::titleFor (juce::Component& anchor)
{
    if (auto* pluginEditor = dynamic_cast<juce::AudioProcessorEditor*> (anchor.getTopLevelComponent()))
        return pluginEditor->processor.getName();
    return makerName;
}

juce::Rectangle<int> VentanaTema::placement (juce::Rectangle<int> pluginWindow, juce::Rectangle<int> display,
                                             juce::Point<int> size)
{
    juce::Rectangle<int> window (pluginWindow.getRight() + gapBeside, pluginWindow.getBottom() - size.y,
                                 size.x, size.y);
    if (!display.contains (window))
        window.setX (pluginWindow.getX() - size.x - gapBeside);
    if (!display.contains (window))
        window.setPosition (pluginWindow.getRight() - size.x - insetInCorner,
                            pluginWindow.getBottom() - size.y - insetInCorner);

    const int x = juce::jlimit (display.getX(), display.getX() + juce::jmax (0, display.getWidth() - size.x),
                                window.getX());
    const int y = juce::jlimit (display.getY(), display.getY() + juce::jmax (0, display.getHeight() - size.y),
                                window.getY());
    return { x, y, juce::jmin (size.x, display.getWidth()), juce::jmin (size.y, display.getHeight()) };
}

VentanaTema::VentanaTema (juce::Component& content, juce::Component& anchor,
                          std::function<void()> closeAction)
    : juce::DocumentWindow (titleFor (anchor), juce::Colours::black, juce::DocumentWindow::closeButton, true)
    , editor (content)
    , onCloseButton (std::move (closeAction))
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    setAlwaysOnTop (true);

    content.setTransform ({});
    content.setSize (contentWidth, contentHeight);
    setContentNonOwned (&content, true);

    // The plug-in window as the screen has it, with its frame if it has one,
    // and the usable area of the display it is on.
    auto* outermost = anchor.getTopLevelComponent();
    pluginWindow = outermost->getScreenBounds();
    if (const auto frame = frameOf (*outermost))
        pluginWindow = frame->addedTo (pluginWindow);
    const auto* shown = juce::Desktop::getInstance().getDisplays().getDisplayForRect (pluginWindow);
    display = shown != nullptr ? shown->userArea : pluginWindow;
    place();

    sampleBackground();
    setVisible (true);
    startTimer (samplePeriodMs);
}

VentanaTema::~VentanaTema()
{
    stopTimer();
    clearContentComponent();
}

void VentanaTema::closeButtonPressed()
{
    if (onCloseButton)
        onCloseButton();
}

void VentanaTema::place()
{
    const auto known = frameOf (*this);
    const auto frame = known.has_value() && !known->isEmpty() ? *known : lastFrame;
    const auto content = getBounds();
    const auto framed = placement (
        pluginWindow, display,
        { content.getWidth() + frame.getLeftAndRight(), content.getHeight() + frame.getTopAndBottom() });
    if (known.has_value() && !known->isEmpty())
    {
        // The framework moves a framed window by its frame.
        placedWithKnownFrame = true;
        setBounds (frame.subtractedFrom (framed));
        return;
    }
    // Before the window is framed the framework asks for the content's place,
    // and the window manager puts the frame's corner there.
    setBounds (framed.withSize (juce::jmax (1, framed.getWidth() - frame.getLeftAndRight()),
                                juce::jmax (1, framed.getHeight() - frame.getTopAndBottom())));
}

void VentanaTema::placeOnceFramed()
{
    if (placedWithKnownFrame)
        return;
    const auto known = frameOf (*this);
    if (!known.has_value() || known->isEmpty())
        return;
    lastFrame = *known;
    place();
}

void VentanaTema::moved()
{
    juce::DocumentWindow::moved();
    // Framing the window moves its content, which is when the frame becomes
    // known.
    placeOnceFramed();
}

void VentanaTema::timerCallback()
{
    placeOnceFramed();
    sampleBackground();
}

void VentanaTema::sampleBackground()
{
    if (editor.getWidth() <= 8)
        return;
    // The pixel at (14, half the height), on the editor's panel away from its
    // edge and texts, rendered by the software renderer whatever the display.
    // A one-pixel area clipped out of the panel's edge table comes out a
    // little short of opaque, so its neighbours are rendered with it.
    juce::Image sample (juce::Image::ARGB, 3, 3, true, juce::SoftwareImageType());
    {
        juce::Graphics g (sample);
        g.setOrigin ({ -13, -(editor.getHeight() / 2 - 1) });
        editor.paintEntireComponent (g, true);
    }
    const auto pixel = sample.getPixelAt (1, 1);
    if (!pixel.isOpaque() || pixel == findColour (juce::ResizableWindow::backgroundColourId))
        return;
    setBackgroundColour (pixel);
    setOpaque (true);
    repaint();
}

} // namespace fam
