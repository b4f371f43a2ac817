// The built LV2 bundle read with Debian's lilv, as LV2 hosts read it, and the
// plug-in instantiated through lilv and driven the way such a host drives it:
// each value the user picks goes to the plug-in as a patch:Set message on its
// atom control port. The labels a host offers must play what they say.

#include "processor/TolvoAudioProcessor.h"
#include "tools/DrumLoop.h"

#include <gtest/gtest.h>

// The framework's own copy of the LV2 headers comes first on the include path
// of everything that links the plug-in's code, and its atom helpers do not
// build cleanly at our warning level.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tolvo;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct NodeRelease
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeRelease>;

struct NodesRelease
{
    void operator() (LilvNodes* nodes) const { lilv_nodes_free (nodes); }
};
using Nodes = std::unique_ptr<LilvNodes, NodesRelease>;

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
    Bundle() : world (lilv_world_new())
    {
        const Node bundle (lilv_new_file_uri (world.get(), nullptr, TOLVO_LV2_BUNDLE "/"));
        lilv_world_load_bundle (world.get(), bundle.get());
        const auto* plugins = lilv_world_get_all_plugins (world.get());
        // lilv reads a plug-in's own description (dsp.ttl) only when asked
        // about the plug-in; checking it reads it.
        if (lilv_plugins_size (plugins) == 1)
            if (const auto* plugin = lilv_plugins_get (plugins, lilv_plugins_begin (plugins));
                lilv_plugin_verify (plugin))
                found = plugin;
    }

    const LilvPlugin* plugin() const noexcept { return found; }

    Node uri (const char* text) const { return Node (lilv_new_uri (world.get(), text)); }

    // The parameter a host lists under this label: one of the properties the
    // plug-in declares writable.
    Node parameter (const std::string& label) const
    {
        const auto writable = uri (LV2_PATCH__writable);
        const auto labelKey = uri (LILV_NS_RDFS "label");
        const Nodes properties (
            lilv_world_find_nodes (world.get(), lilv_plugin_get_uri (found), writable.get(), nullptr));
        LILV_FOREACH (nodes, i, properties.get())
        {
            const auto* property = lilv_nodes_get (properties.get(), i);
            const Node name (lilv_world_get (world.get(), property, labelKey.get(), nullptr));
            if (name != nullptr && label == lilv_node_as_string (name.get()))
                return Node (lilv_node_duplicate (property));
        }
        return {};
    }

    std::optional<float> number (const LilvNode* subject, const char* predicate) const
    {
        const Node value (lilv_world_get (world.get(), subject, uri (predicate).get(), nullptr));
        if (value == nullptr || !(lilv_node_is_float (value.get()) || lilv_node_is_int (value.get())))
            return std::nullopt;
        return lilv_node_as_float (value.get());
    }

    // In ascending order of value.
    std::vector<ScalePoint> scalePoints (const LilvNode* parameter) const
    {
        const auto labelKey = uri (LILV_NS_RDFS "label");
        const auto valueKey = uri (LILV_NS_RDF "value");
        const Nodes points (
            lilv_world_find_nodes (world.get(), parameter, uri (LV2_CORE__scalePoint).get(), nullptr));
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
    struct WorldRelease
    {
        void operator() (LilvWorld* w) const { lilv_world_free (w); }
    };
    std::unique_ptr<LilvWorld, WorldRelease> world;
    const LilvPlugin* found = nullptr;
};

// The plug-in's saved state as an LV2 host keeps it: each property's key,
// type and bytes.
struct SavedState
{
    struct Property
    {
        uint32_t type;
        std::vector<uint8_t> bytes;
    };
    std::map<uint32_t, Property> properties;
};

