// The audio callback must never allocate, free or lock: any of these can wait
// on another thread or on the system and make the host miss its deadline. The
// callback is driven directly (no host wrapper in between) with every
// parameter moving before every block, and only the processBlock calls
// themselves are counted.

#include "RealtimeCounter.h"
#include "editor/TolvoAudioProcessorEditor.h"
#include "processor/TolvoAudioProcessor.h"
#include "tools/DrumLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

using namespace tolvo;

namespace
{
constexpr int preparedBlockSize = 512;

// From one frame to 4096: odd sizes, the size given to prepareToPlay and
// sizes above it.
constexpr int blockSizes[] = { 1,   2,   3,    7,    31,   64,   127,  256,  511,
                               512, 513, 1000, 1023, 1024, 2047, 2048, 4095, 4096 };
constexpr int maxBlockSize = 4096;
constexpr int rounds = 4;

struct Setup
{
    int channels;
    double sampleRate;
    bool metering;
};

void PrintTo (const Setup& setup, std::ostream* out)
{
    *out << (setup.channels == 1 ? "mono, " : "stereo, ") << setup.sampleRate << " Hz, metering "
         << (setup.metering ? "on" : "off");
}

std::vector<Setup> allSetups()
{
    std::vector<Setup> setups;
    for (const int channels : { 1, 2 })
        for (const double sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const bool metering : { false, true })
                setups.push_back ({ channels, sampleRate, metering });
    return setups;
}

std::string setupName (const ::testing::TestParamInfo<Setup>& info)
{
    const auto& setup = info.param;
    return std::string (setup.channels == 1 ? "mono_" : "stereo_") +
           std::to_string (static_cast<int> (setup.sampleRate)) + "Hz_" +
           (setup.metering ? "metering" : "noMetering");
}

// Gives every parameter a new value before each block: anywhere in its range,
// or one of its ends on every fifth block; toggles and the shape choice at
// random. Values go through the parameter objects, as host automation does.
class ParameterChanger
{
public:
    explicit ParameterChanger (TolvoAudioProcessor& processor)
    {
        auto& state = processor.getValueTreeState();
        for (const auto& spec : parameterTable)
        {
            parameters.push_back (state.getParameter (spec.id));
            rawValues.push_back (state.getRawParameterValue (spec.id));
        }
    }

    // Returns how many of the raw values the callback reads have changed.
    int changeAll()
    {
        ++blocks;
        int changed = 0;
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            const float before = rawValues[i]->load();
            parameters[i]->setValueNotifyingHost (nextNormalisedValue (parameterTable[i], *parameters[i]));
            changed += rawValues[i]->load() != before ? 1 : 0;
        }
        return changed;
    }

private:
    float nextNormalisedValue (const ParameterSpec& spec, const juce::RangedAudioParameter& parameter)
    {
        const double uniform = 0.5 * (noise.next() + 1.0);
        switch (spec.kind)
        {
            case ParameterKind::toggle:
                return uniform < 0.5 ? 0.0f : 1.0f;
            case ParameterKind::choice:
                return parameter.convertTo0to1 (static_cast<float> (static_cast<int> (uniform * 3.0)));
            case ParameterKind::continuous:
                break;
        }
        if (blocks % 5 == 0)
            return uniform < 0.5 ? 0.0f : 1.0f;
        return static_cast<float> (uniform);
    }

    std::vector<juce::RangedAudioParameter*> parameters;
    std::vector<std::atomic<float>*> rawValues;
    signals::Noise noise{ 0x5eed };
    int blocks = 0;
};

class ProcessBlockRealtime : public ::testing::TestWithParam<Setup>
{
};
} // namespace

TEST_P (ProcessBlockRealtime, AllocatesFreesAndLocksNothingWhileEveryParameterChangesEachBlock)
{
    const auto setup = GetParam();
    TolvoAudioProcessor processor;
    processor.setPlayConfigDetails (setup.channels, setup.channels, setup.sampleRate, preparedBlockSize);
    processor.prepareToPlay (setup.sampleRate, preparedBlockSize);
    ASSERT_EQ (processor.getTotalNumInputChannels(), setup.channels);
    auto& taps = processor.getMeterTaps();
    // Metering runs while an editor is open: a real one, whose refresh reads
    // and resets the taps between blocks as its timer does.
    std::unique_ptr<juce::AudioProcessorEditor> editor (setup.metering ? processor.createEditor() : nullptr);
    const auto refreshEditor = [&editor]
    {
        if (editor != nullptr)
            static_cast<TolvoAudioProcessorEditor&> (*editor).getContent().timerCallback();
    };

    const auto loop = signals::makeDrumLoop (setup.sampleRate, 1.0);
    juce::AudioBuffer<float> buffer (setup.channels, maxBlockSize);
    juce::MidiBuffer midi;
    ParameterChanger changer (processor);
    std::size_t loopPosition = 0;
    int blocks = 0;
    int parameterChanges = 0;

    constexpr int sizeCount = static_cast<int> (std::size (blockSizes));
    for (int round = 0; round < rounds; ++round)
    {
        for (int k = 0; k < sizeCount; ++k)
        {
            // Alternate rising and falling sizes, so every size follows both a
            // smaller and a larger one.
            const int n = blockSizes[round % 2 == 0 ? k : sizeCount - 1 - k];
            for (int i = 0; i < n; ++i)
            {
                const auto frame = (loopPosition + static_cast<std::size_t> (i)) % loop.frames();
                buffer.setSample (0, i, static_cast<float> (loop.left[frame]));
                if (setup.channels > 1)
                    buffer.setSample (1, i, static_cast<float> (loop.right[frame]));
            }
            loopPosition += static_cast<std::size_t> (n);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), setup.channels, n);
            parameterChanges += changer.changeAll();
            refreshEditor();

            realtime::arm();
            processor.processBlock (block, midi);
            const auto counted = realtime::disarm();

            ++blocks;
            ASSERT_FALSE (counted.any()) << "block " << blocks << " (" << n << " frames, prepared for "
                                         << preparedBlockSize << "): " << realtime::describe (counted);
        }
    }

    // The run proves little unless the callback really saw the parameters
    // move and really ran (or skipped) the true-peak metering.
    EXPECT_GT (parameterChanges, blocks * parameterCount / 2)
        << "parameter changes reaching the callback over " << blocks << " blocks";
    EXPECT_EQ (taps.outTruePeak.load() > 0.0f, setup.metering)
        << "output true peak " << taps.outTruePeak.load();
}

INSTANTIATE_TEST_SUITE_P (Setups, ProcessBlockRealtime, ::testing::ValuesIn (allSetups()), setupName);
