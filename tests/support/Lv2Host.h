#pragma once

// A small LV2 host on Debian's lilv, for the checks and benchmarks that run an
// LV2 plug-in as a host would: a world that reads the plug-ins' descriptions,
// and a stereo effect instantiated with the features plain hosts give.

// The framework's own copy of the LV2 headers comes first on the include path
// of everything that links the plug-in's code, and its atom helpers do not
// build cleanly at our warning level.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvo::testsupport
{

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

// The descriptions lilv has read: the plug-ins of the LV2 folders a host
// searches, or of chosen bundles only (a build's bundle, so that an installed
// copy of the same plug-in is not the one read).
class Lv2World
{
public:
    Lv2World();

    void loadInstalled();
    void loadBundle (const std::string& folder);

    // Null when the world has no such plug-in, or not exactly one.
    const LilvPlugin* plugin (const char* uri) const;
    const LilvPlugin* onlyPlugin() const;

    Node uri (const char* text) const;
    Node string (const char* text) const;
    LilvWorld* get() const noexcept { return world.get(); }

    // The property a plug-in lists among its patch:writable ones under this
    // label, as a host offers it to the user; null when there is none.
    Node writableProperty (const LilvPlugin* plugin, const std::string& label) const;

private:
    struct WorldRelease
    {
        void operator() (LilvWorld* w) const { lilv_world_free (w); }
    };
    std::unique_ptr<LilvWorld, WorldRelease> world;
};

// A plug-in's saved state as a host keeps it with a project: each property's
// key (by its URI, so that another instance with a map of its own restores
// it), type and bytes.
struct Lv2SavedState
{
    struct Property
    {
        std::string type;
        std::vector<uint8_t> bytes;
    };
    std::map<std::string, Property> properties;
};

// One stereo effect, hosted the way a plain LV2 host hosts it: URID map,
// options with the largest block and a bounded block length as features; the
// first two audio inputs and outputs connected; every control input at its
// default unless set by its symbol; the atom input an empty sequence, or the
// patch:Set messages of the values set since the last block; the atom output
// given room to answer.
class Lv2Instance
{
public:
    Lv2Instance (const Lv2World& world, const LilvPlugin* plugin, double sampleRate, int maxBlock);
    ~Lv2Instance();
    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    bool ready() const noexcept;

    // A control input found by its symbol; false when there is none.
    bool setControl (const char* symbol, float value);
    // A control input found by its designation, as hosts find the enable
    // port (lv2:enabled); false when there is none.
    bool setDesignatedControl (const char* designation, float value);
    // What the plug-in wrote on the control output of this designation (the
    // latency, say) in its last block; -1 when there is no such port.
    float designatedOutput (const char* designation) const;
    // Sent as a patch:Set message with the next block.
    void setProperty (const LilvNode* property, float value);

    // The plug-in's own port buffers, of maxBlock frames each.
    float* input (int channel) noexcept { return inputs[static_cast<size_t> (channel)].data(); }
    const float* output (int channel) const noexcept { return outputs[static_cast<size_t> (channel)].data(); }

    // Runs n frames (at most maxBlock) from the inputs to the outputs.
    void run (int n);

    // Through the plug-in's state interface; an empty state or false when it
    // has none or refuses.
    Lv2SavedState save();
    bool restore (const Lv2SavedState& saved);

private:
    struct Change
    {
        LV2_URID property;
        float value;
    };

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;
    const LilvPort* designatedPort (const char* portClass, const char* designation) const;
    const LV2_State_Interface* stateInterface() const;
    void writeEvents();

    const Lv2World& world;
    const LilvPlugin* plugin;
    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map mapper;
    int32_t largestBlock;
    LV2_URID chunk = 0;
    std::array<LV2_Options_Option, 2> options{};
    LV2_Feature mapFeature{}, optionsFeature{}, boundedFeature{};

    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<float> controls;
    alignas (8) std::array<uint8_t, 8192> eventsIn{};
    alignas (8) std::array<uint8_t, 8192> eventsOut{};
    LV2_Atom_Forge forge{};
    std::vector<Change> pending;
};

} // namespace tolvo::testsupport
