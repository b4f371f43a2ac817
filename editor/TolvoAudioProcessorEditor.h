#pragma once

#include "editor/TolvoContent.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolvo
{

class TolvoAudioProcessor;

// The plug-in window. It holds one TolvoContent laid out at 900 x 600 and
// scales it to the window, whose aspect ratio is fixed at 3:2 between
// 675 x 450 and 1800 x 1200. The size is remembered in the processor. In the
// standalone application the largest size is also what fits the display's
// usable area together with the application window's title and bars, and a
// window that grows past the display's edge is moved back onto it.
class TolvoAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::ComponentListener
{
public:
    static constexpr double aspectRatio = 1.5;
    static constexpr int minimumWidth = 675;
    static constexpr int minimumHeight = 450;
    static constexpr int maximumWidth = 1800;
    static constexpr int maximumHeight = 1200;

    explicit TolvoAudioProcessorEditor (TolvoAudioProcessor& processor);
    ~TolvoAudioProcessorEditor() override;

    void resized() override;
    void parentHierarchyChanged() override;

    TolvoContent& getContent() noexcept { return content; }

    // The size a stored width opens at: its height follows the aspect
    // ratio; a width whose size falls outside the limits gives 900 x 600.
    static juce::Point<int> openingSize (int storedWidth, int storedHeight);

    // The largest size, at the fixed aspect ratio, of an editor that with
    // this much around it fits an area: never above 1800 x 1200 nor below
    // 675 x 450.
    static juce::Point<int> largestSizeWithin (juce::Rectangle<int> area, juce::BorderSize<int> around);

private:
    // The application window's title bar, border and message bar around the
    // editor, or nothing when the editor is not the standalone's.
    juce::BorderSize<int> standaloneDecoration() const;

    // The standalone's window, resized with the editor.
    void componentMovedOrResized (juce::Component&, bool moved, bool resized) override;
    void fitLimitsToDisplay (juce::Component& window);
    void keepWindowOnDisplay (juce::Component& window);
    juce::Component::SafePointer<juce::Component> standaloneWindow;

    TolvoAudioProcessor& tolvoProcessor;
    TolvoContent content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvoAudioProcessorEditor)
};

} // namespace tolvo
