#include "fam/VentanaTema.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace fam
{
namespace
{
constexpr int gapBeside = 8;
constexpr int insetInCorner = 10;
constexpr const char* makerName = "Corvalenduro";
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

    // The plug-in window as the screen has it, and the usable area of the
    // display it is on.
    auto* outermost = anchor.getTopLevelComponent();
    const auto pluginWindow = outermost->getScreenBounds();
    const auto* shown = juce::Desktop::getInstance().getDisplays().getDisplayForRect (pluginWindow);
    const auto display = shown != nullptr ? shown->userArea : pluginWindow;
    setBounds (placement (pluginWindow, display, { getWidth(), getHeight() }));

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