// A minimal LV2 host for one stereo effect: it gives the plug-in the three
// features the bundle requires (URID map, options with the largest block,
// bounded block length), connects every port by its class, leaves each
// control input at its default (the enable port, like most hosts, at 1), sends
// parameter values as patch:Set messages before the next block, and saves and
// restores the plug-in's state through its state interface. All instances
// share one URID map, as the instances of one host do, so a state saved by
// one restores into another.
class HostedInstance
{
public:
    explicit HostedInstance (const Bundle& bundle)
    {
        const auto maxBlockLength = map (LV2_BUF_SIZE__maxBlockLength);
        const auto atomInt = map (LV2_ATOM__Int);
        options = { LV2_Options_Option{ LV2_OPTIONS_INSTANCE, 0, maxBlockLength, sizeof (int32_t), atomInt,
                                        &largestBlock },
                    LV2_Options_Option{ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        mapFeature = { LV2_URID__map, &mapper };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* const features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (bundle.plugin(), sampleRate, features);
        if (instance == nullptr)
            return;

        lv2_atom_forge_init (&forge, &mapper);
        const auto audio = bundle.uri (LV2_CORE__AudioPort);
        const auto atom = bundle.uri (LV2_ATOM__AtomPort);
        const auto control = bundle.uri (LV2_CORE__ControlPort);
        const auto input = bundle.uri (LV2_CORE__InputPort);
        const auto* plugin = bundle.plugin();
        const auto portCount = lilv_plugin_get_num_ports (plugin);
        controls.resize (portCount, 0.0f);
        for (uint32_t index = 0; index < portCount; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const bool isInput = lilv_port_is_a (plugin, port, input.get());
            if (lilv_port_is_a (plugin, port, audio.get()))
            {
                auto& channels = isInput ? inputs : outputs;
                if (channels.size() < 2)
                {
                    channels.emplace_back (static_cast<size_t> (blockSize), 0.0f);
                    lilv_instance_connect_port (instance, index, channels.back().data());
                }
            }
            else if (lilv_port_is_a (plugin, port, atom.get()))
            {
                lilv_instance_connect_port (instance, index, isInput ? eventsIn.data() : eventsOut.data());
            }
            else if (lilv_port_is_a (plugin, port, control.get()))
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
                if (defaultValue != nullptr)
                    controls[index] = lilv_node_as_float (defaultValue);
                lilv_node_free (defaultValue);
                lilv_instance_connect_port (instance, index, &controls[index]);
            }
        }
        const auto enabled = bundle.uri (LV2_CORE_PREFIX "enabled");
        if (const auto* port = lilv_plugin_get_port_by_designation (plugin, input.get(), enabled.get()))
            enabledPort = lilv_port_get_index (plugin, port);
        const auto latency = bundle.uri (LV2_CORE__latency);
        const auto output = bundle.uri (LV2_CORE__OutputPort);
        if (const auto* port = lilv_plugin_get_port_by_designation (plugin, output.get(), latency.get()))
            latencyPort = lilv_port_get_index (plugin, port);
        lilv_instance_activate (instance);
    }

    ~HostedInstance()
    {
        if (instance == nullptr)
            return;
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    HostedInstance (const HostedInstance&) = delete;
    HostedInstance& operator= (const HostedInstance&) = delete;

    bool ready() const noexcept
    {
        return instance != nullptr && inputs.size() == 2 && outputs.size() == 2 && enabledPort && latencyPort;
    }

    // The host's own enable switch (lv2:enabled), 1 or 0.
    void setEnabled (float value) { controls[*enabledPort] = value; }

    // What the plug-in reports on its latency port after a block.
    int latency() const { return static_cast<int> (controls[*latencyPort]); }

    SavedState save()
    {
        SavedState saved;
        const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                               uint32_t type, uint32_t) -> LV2_State_Status
        {
            const auto* bytes = static_cast<const uint8_t*> (value);
            static_cast<SavedState*> (handle)->properties[key] = { type, { bytes, bytes + size } };
            return LV2_STATE_SUCCESS;
        };
        if (const auto* state = stateInterface())
            state->save (lilv_instance_get_handle (instance), store, &saved, LV2_STATE_IS_POD, nullptr);
        return saved;
    }

    bool restore (const SavedState& saved)
    {
        const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                  uint32_t* flags) -> const void*
        {
            const auto& properties = static_cast<const SavedState*> (handle)->properties;
            const auto found = properties.find (key);
            if (found == properties.end())
                return nullptr;
            *size = found->second.bytes.size();
            *type = found->second.type;
            *flags = LV2_STATE_IS_POD;
            return found->second.bytes.data();
        };
        const auto* state = stateInterface();
        return state != nullptr &&
               state->restore (lilv_instance_get_handle (instance), retrieve,
                               const_cast<SavedState*> (&saved), 0, nullptr) == LV2_STATE_SUCCESS;
    }

    void set (const LilvNode* parameter, float value)
    {
        pending.push_back ({ map (lilv_node_as_uri (parameter)), value });
    }

