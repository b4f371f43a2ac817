// A host's audio thread calls the VST3 process function, and everything that
// call does runs on it: the framework's wrapper, which maps the host's buses
// and parameter changes onto a processBlock call, as well as the processor.
// So the built module is driven here through the plain VST3 interfaces, with
// every buffer, parameter change and transport state the host hands over made
// before the first block, and each process call is counted whole, from the
// first one on: anything it allocates or frees is the module's.
//
// This binary replaces the process's allocator (tests/realtime) and holds no
// framework of its own, so the only framework code that runs is the module's.

#include "tests/hosting/RawVst3Plugin.h"
#include "tests/realtime/RealtimeCounter.h"
#include "tests/support/TemporaryHome.h"

#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;
using tolvo::testhost::RawVst3Plugin;
namespace realtime = tolvo::realtime;

constexpr double sampleRate = 48000.0;
constexpr int maxBlockSize = 2048;

// Powers of two as most hosts use, a 10 ms block at 44.1 kHz and other odd
// sizes, one frame, and the largest size the host announced.
constexpr int blockSizes[] = { 32, 64, 441, 512, 1, 1023, 2048, 128 };
constexpr int rounds = 2;

// A parameter's points within one block. Storage is fixed, so the host's side
// of a process call (the plug-in reading the host's changes and writing its
// own) never allocates.
class FixedQueue : public Vst::IParamValueQueue
{
public:
    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return count; }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= count)
            return kInvalidArgument;
        offset = offsets[static_cast<size_t> (index)];
        value = values[static_cast<size_t> (index)];
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        if (count == capacity)
            return kOutOfMemory;
        index = count++;
        offsets[static_cast<size_t> (index)] = offset;
        values[static_cast<size_t> (index)] = value;
        return kResultOk;
    }

    static constexpr int32 capacity = 8;
    Vst::ParamID id = 0;
    int32 count = 0;
    std::array<int32, capacity> offsets{};
    std::array<Vst::ParamValue, capacity> values{};
};

class FixedChanges : public Vst::IParameterChanges
{
public:
    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return count; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < count ? &queues[static_cast<size_t> (index)] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (index = 0; index < count; ++index)
            if (queues[static_cast<size_t> (index)].id == id)
                return &queues[static_cast<size_t> (index)];
        if (count == capacity)
            return nullptr;
        auto& queue = queues[static_cast<size_t> (count++)];
        queue.id = id;
        queue.count = 0;
        return &queue;
    }

    void clear() noexcept { count = 0; }

    static constexpr int32 capacity = 64;
    int32 count = 0;
    std::array<FixedQueue, capacity> queues{};
};

// Decaying bursts, so the detector sees hits and the gain moves.
std::vector<float> hits (int channel)
{
    std::vector<float> signal (static_cast<size_t> (sampleRate));
    const double frequency = channel == 0 ? 180.0 : 230.0;
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const double t = static_cast<double> (i % 12000) / sampleRate;
        signal[i] = static_cast<float> (0.8 * std::exp (-t * 30.0) * std::sin (2.0 * M_PI * frequency * t));
    }
    return signal;
}

class Vst3ProcessRealtime : public ::testing::TestWithParam<int>
{
};

