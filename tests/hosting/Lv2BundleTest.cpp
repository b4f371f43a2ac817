// The built LV2 bundle read with Debian's lilv, as LV2 hosts read it, and the
// plug-in instantiated through lilv and driven the way such a host drives it:
// each value the user picks goes to the plug-in as a patch:Set message on its
// atom control port. The labels a host offers must play what they say.

#include "processor/TolvoAudioProcessor.h"
#include "tests/support/Lv2Host.h"
#include "tools/DrumLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace tolvo;
using testsupport::Lv2Instance;
using testsupport::Lv2World;
using testsupport::Node;
using testsupport::Nodes;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct ScalePoint
{
    std::string label;
    float value;
};

// The build's bundle, and only it: an installed copy of the plug-in in the
// user's or the system's LV2 folders is not read.
class Bundle
{
public:
    Bundle()
    {
        world.loadBundle (TOLVO_LV2_BUNDLE);
        // lilv reads a plug-in's own description (dsp.ttl) only when asked
        // about the plug-in; checking it reads it.
        if (const auto* plugin = world.onlyPlugin(); plugin != nullptr && lilv_plugin_verify (plugin))
            found = plugin;
    }

    const Lv2World& lv2() const noexcept { return world; }
    const LilvPlugin* plugin() const noexcept { return found; }

    // The parameter a host lists under this label.
    Node parameter (const std::string& label) const { return world.writableProperty (found, label); }

    std::optional<float> number (const LilvNode* subject, const char* predicate) const
    {
        const Node value (lilv_world_get (world.get(), subject, world.uri (predicate).get(), nullptr));
        if (value == nullptr || !(lilv_node_is_float (value.get()) || lilv_node_is_int (value.get())))
            return std::nullopt;
        return lilv_node_as_float (value.get());
    }

    // In ascending order of value.
    std::vector<ScalePoint> scalePoints (const LilvNode* parameter) const
    {
        const auto labelKey = world.uri (LILV_NS_RDFS "label");
        const auto valueKey = world.uri (LILV_NS_RDF "value");
        const Nodes points (
            lilv_world_find_nodes (world.get(), parameter, world.uri (LV2_CORE__scalePoint).get(), nullptr));
        std::vector<ScalePoint> result;
        LILV_FOREACH (nodes, i, points.get())
        {
            const auto* point = lilv_nodes_get (points.get(), i);
            const Node label (lilv_world_get (world.get(), point, labelKey.get(), nullptr));
            const Node value (lilv_world_get (world.get(), point, valueKey.get(), nullptr));
            if (label != nullptr && value != nullptr)
                result.push_back ({ lilv_node_as_string (label.get()), lilv_node_as_float (value.get()) });
        }
        std::sort (result.begin(), result.end(),
                   [] (const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
        return result;
    }

private:
    Lv2World world;
    const LilvPlugin* found = nullptr;
};

// Runs the buffer's frames from `from` up to `to` (its end when -1) through
// the hosted plug-in in place, in blocks of blockSize.
void process (Lv2Instance& host, juce::AudioBuffer<float>& buffer, int from = 0, int to = -1)
{
    const int end = to < 0 ? buffer.getNumSamples() : to;
    for (int start = from; start < end; start += blockSize)
    {
        const int count = std::min (blockSize, end - start);
        for (int c = 0; c < 2; ++c)
            std::copy_n (buffer.getReadPointer (c, start), count, host.input (c));
        host.run (count);
        for (int c = 0; c < 2; ++c)
            std::copy_n (host.output (c), count, buffer.getWritePointer (c, start));
    }
}

// Attack raised all the way: each shape then moves the gain at its own speed.
constexpr float attackAmount = 100.0f;

juce::AudioBuffer<float> drumLoop (double seconds = 1.0)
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

void setPlain (juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

// The processor in-process with the shape of this index.
juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, int shapeIndex)
{
    TolvoAudioProcessor processor;
    auto& state = processor.getValueTreeState();
    setPlain (*state.getParameter (ids::attack), attackAmount);
    setPlain (*state.getParameter (ids::shape), static_cast<float> (shapeIndex));
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start,
                                        std::min (blockSize, output.getNumSamples() - start));
        processor.processBlock (block, midi);
    }
    return output;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest;
}

// How far the output's frames from `from` up to `to` are from the input
// delayed by the latency: what bypass plays once its crossfade is over.
float largestDifferenceFromDry (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                int latency, int from, int to)
{
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = std::max (from, latency); i < to; ++i)
            largest =
                std::max (largest, std::abs (output.getSample (c, i) - input.getSample (c, i - latency)));
    return largest;
}

