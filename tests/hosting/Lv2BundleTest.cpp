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

// Runs the buffer through the hosted plug-in in place, in blocks of blockSize.
void process (Lv2Instance& host, juce::AudioBuffer<float>& buffer)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int count = std::min (blockSize, buffer.getNumSamples() - start);
        for (int c = 0; c < 2; ++c)
            std::copy_n (buffer.getReadPointer (c, start), count, host.input (c));
        host.run (count);
        for (int c = 0; c < 2; ++c)
            std::copy_n (host.output (c), count, buffer.getWritePointer (c, start));
    }
}

// Attack raised all the way: each shape then moves the gain at its own speed.
constexpr float attackAmount = 100.0f;

juce::AudioBuffer<float> drumLoop()
{
    const auto loop = signals::makeDrumLoop (sampleRate, 1.0);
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
} // namespace

TEST (Lv2Bundle, SwitchesAndChoicesOfferEachLabelAtTheValueThePluginReadsAsIt)
{
    const Bundle bundle;
    ASSERT_NE (bundle.plugin(), nullptr) << "lilv finds no single valid plug-in in " << TOLVO_LV2_BUNDLE;
    TolvoAudioProcessor processor;

    for (const auto& spec : parameterTable)
    {
        if (spec.kind == ParameterKind::continuous)
            continue;
        SCOPED_TRACE (spec.name);
        const auto parameter = bundle.parameter (spec.name);
        ASSERT_NE (parameter, nullptr) << "no writable parameter labelled " << spec.name;

        EXPECT_EQ (bundle.number (parameter.get(), LV2_CORE__minimum), spec.minimum);
        EXPECT_EQ (bundle.number (parameter.get(), LV2_CORE__maximum), spec.maximum);
        EXPECT_EQ (bundle.number (parameter.get(), LV2_CORE__default), spec.defaultValue);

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
