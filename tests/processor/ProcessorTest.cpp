/*
 * Drives TolvoAudioProcessor the way a host does: set the play configuration, prepare, set
 * parameters, then pass audio through processBlock in blocks. Audio results are judged against a
 * separate TransientEngine that gets the same input and the processor's own settings, so these
 * tests cover the processor's handling of the engine and not how the engine sounds. The rest
 * covers reported latency, accepted layouts, the fixed identity and the meter taps, which gather
 * extremes across blocks until a reader exchanges them.
 */
#include "processor/TolvoAudioProcessor.h"
#include "tools/DrumLoop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tolvo;

namespace
{
// Takes the value in the parameter's own units and normalises it for the host call. The id must
// exist, since the returned pointer is dereferenced.
void setParameter (TolvoAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.getValueTreeState().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

struct LatencyCounter : juce::AudioProcessorListener
{
    int reports = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // One callback can announce several kinds of change at once; it counts only if latency is
        // among them.
        reports += details.latencyChanged ? 1 : 0;
    }
};

// Needs at least one channel. A mono buffer takes the loop's left side only.
juce::AudioBuffer<float> drumBuffer (int channels, double sampleRate, double seconds)
{
    const auto loop = signals::makeDrumLoop (sampleRate, seconds);
    juce::AudioBuffer<float> buffer (channels, static_cast<int> (loop.frames()));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, static_cast<float> (loop.left[static_cast<size_t> (i)]));
        if (channels > 1)
            buffer.setSample (1, i, static_cast<float> (loop.right[static_cast<size_t> (i)]));
    }
    return buffer;
}

// Runs the whole buffer through the processor in host blocks.
void runBlocks (TolvoAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    // The last block is shorter when the length is no multiple of the block size: 1000 frames in
    // blocks of 333 end with a block of 1.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        // The view refers to the caller's memory, so processBlock replaces the input with the
        // output in place.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        processor.processBlock (view, midi);
    }
}

void prepareStereo (TolvoAudioProcessor& processor, double sampleRate, int blockSize)
{
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}
} // namespace

TEST (Processor, ReportsTheTableLatencyOncePerChangeWhateverBypassSays)
{
    struct Case
    {
        double sampleRate;
        int latency;
    };
    TolvoAudioProcessor processor;
    LatencyCounter counter;
    processor.addListener (&counter);
    int expectedReports = 0;
    for (const auto& c : { Case{ 44100.0, 241 }, Case{ 44100.0, 241 }, Case{ 48000.0, 251 },
                           Case{ 96000.0, 275 }, Case{ 192000.0, 487 }, Case{ 192000.0, 487 } })
    {
        // Must be read before preparing. The repeated 44100 and 192000 cases then expect no
        // further report, while going from 251 to 275 expects one.
        const bool changes = processor.getLatencySamples() != c.latency;
        expectedReports += changes ? 1 : 0;
        // Each case prepares twice, so a report on every prepare would overshoot the expected
        // count.
        for (const bool bypass : { false, true })
        {
            setParameter (processor, ids::bypass, bypass ? 1.0f : 0.0f);
            processor.prepareToPlay (c.sampleRate, 512);
            EXPECT_EQ (processor.getLatencySamples(), c.latency) << c.sampleRate << " Hz, bypass " << bypass;
        }
        EXPECT_EQ (counter.reports, expectedReports) << "after preparing at " << c.sampleRate << " Hz";
    }
    // The counter is declared after the processor and so is destroyed first; it must not stay
    // registered.
    processor.removeListener (&counter);
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool accepted;
    };
    // Equal layouts are not enough: three channels, four channels and disabled buses match on both
    // sides and are still refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::disabled(), false },
    };
    TolvoAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (Processor, ProgramsAndIdentityAreFixed)
{
    TolvoAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Tolvo");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    // An index outside the single program must give an empty name too.
    EXPECT_TRUE (processor.getProgramName (7).isEmpty());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
}

TEST (Processor, StereoCallbackMatchesTheEngineFrameByFrame)
{
    TolvoAudioProcessor processor;
    prepareStereo (processor, 48000.0, 512);
    setParameter (processor, ids::attack, 60.0f);
    setParameter (processor, ids::sustain, -35.0f);
    setParameter (processor, ids::output, 6.0f);

    auto buffer = drumBuffer (2, 48000.0, 1.0);
    // A copy, because runBlocks overwrites its buffer and the reference engine needs the
    // unprocessed frames.
    const auto input = buffer;
    runBlocks (processor, buffer, 333);

    TransientEngine engine;
    engine.prepare (48000.0);
    const auto settings = processor.currentEngineSettings();
    engine.setSettings (settings);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        // Hands the settings over again at frames 0, 333, 666 and so on, the block starts of
        // runBlocks, so both engines can take them at the same frames.
        if (i % 333 == 0)
            engine.setSettings (settings);
        double l = input.getSample (0, i), r = input.getSample (1, i);
        engine.processSample (l, r);
        // The reference result stays in double and is narrowed to float once, so equality can be
        // exact. ASSERT stops at the first differing frame instead of reporting each later one.
        ASSERT_EQ (buffer.getSample (0, i), static_cast<float> (l)) << "left, frame " << i;
        ASSERT_EQ (buffer.getSample (1, i), static_cast<float> (r)) << "right, frame " << i;
    }
}

