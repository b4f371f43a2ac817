#pragma once

#include "editor/TolvoContent.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolvo
{

class TolvoAudioProcessor;

// The plug-in window. It holds one TolvoContent laid out at 900 x 600 and
// scales it to the window, whose aspect ratio is fixed at 3:2 between
// 675 x 450 and 1800 x 1200. The size is remembered in the processor.
class TolvoAudioProcessorEditor : public juce::AudioProcessorEditor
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

    TolvoContent& getContent() noexcept { return content; }

    // The size a stored width opens at: its height follows the aspect
    // ratio; a width whose size falls outside the limits gives 900 x 600.
    static juce::Point<int> openingSize (int storedWidth, int storedHeight);

private:
    TolvoAudioProcessor& tolvoProcessor;
    TolvoContent content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvoAudioProcessorEditor)
};

} // namespace tolvo