// The bypass crossfade glides with a time constant of about 1.25 ms; after
// 100 ms it is over to far below a float's resolution.
constexpr int crossfadeFrames = static_cast<int> (sampleRate / 10);
// Once it is over, bypass plays the delayed input within rounding, and the
// processed sound differs from it by far more.
constexpr float dryTolerance = 1.0e-6f;
constexpr float processedDifference = 1.0e-2f;
// The latency the plug-in reports on its designated output port.
int latency (const Lv2Instance& host)
{
    return static_cast<int> (host.designatedOutput (LV2_CORE__latency));
}
} // namespace

TEST (Lv2Bundle, ParametersHaveTheirRangesAndDefaultsAndEachLabelPlaysTheValueThePluginReadsAsIt)
{
    const Bundle bundle;
    ASSERT_NE (bundle.plugin(), nullptr) << "lilv finds no single valid plug-in in " << TOLVO_LV2_BUNDLE;
    TolvoAudioProcessor processor;

    for (const auto& spec : parameterTable)
    {
        SCOPED_TRACE (spec.name);
        const auto parameter = bundle.parameter (spec.name);
        ASSERT_NE (parameter, nullptr) << "no writable parameter labelled " << spec.name;

        EXPECT_EQ (bundle.number (parameter.get(), LV2_CORE__minimum), spec.minimum);
        EXPECT_EQ (bundle.number (parameter.get(), LV2_CORE__maximum), spec.maximum);
        EXPECT_EQ (bundle.number (parameter.get(), LV2_CORE__default), spec.defaultValue);
        if (spec.kind == ParameterKind::continuous)
            continue;

        // The framework's wrapper takes a plain value from the host and
        // normalises it with the parameter's range.
        auto& own = *processor.getValueTreeState().getParameter (spec.id);
        const auto points = bundle.scalePoints (parameter.get());
        EXPECT_EQ (static_cast<int> (points.size()), own.getNumSteps());
        for (const auto& point : points)
        {
            const auto normalised = own.convertTo0to1 (point.value);
            EXPECT_EQ (own.convertFrom0to1 (normalised), point.value)
                << "'" << point.label << "' is published at " << point.value << ", which is no value of "
                << spec.name;
            EXPECT_EQ (own.getText (normalised, 64).toStdString(), point.label)
                << "'" << point.label << "' is published at " << point.value
                << ", which the plug-in reads as '" << own.getText (normalised, 64) << "'";
        }
    }
}