TEST (Processor, MonoFeedsBothEngineInputsAndKeepsTheLeftResult)
{
    TolvoAudioProcessor processor;
    processor.setPlayConfigDetails (1, 1, 44100.0, 256);
    processor.prepareToPlay (44100.0, 256);
    setParameter (processor, ids::attack, 40.0f);

    auto buffer = drumBuffer (1, 44100.0, 0.5);
    const auto input = buffer;
    runBlocks (processor, buffer, 256);

    TransientEngine engine;
    engine.prepare (44100.0);
    const auto settings = processor.currentEngineSettings();
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        if (i % 256 == 0)
            engine.setSettings (settings);
        double l = input.getSample (0, i), r = l;
        engine.processSample (l, r);
        ASSERT_EQ (buffer.getSample (0, i), static_cast<float> (l)) << "frame " << i;
    }

    auto& taps = processor.getMeterTaps();
    // With one channel, the second meter side must repeat the first. The 0.5 floor below shows
    // that signal arrived, so these equalities do not merely compare zeros.
    EXPECT_EQ (taps.inPeak[1].load(), taps.inPeak[0].load());
    EXPECT_EQ (taps.outPeak[1].load(), taps.outPeak[0].load());
    EXPECT_GT (taps.inPeak[0].load(), 0.5f);
}

TEST (Processor, ABufferWithoutChannelsLeavesEngineAndTapsAlone)
{
    TolvoAudioProcessor processor;
    prepareStereo (processor, 48000.0, 64);
    // Has a length of 64 frames but no channel pointer to read, so code that looks only at the
    // frame count would go wrong here.
    juce::AudioBuffer<float> noChannels (0, 64);
    juce::MidiBuffer midi;
    processor.processBlock (noChannels, midi);
    EXPECT_EQ (processor.getMeterTaps().inPeak[0].load(), 0.0f);
    EXPECT_EQ (processor.getMeterTaps().outPeak[0].load(), 0.0f);
}

TEST (Processor, TapsAccumulateUntilTheEditorExchangesThem)
{
    TolvoAudioProcessor processor;
    prepareStereo (processor, 48000.0, 512);
    auto& taps = processor.getMeterTaps();

    // Neutral shaping: the gain taps stay at 0; without an editor no true peak.
    auto buffer = drumBuffer (2, 48000.0, 0.5);
    runBlocks (processor, buffer, 512);
    EXPECT_EQ (taps.attackGainMax.load(), 0.0f);
    EXPECT_EQ (taps.attackGainMin.load(), 0.0f);
    EXPECT_EQ (taps.sustainGainMax.load(), 0.0f);
    EXPECT_EQ (taps.sustainGainMin.load(), 0.0f);
    EXPECT_EQ (taps.outTruePeak.load(), 0.0f);
    EXPECT_GT (taps.outPeak[0].load(), 0.1f);

    // A zero-length block changes no accumulated extreme.
    const float inPeak = taps.inPeak[0].load();
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);
    EXPECT_EQ (taps.inPeak[0].load(), inPeak);

    // With an editor counted, shaping and true peaks show, and one exchange
    // resets them for every reader.
    taps.editorCount.fetch_add (2);
    setParameter (processor, ids::attack, 80.0f);
    setParameter (processor, ids::sustain, -80.0f);
    setParameter (processor, ids::output, 18.0f);
    // The earlier run left processed audio in the buffer, so a fresh loop is made.
    buffer = drumBuffer (2, 48000.0, 0.5);
    runBlocks (processor, buffer, 512);
    EXPECT_GT (taps.attackGainMax.load(), 1.0f);
    EXPECT_LT (taps.sustainGainMin.load(), -1.0f);
    EXPECT_LT (taps.limiterGainMin.load(), -1.0f);
    EXPECT_GT (taps.outTruePeak.load(), 0.5f);
    // The exchange returns the gathered peak and stores 0 in one step. The second call finds that
    // 0, as no block ran in between.
    EXPECT_GT (taps.outTruePeak.exchange (0.0f), 0.5f);
    EXPECT_EQ (taps.outTruePeak.exchange (0.0f), 0.0f);
    EXPECT_NEAR (taps.levelMatchGain.load(), processor.getEngine().levelMatchGainDb(), 1e-6);
    taps.editorCount.fetch_sub (2);
}
