// The built VST3 and LV2 plug-ins, loaded through the framework's own plug-in
// hosting as a DAW loads them: what the host sees (parameters, latency, audio,
// saved state) must be what our processor does in-process.

#include "processor/StateXml.h"
#include "processor/TolvoAudioProcessor.h"
#include "tests/hosting/BuiltPlugins.h"
#include "tests/hosting/TestHost.h"
#include "tools/DrumLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace tolvo;
using testhost::PluginFormat;

namespace tolvo::testhost
{
// Test names and messages then say "VST3" or "LV2".
void PrintTo (PluginFormat format, std::ostream* stream)
{
    *stream << formatName (format);
}
} // namespace tolvo::testhost

namespace
{
// The order in which the host lists our parameters. The framework's LV2 host
// sorts an LV2 plug-in's patch parameters by URI, and the framework's LV2
// wrapper builds each URI from the plug-in URI and the parameter ID, so under
// LV2 the order is that of the IDs.
std::vector<const ParameterSpec*> hostOrder (PluginFormat format)
{
    std::vector<const ParameterSpec*> order;
    for (const auto& spec : parameterTable)
        order.push_back (&spec);
    if (format == PluginFormat::lv2)
        std::sort (order.begin(), order.end(),
                   [] (const ParameterSpec* a, const ParameterSpec* b)
                   { return std::string_view (a->id) < std::string_view (b->id); });
    return order;
}

// The framework's LV2 wrapper adds an lv2:enabled port that drives our bypass,
// and the framework's LV2 host lists that port first, as the host's own
// (inverted) bypass parameter, named "Bypass" like ours.
int hostParametersAhead (PluginFormat format)
{
    return format == PluginFormat::lv2 ? 1 : 0;
}

// Where the host lists a parameter of the table.
juce::AudioProcessorParameter* hostedParameter (juce::AudioPluginInstance& instance, PluginFormat format,
                                                const ParameterSpec& spec)
{
    const auto order = hostOrder (format);
    const auto position = std::find (order.begin(), order.end(), &spec) - order.begin();
    const int index = hostParametersAhead (format) + static_cast<int> (position);
    const auto& listed = instance.getParameters();
    return index < listed.size() ? listed[index] : nullptr;
}

// A value entered as text goes through the same conversion a user's typing
// does: the plug-in's own in-process and under VST3, the host's from the
// declared range under LV2.
void typeValue (juce::AudioProcessorParameter& parameter, const char* text)
{
    parameter.setValueNotifyingHost (parameter.getValueForText (text));
}

// Waits, with the message loop running, for the host to know the latency.
int hostLatency (juce::AudioPluginInstance& instance, int expected)
{
    testhost::dispatchMessagesUntil ([&] { return instance.getLatencySamples() == expected; }, 2000);
    return instance.getLatencySamples();
}

juce::AudioBuffer<float> drumLoop (double sampleRate, double seconds)
{
    const auto loop = signals::makeDrumLoop (sampleRate, seconds);
    juce::AudioBuffer<float> buffer (2, static_cast<int> (loop.frames()));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, static_cast<float> (loop.left[static_cast<size_t> (i)]));
        buffer.setSample (1, i, static_cast<float> (loop.right[static_cast<size_t> (i)]));
    }
    return buffer;
}

void processSilence (juce::AudioProcessor& processor, int blockSize)
{
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    testhost::processInBlocks (processor, silence, blockSize);
}

struct Difference
{
    float largest = 0.0f;
    int channel = 0;
    int frame = 0;
};

// Largest difference between a[frame + aOffset] and b[frame + bOffset].
Difference compare (const juce::AudioBuffer<float>& a, int aOffset, const juce::AudioBuffer<float>& b,
                    int bOffset)
{
    Difference result;
    const int frames = std::min (a.getNumSamples() - aOffset, b.getNumSamples() - bOffset);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
        {
            const float d = std::abs (a.getSample (c, i + aOffset) - b.getSample (c, i + bOffset));
            if (d > result.largest)
                result = { d, c, i };
        }
    return result;
}

class HostedPlugin : public ::testing::TestWithParam<PluginFormat>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate, int blockSize)
    {
        auto loaded = testhost::loadPlugin (GetParam(), tolvo::testhost::builtPlugin (GetParam()), sampleRate,
                                            blockSize);
        EXPECT_NE (loaded.instance, nullptr) << loaded.error;
        return std::move (loaded.instance);
    }
};

struct TypedSetting
{
    const char* id;
    const char* text;
};
} // namespace