TEST_P (Vst3ProcessRealtime, AllocatesAndFreesNothingInAnyProcessCallWhileEveryParameterMoves)
{
    const int channels = GetParam();
    tolvo::testhost::HostApplication host (u"Realtime test host");
    RawVst3Plugin plugin;
    ASSERT_EQ (plugin.open (TOLVO_VST3_BINARY, &host), "");
    ASSERT_EQ (plugin.openController (&host), "");
    ASSERT_FALSE (plugin.parameterIds.empty());

    // The set-up a host goes through before its audio thread starts.
    auto* processor = plugin.processor;
    Vst::SpeakerArrangement arrangement = channels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    ASSERT_EQ (processor->setBusArrangements (&arrangement, 1, &arrangement, 1), kResultTrue);
    ASSERT_EQ (plugin.component->activateBus (Vst::kAudio, Vst::kInput, 0, true), kResultTrue);
    ASSERT_EQ (plugin.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true), kResultTrue);
    Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };
    ASSERT_EQ (processor->setupProcessing (setup), kResultTrue);
    ASSERT_EQ (plugin.component->setActive (true), kResultTrue);
    processor->setProcessing (true);

    std::vector<std::vector<float>> input, output;
    std::vector<float*> inputPointers, outputPointers;
    for (int c = 0; c < channels; ++c)
    {
        input.push_back (hits (c));
        output.emplace_back (maxBlockSize);
    }
    for (int c = 0; c < channels; ++c)
    {
        inputPointers.push_back (input[static_cast<size_t> (c)].data());
        outputPointers.push_back (output[static_cast<size_t> (c)].data());
    }
    const auto signalLength = input[0].size();

    Vst::AudioBusBuffers inputBus{}, outputBus{};
    inputBus.numChannels = channels;
    outputBus.numChannels = channels;
    FixedChanges hostChanges, pluginChanges;
    Vst::ProcessContext transport{};
    transport.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid |
                      Vst::ProcessContext::kTimeSigValid | Vst::ProcessContext::kProjectTimeMusicValid;
    transport.sampleRate = sampleRate;
    transport.tempo = 120.0;
    transport.timeSigNumerator = 4;
    transport.timeSigDenominator = 4;

    Vst::ProcessData data{};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = &hostChanges;
    data.outputParameterChanges = &pluginChanges;
    data.processContext = &transport;

    // Host automation: a new value for every parameter before every block,
    // anywhere in its range.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> anyValue (0.0, 1.0);

    size_t position = 0;
    int blocks = 0;
    float loudest = 0.0f;
    constexpr int sizeCount = static_cast<int> (std::size (blockSizes));
    for (int round = 0; round < rounds; ++round)
    {
        for (int k = 0; k < sizeCount; ++k)
        {
            const int frames = blockSizes[round % 2 == 0 ? k : sizeCount - 1 - k];
            if (position + static_cast<size_t> (frames) > signalLength)
                position = 0;
            for (int c = 0; c < channels; ++c)
            {
                inputPointers[static_cast<size_t> (c)] = input[static_cast<size_t> (c)].data() + position;
                std::fill (output[static_cast<size_t> (c)].begin(), output[static_cast<size_t> (c)].end(),
                           std::numeric_limits<float>::quiet_NaN());
            }
            inputBus.channelBuffers32 = inputPointers.data();
            outputBus.channelBuffers32 = outputPointers.data();
            data.numSamples = frames;

            hostChanges.clear();
            pluginChanges.clear();
            for (const auto& [title, id] : plugin.parameterIds)
            {
                int32 index = 0;
                hostChanges.addParameterData (id, index)->addPoint (0, anyValue (random), index);
            }
            transport.projectTimeSamples = static_cast<Vst::TSamples> (position);
            transport.projectTimeMusic = static_cast<double> (position) / sampleRate * 2.0;

            realtime::arm();
            const auto result = processor->process (data);
            const auto counted = realtime::disarm();

            ++blocks;
            const auto where = "block " + std::to_string (blocks) + " (" + std::to_string (frames) +
                               " frames, " + std::to_string (channels) + " channels)";
            ASSERT_EQ (result, kResultTrue) << where;
            ASSERT_EQ (counted.allocations + counted.frees, 0)
                << where << ": " << realtime::describe (counted);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                {
                    const float sample = output[static_cast<size_t> (c)][static_cast<size_t> (i)];
                    ASSERT_TRUE (std::isfinite (sample))
                        << where << ": output channel " << c << " sample " << i << " is " << sample;
                    loudest = std::max (loudest, std::abs (sample));
                }
            position += static_cast<size_t> (frames);
        }
    }

    // A host layout the wrapper rejects, or a suspended processor, gives
    // silence without ever reaching the code under test.
    EXPECT_GT (loudest, 0.01f) << "the output stayed silent over " << blocks << " blocks";

    processor->setProcessing (false);
    plugin.component->setActive (false);
}

INSTANTIATE_TEST_SUITE_P (Layouts, Vst3ProcessRealtime, ::testing::Values (1, 2),
                          [] (const ::testing::TestParamInfo<int>& info)
                          { return std::string (info.param == 1 ? "mono" : "stereo"); });

} // namespace

// Points HOME and the XDG folders at a temporary folder before the module
// starts, so the plug-in never reads or writes the real user's settings.
int main (int argc, char** argv)
{
    const tolvo::testsupport::TemporaryHome home;
    if (!home.made())
        return 2;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
