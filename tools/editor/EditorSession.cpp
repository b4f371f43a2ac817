/*
 * Runs a processor and its editor without a host by feeding blocks of a looped signal and calling
 * the editor's timer by hand. The processor is prepared before its editor is created. The loop
 * position outlives each play call, so the next call carries on where the last one stopped.
 */
#include "tools/editor/EditorSession.h"

namespace tolvo::editorsession
{
namespace
{
// The synthesized kit peaks just above full scale; a drum stem from a session
// peaks around -6 dBFS, as the demo file does.
constexpr double loopGain = 0.5;
} // namespace

EditorSession::EditorSession()
    : audioProcessor (std::make_unique<TolvoAudioProcessor>()), loop (signals::makeDrumLoop (sampleRate, 8.0))
{
    audioProcessor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    audioProcessor->prepareToPlay (sampleRate, blockSize);
    pluginEditor.reset (static_cast<TolvoAudioProcessorEditor*> (audioProcessor->createEditor()));
}

EditorSession::~EditorSession()
{
    // The editor refers to its processor, so it has to go first.
    pluginEditor.reset();
    audioProcessor.reset();
}

void EditorSession::play (double seconds)
{
    // With a 33 ms period this is 1584 samples, played as blocks of 512, 512, 512 and 48.
    const auto samplesPerTick = static_cast<int> (sampleRate * TolvoContent::timerPeriodMs / 1000.0);
    // A remainder shorter than one tick is dropped: 1 second gives 30 ticks, or 990 ms.
    const auto ticks = static_cast<int> (seconds * 1000.0 / TolvoContent::timerPeriodMs);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int tick = 0; tick < ticks; ++tick)
    {
        for (int done = 0; done < samplesPerTick;)
        {
            const int n = std::min (blockSize, samplesPerTick - done);
            buffer.setSize (2, n, false, false, true);
            for (int i = 0; i < n; ++i, position = (position + 1) % loop.frames())
            {
                buffer.setSample (0, i, static_cast<float> (loopGain * loop.left[position]));
                buffer.setSample (1, i, static_cast<float> (loopGain * loop.right[position]));
            }
            audioProcessor->processBlock (buffer, midi);
            done += n;
        }
        content().timerCallback();
    }
}

juce::Image EditorSession::paintWindow()
{
    auto& window = editor();
    return window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
}

} // namespace tolvo::editorsession
