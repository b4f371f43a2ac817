/*
 * Hosts one LV2 plug-in through lilv. Lv2World looks plug-ins up in the descriptions it has loaded
 * and makes the nodes used as search keys; Lv2Instance instantiates a plug-in and connects its
 * ports to buffers it owns. Values set between blocks land either in the controls array, which the
 * plug-in reads directly, or in a pending list that is written out as an atom sequence for the
 * next run. Plug-in and host share the URI numbers handed out by map(), and saved state swaps
 * those numbers for URIs so that it outlives the instance.
 */
#include "tests/support/Lv2Host.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>
#pragma GCC diagnostic pop

namespace tolvo::testsupport
{

Lv2World::Lv2World() : world (lilv_world_new()) {}

void Lv2World::loadInstalled()
{
    lilv_world_load_all (world.get());
}

void Lv2World::loadBundle (const std::string& folder)
{
    // A bundle URI has to end in a slash, since files inside it are resolved relative to it:
    // "/tmp/a.lv2" is passed as "/tmp/a.lv2/".
    const Node bundle (lilv_new_file_uri (world.get(), nullptr, (folder + "/").c_str()));
    lilv_world_load_bundle (world.get(), bundle.get());
}

const LilvPlugin* Lv2World::plugin (const char* text) const
{
    const auto name = uri (text);
    return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), name.get());
}

const LilvPlugin* Lv2World::onlyPlugin() const
{
    const auto* plugins = lilv_world_get_all_plugins (world.get());
    return lilv_plugins_size (plugins) == 1 ? lilv_plugins_get (plugins, lilv_plugins_begin (plugins))
                                            : nullptr;
}

Node Lv2World::uri (const char* text) const
{
    return Node (lilv_new_uri (world.get(), text));
}

Node Lv2World::string (const char* text) const
{
    return Node (lilv_new_string (world.get(), text));
}

// Asks the world for every object of the plug-in's patch:writable statements, then compares each
// one's rdfs:label with the wanted text. The first match wins, and a property without a label is
// passed over.
Node Lv2World::writableProperty (const LilvPlugin* of, const std::string& label) const
{
    const auto writable = uri (LV2_PATCH__writable);
    const auto labelKey = uri (LILV_NS_RDFS "label");
    const Nodes properties (
        lilv_world_find_nodes (world.get(), lilv_plugin_get_uri (of), writable.get(), nullptr));
    LILV_FOREACH (nodes, i, properties.get())
    {
        // This node belongs to the collection, which is freed on return, so a match is handed out
        // as a duplicate that the caller owns.
        const auto* property = lilv_nodes_get (properties.get(), i);
        const Node name (lilv_world_get (world.get(), property, labelKey.get(), nullptr));
        if (name != nullptr && label == lilv_node_as_string (name.get()))
            return Node (lilv_node_duplicate (property));
    }
    return {};
}