TEST (Lv2Bundle, EachShapeLabelAHostSendsPlaysThatShape)
{
    const Bundle bundle;
    ASSERT_NE (bundle.plugin(), nullptr) << "lilv finds no single valid plug-in in " << TOLVO_LV2_BUNDLE;
    const auto attack = bundle.parameter (findParameterSpec (ids::attack)->name);
    const auto shape = bundle.parameter (findParameterSpec (ids::shape)->name);
    ASSERT_NE (attack, nullptr);
    ASSERT_NE (shape, nullptr);

    const auto input = drumLoop();
    std::vector<juce::AudioBuffer<float>> byIndex;
    for (int index = 0; index < static_cast<int> (shapeNames.size()); ++index)
        byIndex.push_back (renderInProcess (input, index));
    // Which shape a label plays is told apart only if the shapes sound apart.
    for (size_t a = 0; a < byIndex.size(); ++a)
        for (size_t b = a + 1; b < byIndex.size(); ++b)
            ASSERT_GT (largestDifference (byIndex[a], byIndex[b]), 1.0e-3f)
                << shapeNames[a] << " and " << shapeNames[b] << " sound the same";

    const auto points = bundle.scalePoints (shape.get());
    ASSERT_EQ (points.size(), shapeNames.size());
    for (const auto& point : points)
    {
        const auto named = std::find (shapeNames.begin(), shapeNames.end(), point.label);
        ASSERT_NE (named, shapeNames.end()) << "Shape has a label '" << point.label << "'";

        Lv2Instance host (bundle.lv2(), bundle.plugin(), sampleRate, blockSize);
        ASSERT_TRUE (host.ready()) << "lilv could not instantiate the plug-in with two audio ins and outs";
        host.setProperty (attack.get(), attackAmount);
        host.setProperty (shape.get(), point.value);
        auto hosted = input;
        process (host, hosted);

        std::array<float, shapeNames.size()> differences{};
        for (size_t index = 0; index < byIndex.size(); ++index)
            differences[index] = largestDifference (hosted, byIndex[index]);
        const auto played = std::min_element (differences.begin(), differences.end()) - differences.begin();
        EXPECT_LE (differences[static_cast<size_t> (named - shapeNames.begin())], 1.0e-6f)
            << "a host choosing '" << point.label << "' sends " << point.value << ", and the plug-in plays "
            << shapeNames[static_cast<size_t> (played)] << " (largest difference to it "
            << differences[static_cast<size_t> (played)] << ")";
    }
}
// Most LV2 hosts leave the plug-in's enable port at 1 all the time. The bypass
// that the user, automation or a restored state switches on must stay on over
// every later block, whichever block it came in.
TEST (Lv2Bundle, BypassSetByTheHostOrARestoredStateStaysOnWhileTheEnablePortStaysOn)
{
    const Bundle bundle;
    ASSERT_NE (bundle.plugin(), nullptr) << "lilv finds no single valid plug-in in " << TOLVO_LV2_BUNDLE;
    const auto attack = bundle.parameter (findParameterSpec (ids::attack)->name);
    const auto bypass = bundle.parameter (findParameterSpec (ids::bypass)->name);
    ASSERT_NE (attack, nullptr);
    ASSERT_NE (bypass, nullptr);

    // A state saved with bypass on, as a host keeps it with its project.
    testsupport::Lv2SavedState bypassed;
    {
        Lv2Instance source (bundle.lv2(), bundle.plugin(), sampleRate, blockSize);
        ASSERT_TRUE (source.ready()) << "lilv could not instantiate the plug-in with its ports";
        source.setProperty (bypass.get(), 1.0f);
        auto block = drumLoop (0.1);
        process (source, block);
        bypassed = source.save();
        ASSERT_FALSE (bypassed.properties.empty()) << "the plug-in saved no state";
    }

    const auto input = drumLoop (1.5);
    struct Case
    {
        const char* how;
        bool restore;
        int atBlock;
    };
    for (const auto& c : { Case{ "patch:Set", false, 0 }, Case{ "patch:Set", false, 30 },
                           Case{ "state restore", true, 0 }, Case{ "state restore", true, 30 } })
    {
        SCOPED_TRACE (std::string ("bypass on by ") + c.how + " before block " + std::to_string (c.atBlock));
        Lv2Instance host (bundle.lv2(), bundle.plugin(), sampleRate, blockSize);
        ASSERT_TRUE (host.ready()) << "lilv could not instantiate the plug-in with its ports";
        ASSERT_TRUE (host.setDesignatedControl (LV2_CORE_PREFIX "enabled", 1.0f)) << "no enable port";
        host.setProperty (attack.get(), attackAmount);
        auto output = input;
        const int switchAt = c.atBlock * blockSize;
        process (host, output, 0, switchAt);
        if (c.restore)
            ASSERT_TRUE (host.restore (bypassed)) << "the plug-in refused its own saved state";
        else
            host.setProperty (bypass.get(), 1.0f);
        process (host, output, switchAt);

        const int from = switchAt + crossfadeFrames;
        const auto difference =
            largestDifferenceFromDry (input, output, latency (host), from, output.getNumSamples());
        EXPECT_LE (difference, dryTolerance)
            << "from frame " << from << " to " << output.getNumSamples()
            << " the output is not the input delayed by " << latency (host) << " samples (largest difference "
            << difference << "): bypass went off again";
    }
}

// The host's own enable switch still bypasses: 1 plays the processed sound,
// 0 the delayed input, and 1 again the processed sound.
TEST (Lv2Bundle, TheHostsEnableSwitchTurnsBypassOnAndOff)
{
    const Bundle bundle;
    ASSERT_NE (bundle.plugin(), nullptr) << "lilv finds no single valid plug-in in " << TOLVO_LV2_BUNDLE;
    const auto attack = bundle.parameter (findParameterSpec (ids::attack)->name);
    ASSERT_NE (attack, nullptr);

    Lv2Instance host (bundle.lv2(), bundle.plugin(), sampleRate, blockSize);
    ASSERT_TRUE (host.ready()) << "lilv could not instantiate the plug-in with its ports";
    host.setProperty (attack.get(), attackAmount);
    const auto input = drumLoop (1.5);
    auto output = input;
    const int third = input.getNumSamples() / 3 / blockSize * blockSize;
    const float enabledBySegment[] = { 1.0f, 0.0f, 1.0f };
    for (int segment = 0; segment < 3; ++segment)
    {
        const int start = segment * third;
        const int end = segment == 2 ? output.getNumSamples() : start + third;
        ASSERT_TRUE (host.setDesignatedControl (LV2_CORE_PREFIX "enabled", enabledBySegment[segment]));
        process (host, output, start, end);

        const auto difference =
            largestDifferenceFromDry (input, output, latency (host), start + crossfadeFrames, end);
        if (enabledBySegment[segment] > 0.5f)
            EXPECT_GE (difference, processedDifference)
                << "with the enable port at 1 (frames " << start << " to " << end
                << ") the output is the delayed input (largest difference " << difference << ")";
        else
            EXPECT_LE (difference, dryTolerance)
                << "with the enable port at 0 (frames " << start << " to " << end
                << ") the output is not the delayed input (largest difference " << difference << ")";
    }
}