TEST_P (HostedPlugin, SeesTheSeventeenParametersInHostOrderWithTheirNames)
{
    const auto instance = load (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    const auto& listed = instance->getParameters();
    const int ahead = hostParametersAhead (GetParam());
    const auto expected = hostOrder (GetParam());
    ASSERT_EQ (listed.size(), ahead + static_cast<int> (expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const int index = ahead + static_cast<int> (i);
        EXPECT_EQ (listed[index]->getName (1024), juce::String (expected[i]->name)) << "host index " << index;
    }

    // The host's bypass: under VST3 `bypass` itself, under LV2 the enabled port.
    auto* const hostBypass = GetParam() == PluginFormat::vst3 ? listed[param::bypass] : listed[0];
    EXPECT_EQ (instance->getBypassParameter(), hostBypass);
}

TEST_P (HostedPlugin, ReportsTheLatencyOfTheTableAtEachRate)
{
    struct Case
    {
        double sampleRate;
        int latency;
    };
    for (const auto& c : { Case{ 44100.0, 241 }, Case{ 48000.0, 251 }, Case{ 96000.0, 275 } })
    {
        const auto instance = load (c.sampleRate, 512);
        ASSERT_NE (instance, nullptr);
        // A VST3 plug-in announces its latency to the host's message thread
        // once it is active; an LV2 plug-in writes its latency port while it
        // runs.
        processSilence (*instance, 512);
        EXPECT_EQ (hostLatency (*instance, c.latency), c.latency) << c.sampleRate << " Hz";
    }
}

TEST_P (HostedPlugin, ProcessesADrumLoopExactlyLikeTheProcessorInProcess)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    // A skewed frequency, a choice and a switch as well as the plain amounts,
    // so a host that maps any kind of parameter differently is caught.
    constexpr TypedSetting settings[] = { { ids::attack, "60" },   { ids::sustain, "-30" },
                                          { ids::output, "3" },    { ids::detHp, "120" },
                                          { ids::shape, "Sharp" }, { ids::match, "Off" } };

    const auto input = drumLoop (sampleRate, 2.0);

    auto runInProcess = [&] (bool withSettings)
    {
        TolvoAudioProcessor processor;
        if (withSettings)
            for (const auto& s : settings)
                typeValue (*processor.getValueTreeState().getParameter (s.id), s.text);
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        auto output = input;
        testhost::processInBlocks (processor, output, blockSize);
        return std::pair{ output, processor.getLatencySamples() };
    };
    const auto [expected, expectedLatency] = runInProcess (true);

    const auto instance = load (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    for (const auto& s : settings)
    {
        auto* parameter = hostedParameter (*instance, GetParam(), *findParameterSpec (s.id));
        ASSERT_NE (parameter, nullptr) << s.id;
        typeValue (*parameter, s.text);
    }
    auto hosted = input;
    testhost::processInBlocks (*instance, hosted, blockSize);
    const int hostedLatency = hostLatency (*instance, expectedLatency);
    EXPECT_EQ (hostedLatency, expectedLatency);

    const auto difference = compare (hosted, hostedLatency, expected, expectedLatency);
    EXPECT_LE (difference.largest, 1.0e-6f)
        << "hosted and in-process output differ on channel " << difference.channel << " at frame "
        << difference.frame << " after the latency";

    // The comparison means something only if the settings are audible.
    const auto [plain, plainLatency] = runInProcess (false);
    EXPECT_GT (compare (plain, plainLatency, expected, expectedLatency).largest, 0.01f)
        << "the settings do not change the sound";
}

TEST_P (HostedPlugin, RestoresEveryParameterFromAStateSavedThroughTheHost)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    const auto saving = load (sampleRate, blockSize);
    ASSERT_NE (saving, nullptr);
    for (const auto& spec : parameterTable)
    {
        auto* parameter = hostedParameter (*saving, GetParam(), spec);
        ASSERT_NE (parameter, nullptr) << spec.id;
        switch (spec.kind)
        {
            case ParameterKind::continuous:
            {
                // Whole units, 30 % into the range: away from every default.
                const float value = std::round (spec.minimum + 0.3f * (spec.maximum - spec.minimum));
                typeValue (*parameter, juce::String (value).toRawUTF8());
                break;
            }
            case ParameterKind::toggle:
                parameter->setValue (spec.defaultValue > 0.5f ? 0.0f : 1.0f);
                break;
            case ParameterKind::choice:
                parameter->setValue (1.0f); // the last item
                break;
        }
    }
    // The framework's LV2 wrapper sets our bypass from the lv2:enabled port
    // before every block, so under LV2 bypass is only reachable through the
    // host's bypass parameter. Under VST3 that is `bypass` itself.
    if (auto* hostBypass = saving->getBypassParameter())
        hostBypass->setValue (1.0f);
    // Changes reach the plug-in with the next block.
    processSilence (*saving, blockSize);

    juce::MemoryBlock state;
    saving->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    const auto restored = load (sampleRate, blockSize);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // An LV2 plug-in reports its restored values to the host during its next run.
    processSilence (*restored, blockSize);

    for (const auto& spec : parameterTable)
    {
        const auto* before = hostedParameter (*saving, GetParam(), spec);
        const auto* after = hostedParameter (*restored, GetParam(), spec);
        ASSERT_NE (after, nullptr) << spec.id;
        EXPECT_NEAR (after->getValue(), before->getValue(), 1.0e-5f) << spec.id;
        EXPECT_GT (std::abs (after->getValue() - after->getDefaultValue()), 1.0e-3f)
            << spec.id << " came back at its default";
    }
    ASSERT_NE (restored->getBypassParameter(), nullptr);
    EXPECT_EQ (restored->getBypassParameter()->getValue(), 1.0f) << "the host's bypass did not come back";
}

INSTANTIATE_TEST_SUITE_P (BuiltPlugins, HostedPlugin,
                          ::testing::Values (PluginFormat::vst3, PluginFormat::lv2),
                          [] (const auto& info) { return std::string (testhost::formatName (info.param)); });

namespace
{
// Attack as the framework's LV2 host shows it, in percent: the host maps a
// patch property linearly onto the range the bundle declares.
float hostAttack (juce::AudioPluginInstance& instance)
{
    const auto& spec = *findParameterSpec (ids::attack);
    const auto* parameter = hostedParameter (instance, PluginFormat::lv2, spec);
    return spec.minimum + parameter->getValue() * (spec.maximum - spec.minimum);
}

// Attack as the plug-in itself holds it, read from the state it saves.
std::optional<float> pluginAttack (juce::AudioPluginInstance& instance)
{
    const auto state = testhost::pluginState (PluginFormat::lv2, instance);
    const auto* child = state != nullptr ? state->getChildByAttribute (stateKeys::id, ids::attack) : nullptr;
    if (child == nullptr)
        return std::nullopt;
    return static_cast<float> (child->getDoubleAttribute (stateKeys::value));
}

// A state saved with Attack at +50 %, and the instance it was saved from.
struct SavedAttack
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MemoryBlock state;
};

SavedAttack saveWithAttackAt50()
{
    constexpr int blockSize = 512;
    auto loaded = testhost::loadPlugin (PluginFormat::lv2, testhost::builtPlugin (PluginFormat::lv2), 48000.0,
                                        blockSize);
    EXPECT_NE (loaded.instance, nullptr) << loaded.error;
    SavedAttack saved{ std::move (loaded.instance), {} };
    if (saved.instance == nullptr)
        return saved;
    typeValue (*hostedParameter (*saved.instance, PluginFormat::lv2, *findParameterSpec (ids::attack)), "50");
    processSilence (*saved.instance, blockSize);
    saved.instance->getStateInformation (saved.state);
    return saved;
}
} // namespace

