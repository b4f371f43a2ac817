#pragma once

#include "editor/TolvoAudioProcessorEditor.h"
#include "processor/TolvoAudioProcessor.h"
#include "tools/DrumLoop.h"

#include <memory>

namespace tolvo::editorsession
{

// A processor with its editor open, played the demo drum loop the way a host
// would while the editor's timer runs: audio in host blocks, and after every
// 33 ms of audio one timer tick, so the meters, the pulse view and the
// frequency view show what the signal did.
class EditorSession
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    EditorSession();
    ~EditorSession();

    TolvoAudioProcessor& processor() noexcept { return *audioProcessor; }
    TolvoAudioProcessorEditor& editor() noexcept { return *pluginEditor; }
    TolvoContent& content() noexcept { return pluginEditor->getContent(); }

    // Plays the loop, peaking at -6 dBFS as the demo file does, for this
    // long, ticking the timer after every 33 ms of audio.
    void play (double seconds);

    // The whole window, as the user sees it, at its size.
    juce::Image paintWindow();

private:
    std::unique_ptr<TolvoAudioProcessor> audioProcessor;
    std::unique_ptr<TolvoAudioProcessorEditor> pluginEditor;
    signals::StereoSignal loop;
    std::size_t position = 0;
};

} // namespace tolvo::editorsession
