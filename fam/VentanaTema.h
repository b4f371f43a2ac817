#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace fam
{

// The small always-on-top window that shows a theme editor beside the plug-in
// window. It holds the editor without owning it; its owner (the plug-in's
// editor content) keeps and destroys both. Its frame follows the editor's
// panel colour, sampled every 250 ms, so live edits of that colour show on the
// frame too.
class VentanaTema : public juce::DocumentWindow, private juce::Timer
{
public:
    static constexpr int contentWidth = 440;
    static constexpr int contentHeight = 300;
    static constexpr int samplePeriodMs = 250;

    // content: the theme editor; anchor: the plug-in window's content, beside
    // whose outermost window it opens; onCloseButton: what the close button
    // does.
    VentanaTema (juce::Component& content, juce::Component& anchor, std::function<void()> onCloseButton);
    ~VentanaTema() override;

    void closeButtonPressed() override;

    // Where a window of a size opens: right of the plug-in window with the
    // bottoms aligned, else left of it, else inside its bottom-right corner;
    // then kept on the display's usable area. The rule places the window's
    // frame (with the title bar a window manager gives it), not its content.
    static juce::Rectangle<int> placement (juce::Rectangle<int> pluginWindow, juce::Rectangle<int> display,
                                           juce::Point<int> size);

    // The title: the processor's name when the anchor is inside a plug-in
    // editor, otherwise the maker's.
    static juce::String titleFor (juce::Component& anchor);

    // One background sample, as the timer takes it.
    void sampleBackground();

    void moved() override;

private:
    void timerCallback() override;

    // Places the frame by the rule. Until the window manager has framed the
    // window its frame is a guess (the last one seen, or none), and the
    // window is placed again once it is known.
    void place();
    void placeOnceFramed();

    juce::Component& editor;
    std::function<void()> onCloseButton;
    juce::Rectangle<int> pluginWindow;
    juce::Rectangle<int> display;
    bool placedWithKnownFrame = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VentanaTema)
};

} // namespace fam