    // Runs the buffer's frames from `from` up to `to` (its end when -1)
    // through the plug-in in place, in blocks of blockSize.
    void process (juce::AudioBuffer<float>& buffer, int from = 0, int to = -1)
    {
        const int end = to < 0 ? buffer.getNumSamples() : to;
        for (int start = from; start < end; start += blockSize)
        {
            const int count = std::min (blockSize, end - start);
            for (int c = 0; c < 2; ++c)
                std::copy_n (buffer.getReadPointer (c, start), count, inputs[static_cast<size_t> (c)].data());
            writeEvents();
            // The output port's atom says how much room the plug-in may write.
            auto* out = reinterpret_cast<LV2_Atom*> (eventsOut.data());
            out->size = static_cast<uint32_t> (sizeof (eventsOut) - sizeof (LV2_Atom));
            out->type = 0;
            lilv_instance_run (instance, static_cast<uint32_t> (count));
            for (int c = 0; c < 2; ++c)
                std::copy_n (outputs[static_cast<size_t> (c)].data(), count,
                             buffer.getWritePointer (c, start));
        }
    }

private:
    struct Change
    {
        LV2_URID property;
        float value;
    };

    static LV2_URID map (const char* uri)
    {
        static std::map<std::string, LV2_URID> urids;
        const auto [entry, added] = urids.try_emplace (uri, static_cast<LV2_URID> (urids.size() + 1));
        return entry->second;
    }

    const LV2_State_Interface* stateInterface() const
    {
        return static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }

    void writeEvents()
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventsIn.data()), sizeof (eventsIn));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& change : pending)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, change.property);
            lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, change.value);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        pending.clear();
    }

    LV2_URID_Map mapper{ nullptr, [] (LV2_URID_Map_Handle, const char* uri) { return map (uri); } };
    const int32_t largestBlock = blockSize;
    std::array<LV2_Options_Option, 2> options{};
    LV2_Feature mapFeature{}, optionsFeature{}, boundedFeature{};

    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<float> controls;
    std::optional<uint32_t> enabledPort, latencyPort;
    alignas (8) std::array<uint8_t, 8192> eventsIn{};
    alignas (8) std::array<uint8_t, 8192> eventsOut{};
    LV2_Atom_Forge forge{};
    std::vector<Change> pending;
};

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

        HostedInstance host (bundle);
        ASSERT_TRUE (host.ready()) << "lilv could not instantiate the plug-in with two audio ins and outs";
        host.set (attack.get(), attackAmount);
        host.set (shape.get(), point.value);
        auto hosted = input;
        host.process (hosted);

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
    SavedState bypassed;
    {
        HostedInstance source (bundle);
        ASSERT_TRUE (source.ready()) << "lilv could not instantiate the plug-in with its ports";
        source.set (bypass.get(), 1.0f);
        auto block = drumLoop (0.1);
        source.process (block);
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
        HostedInstance host (bundle);
        ASSERT_TRUE (host.ready()) << "lilv could not instantiate the plug-in with its ports";
        host.setEnabled (1.0f);
        host.set (attack.get(), attackAmount);
        auto output = input;
        const int switchAt = c.atBlock * blockSize;
        host.process (output, 0, switchAt);
        if (c.restore)
            ASSERT_TRUE (host.restore (bypassed)) << "the plug-in refused its own saved state";
        else
            host.set (bypass.get(), 1.0f);
        host.process (output, switchAt);

        const int from = switchAt + crossfadeFrames;
        const auto difference =
            largestDifferenceFromDry (input, output, host.latency(), from, output.getNumSamples());
        EXPECT_LE (difference, dryTolerance)
            << "from frame " << from << " to " << output.getNumSamples()
            << " the output is not the input delayed by " << host.latency() << " samples (largest difference "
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

    HostedInstance host (bundle);
    ASSERT_TRUE (host.ready()) << "lilv could not instantiate the plug-in with its ports";
    host.set (attack.get(), attackAmount);
    const auto input = drumLoop (1.5);
    auto output = input;
    const int third = input.getNumSamples() / 3 / blockSize * blockSize;
    const float enabledBySegment[] = { 1.0f, 0.0f, 1.0f };
    for (int segment = 0; segment < 3; ++segment)
    {
        const int start = segment * third;
        const int end = segment == 2 ? output.getNumSamples() : start + third;
        host.setEnabled (enabledBySegment[segment]);
        host.process (output, start, end);

        const auto difference =
            largestDifferenceFromDry (input, output, host.latency(), start + crossfadeFrames, end);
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
