// The renderer removes the processor's latency: every output has its input's
// length and lines up with it sample for sample, and it is exactly what the
// processor itself delivers, whatever the block size.

#include "processor/TolvoAudioProcessor.h"
#include "tests/render/RenderTestSupport.h"
#include "tools/render/Renderer.h"

#include <gtest/gtest.h>

using namespace tolvo;
using namespace tolvo::render;
using namespace tolvo::rendertest;

namespace
{
struct RateCase
{
    double sampleRate;
    int channels;
    int latency;
};

constexpr RateCase rateCases[] = { { 44100.0, 2, 241 }, { 96000.0, 2, 275 }, { 44100.0, 1, 241 } };

// What the processor delivers for `input` in 512-frame host blocks when it is
// fed the input and then its latency in silence, with the first latency
// frames dropped: the aligned output, computed without the renderer.
juce::AudioBuffer<float> processorReference (const juce::AudioBuffer<float>& input, double sampleRate,
                                             const std::vector<ParameterSetting>& settings)
{
    TolvoAudioProcessor processor;
    for (const auto& setting : settings)
        EXPECT_TRUE (applyParameterText (processor, setting.id, setting.text).wasOk()) << setting.id;
    const int channels = input.getNumChannels();
    processor.setPlayConfigDetails (channels, channels, sampleRate, 512);
    processor.prepareToPlay (sampleRate, 512);
    const int latency = processor.getLatencySamples();

    juce::AudioBuffer<float> padded (channels, input.getNumSamples() + latency);
    padded.clear();
    for (int c = 0; c < channels; ++c)
        padded.copyFrom (c, 0, input, c, 0, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < padded.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (padded.getArrayOfWritePointers(), channels, start,
                                        std::min (512, padded.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    juce::AudioBuffer<float> aligned (channels, input.getNumSamples());
    for (int c = 0; c < channels; ++c)
        aligned.copyFrom (c, 0, padded, c, latency, input.getNumSamples());
    return aligned;
}

const std::vector<ParameterSetting> punchy{ { ids::attack, "60" },
                                            { ids::sustain, "-40" },
                                            { ids::output, "6" } };
} // namespace

TEST (RenderLatency, BypassedOutputIsTheInputSampleForSampleAtEachRate)
{
    // Bypassed, the processor delivers its input delayed by exactly its
    // latency, so a correctly aligned render is the input itself.
    for (const auto& c : rateCases)
    {
        const ScratchFolder folder;
        const auto input = drumLoop (c.sampleRate, 1.5, c.channels);
        writeAudio (folder.file ("in.wav"), input, c.sampleRate, "wav", 32);

        const auto report =
            renderOne (folder.file ("in.wav"), folder.file ("out.wav"), { { ids::bypass, "on" } });
        ASSERT_TRUE (report.ok) << report.error;
        EXPECT_EQ (report.latencySamples, c.latency) << c.sampleRate << " Hz";

        const auto output = readAudio (folder.file ("out.wav"));
        ASSERT_EQ (output.buffer.getNumSamples(), input.getNumSamples()) << c.sampleRate << " Hz";
        ASSERT_EQ (output.buffer.getNumChannels(), c.channels);
        const auto difference = compareAudio (output.buffer, input);
        EXPECT_EQ (difference.largest, 0.0f)
            << c.sampleRate << " Hz, " << c.channels << " channel(s): channel " << difference.channel
            << " differs at frame " << difference.frame;
    }
}

TEST (RenderLatency, ShapedOutputIsTheProcessorsOwnOutputWithTheLatencyRemoved)
{
    for (const auto& c : rateCases)
    {
        const ScratchFolder folder;
        const auto input = drumLoop (c.sampleRate, 1.5, c.channels);
        writeAudio (folder.file ("in.wav"), input, c.sampleRate, "wav", 32);

        const auto report = renderOne (folder.file ("in.wav"), folder.file ("out.wav"), punchy);
        ASSERT_TRUE (report.ok) << report.error;
        const auto output = readAudio (folder.file ("out.wav"));
        const auto expected = processorReference (input, c.sampleRate, punchy);
        ASSERT_EQ (output.buffer.getNumSamples(), input.getNumSamples());

        const auto difference = compareAudio (output.buffer, expected);
        EXPECT_EQ (difference.largest, 0.0f)
            << c.sampleRate << " Hz, " << c.channels << " channel(s): channel " << difference.channel
            << " differs at frame " << difference.frame;
        // The comparison means something only if the shaping is audible.
        EXPECT_GT (compareAudio (output.buffer, input).largest, 0.05f) << c.sampleRate << " Hz";
    }
}

TEST (RenderLatency, OutputIsBitIdenticalForBlockSizes64And512And4096)
{
    // The processor takes its parameters once per block and its engine runs
    // frame by frame, so with fixed settings the block size changes nothing.
    const ScratchFolder folder;
    const auto input = drumLoop (48000.0, 2.0, 2);
    writeAudio (folder.file ("in.wav"), input, 48000.0, "wav", 32);

    std::vector<juce::AudioBuffer<float>> outputs;
    for (const int blockSize : { 64, 512, 4096 })
    {
        const auto output = folder.file ("out-" + juce::String (blockSize) + ".wav");
        const auto report = renderOne (folder.file ("in.wav"), output, punchy, blockSize);
        ASSERT_TRUE (report.ok) << report.error;
        EXPECT_EQ (report.blockSize, blockSize);
        outputs.push_back (readAudio (output).buffer);
    }
    for (size_t i = 1; i < outputs.size(); ++i)
    {
        const auto difference = compareAudio (outputs[i], outputs[0]);
        EXPECT_EQ (difference.largest, 0.0f) << "block size #" << i << " differs from 64 on channel "
                                             << difference.channel << " at frame " << difference.frame;
    }
}