// Under LV2 our parameters are patch properties, not control ports. The
// framework's LV2 wrapper tells the host their values only as patch:Set
// messages it writes to its atom output while it runs a block, and the
// framework's LV2 host reads them only from there; a restore updates only the
// host's control-port parameters. LV2 gives a plug-in no other way to reach
// the host. So the plug-in holds a restored state at once, and the host shows
// it from the next block on.
TEST (HostedLv2Plugin, ShowsARestoredStateToTheHostWithTheNextBlock)
{
    const auto saved = saveWithAttackAt50();
    ASSERT_NE (saved.instance, nullptr);
    auto& instance = *saved.instance;
    typeValue (*hostedParameter (instance, PluginFormat::lv2, *findParameterSpec (ids::attack)), "-20");
    processSilence (instance, 512);
    ASSERT_EQ (pluginAttack (instance), -20.0f);

    instance.setStateInformation (saved.state.getData(), static_cast<int> (saved.state.getSize()));
    EXPECT_EQ (pluginAttack (instance), 50.0f) << "the plug-in did not restore at once";
    EXPECT_NEAR (hostAttack (instance), -20.0f, 0.01f)
        << "the framework's LV2 host now shows a restored value before the next block";

    processSilence (instance, 512);
    EXPECT_NEAR (hostAttack (instance), 50.0f, 0.01f)
        << "the host does not show the restored value after a block";
}

// The framework's LV2 host sends a value it is given to the plug-in with the
// next block, and a restore does not drop a value still waiting to be sent.
// So a value set before a restore, with no block in between, reaches the
// plug-in after the restore and replaces the restored one, in the plug-in and
// in the host. The plug-in cannot tell it from a value set after the restore.
TEST (HostedLv2Plugin, GetsAValueSetBeforeARestoreWithTheNextBlockAfterIt)
{
    const auto saved = saveWithAttackAt50();
    ASSERT_NE (saved.instance, nullptr);
    auto& instance = *saved.instance;
    typeValue (*hostedParameter (instance, PluginFormat::lv2, *findParameterSpec (ids::attack)), "-20");

    instance.setStateInformation (saved.state.getData(), static_cast<int> (saved.state.getSize()));
    EXPECT_EQ (pluginAttack (instance), 50.0f) << "the plug-in did not restore at once";

    processSilence (instance, 512);
    EXPECT_EQ (pluginAttack (instance), -20.0f)
        << "the framework's LV2 host now drops a value it had not sent when a state is restored";
    EXPECT_NEAR (hostAttack (instance), -20.0f, 0.01f);
}