// The plug-in receives a plain C callback for mapping, so the lambda captures nothing and gets the
// instance back through the handle. That handle, like the option and port pointers below, points
// into this object, which therefore has to stay at one address. The world is held by reference and
// must outlive the instance.
Lv2Instance::Lv2Instance (const Lv2World& inWorld, const LilvPlugin* inPlugin, double sampleRate,
                          int maxBlock)
    : world (inWorld)
    , plugin (inPlugin)
    , mapper{ this, [] (LV2_URID_Map_Handle host, const char* uri)
              { return static_cast<Lv2Instance*> (host)->map (uri); } }
    , largestBlock (maxBlock)
{
    if (plugin == nullptr)
        return;
    // The list ends with an entry whose key and value are zero. The block length is passed by
    // address, so it points at a member and not at the constructor's parameter.
    options = { LV2_Options_Option{ LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength),
                                    sizeof (int32_t), map (LV2_ATOM__Int), &largestBlock },
                LV2_Options_Option{ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    mapFeature = { LV2_URID__map, &mapper };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* const features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
    instance = lilv_plugin_instantiate (plugin, sampleRate, features);
    if (instance == nullptr)
        return;

    // The forge looks up the atom types it writes through the mapper here, so this has to come
    // before the first writeEvents().
    lv2_atom_forge_init (&forge, &mapper);
    chunk = map (LV2_ATOM__Chunk);
    const auto audio = world.uri (LV2_CORE__AudioPort);
    const auto atom = world.uri (LV2_ATOM__AtomPort);
    const auto control = world.uri (LV2_CORE__ControlPort);
    const auto inputPort = world.uri (LV2_CORE__InputPort);
    const auto portCount = lilv_plugin_get_num_ports (plugin);
    // Sized once, before any port is connected: ports keep the address of their element, and a
    // later resize could move them all. Indexing is by port number, so audio and atom ports simply
    // leave their slots unused.
    controls.resize (portCount, 0.0f);
    for (uint32_t index = 0; index < portCount; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const bool isInput = lilv_port_is_a (plugin, port, inputPort.get());
        if (lilv_port_is_a (plugin, port, audio.get()))
        {
            auto& channels = isInput ? inputs : outputs;
            if (channels.size() < 2)
            {
                // Growing the outer vector moves the inner ones but not their samples, so the
                // address connected for the first channel stays good when the second is added.
                channels.emplace_back (static_cast<size_t> (maxBlock), 0.0f);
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
    // Gives the atom input a valid empty sequence, so that the first block can run even if no
    // property was set.
    writeEvents();
    lilv_instance_activate (instance);
}

Lv2Instance::~Lv2Instance()
{
    if (instance == nullptr)
        return;
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

// Also false after a null plug-in or a failed instantiation, as both leave the instance null.
bool Lv2Instance::ready() const noexcept
{
    return instance != nullptr && inputs.size() == 2 && outputs.size() == 2;
}

bool Lv2Instance::setControl (const char* symbol, float value)
{
    const auto* port = lilv_plugin_get_port_by_symbol (plugin, world.string (symbol).get());
    if (port == nullptr)
        return false;
    controls[lilv_port_get_index (plugin, port)] = value;
    return true;
}

const LilvPort* Lv2Instance::designatedPort (const char* portClass, const char* designation) const
{
    return lilv_plugin_get_port_by_designation (plugin, world.uri (portClass).get(),
                                                world.uri (designation).get());
}

bool Lv2Instance::setDesignatedControl (const char* designation, float value)
{
    const auto* port = designatedPort (LV2_CORE__InputPort, designation);
    if (port == nullptr)
        return false;
    controls[lilv_port_get_index (plugin, port)] = value;
    return true;
}

float Lv2Instance::designatedOutput (const char* designation) const
{
    const auto* port = designatedPort (LV2_CORE__OutputPort, designation);
    return port == nullptr ? -1.0f : controls[lilv_port_get_index (plugin, port)];
}

// Rewrites the whole sequence from the pending list, so several calls before one block all reach
// the plug-in, in call order.
void Lv2Instance::setProperty (const LilvNode* property, float value)
{
    pending.push_back ({ map (lilv_node_as_uri (property)), value });
    writeEvents();
}

void Lv2Instance::run (int n)
{
    // The output port's atom says how much room the plug-in may write.
    auto* answer = reinterpret_cast<LV2_Atom*> (eventsOut.data());
    // Set before every block because the plug-in overwrites this header with its answer. The size
    // excludes the header itself: 8192 - 8 = 8184 bytes.
    answer->size = static_cast<uint32_t> (eventsOut.size() - sizeof (LV2_Atom));
    answer->type = chunk;
    lilv_instance_run (instance, static_cast<uint32_t> (n));
    // Messages go with one block; the next ones get an empty sequence.
    if (!pending.empty())
    {
        pending.clear();
        writeEvents();
    }
}

LV2_URID Lv2Instance::map (const char* uri)
{
    // Numbers start at 1, as 0 is reserved for "no URID". A known URI keeps its number: after two
    // different URIs the next new one gets 3, while repeating the first still gives 1.
    const auto [entry, added] = urids.try_emplace (uri, static_cast<LV2_URID> (urids.size() + 1));
    return entry->second;
}

const char* Lv2Instance::unmap (LV2_URID urid) const
{
    for (const auto& [uri, id] : urids)
        if (id == urid)
            return uri.c_str();
    return nullptr;
}

const LV2_State_Interface* Lv2Instance::stateInterface() const
{
    return instance == nullptr ? nullptr
                               : static_cast<const LV2_State_Interface*> (
                                     lilv_instance_get_extension_data (instance, LV2_STATE__interface));
}

Lv2SavedState Lv2Instance::save()
{
    struct Saving
    {
        Lv2Instance& host;
        Lv2SavedState state;
    } saving{ *this, {} };
    // State callbacks are C functions too, so the instance and the result travel in the handle.
    // The bytes are copied because the plug-in's value need only last for the call.
    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                           uint32_t type, uint32_t) -> LV2_State_Status
    {
        auto& into = *static_cast<Saving*> (handle);
        const auto* keyUri = into.host.unmap (key);
        const auto* typeUri = into.host.unmap (type);
        if (keyUri == nullptr || typeUri == nullptr)
            return LV2_STATE_ERR_BAD_TYPE;
        const auto* bytes = static_cast<const uint8_t*> (value);
        into.state.properties[keyUri] = { typeUri, { bytes, bytes + size } };
        return LV2_STATE_SUCCESS;
    };
    if (const auto* state = stateInterface())
        state->save (lilv_instance_get_handle (instance), store, &saving, LV2_STATE_IS_POD, nullptr);
    return saving.state;
}

bool Lv2Instance::restore (const Lv2SavedState& saved)
{
    struct Restoring
    {
        Lv2Instance& host;
        const Lv2SavedState& state;
    } restoring{ *this, saved };
    // The numbers of the saving instance mean nothing here: the key is turned into its URI for the
    // lookup, and the stored type URI is mapped to this instance's own number.
    const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                              uint32_t* flags) -> const void*
    {
        auto& from = *static_cast<Restoring*> (handle);
        const auto* keyUri = from.host.unmap (key);
        const auto found =
            keyUri == nullptr ? from.state.properties.end() : from.state.properties.find (keyUri);
        if (found == from.state.properties.end())
            return nullptr;
        *size = found->second.bytes.size();
        *type = from.host.map (found->second.type.c_str());
        *flags = LV2_STATE_IS_POD;
        // Points into the caller's saved state, which stays unchanged during the restore call.
        return found->second.bytes.data();
    };
    const auto* state = stateInterface();
    return state != nullptr && state->restore (lilv_instance_get_handle (instance), retrieve, &restoring, 0,
                                               nullptr) == LV2_STATE_SUCCESS;
}

void Lv2Instance::writeEvents()
{
    // Starts again at the front of the buffer, replacing the previous block's messages.
    lv2_atom_forge_set_buffer (&forge, eventsIn.data(), eventsIn.size());
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    for (const auto& change : pending)
    {
        // Each event begins with its time; frame 0 applies the change at the start of the block.
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, change.property);
        lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, change.value);
        // Closes this object before the next event, which would otherwise be counted as part of
        // it.
        lv2_atom_forge_pop (&forge, &object);
    }
    lv2_atom_forge_pop (&forge, &sequence);
}

} // namespace tolvo::testsupport
