/*
 * Loads a VST3 module with dlopen and takes its objects through a host's calls one by one,
 * returning a failure as text and an empty string on success. `open` leaves the factory, the
 * component and the controller's class id in members, and `openController` builds on them without
 * checking, so it needs an `open` that succeeded. Pointers are stored as soon as they are
 * obtained, so `close` can release what a failed step left behind. Closing runs in reverse: the
 * controller goes before the component it is connected to.
 */
#include "tests/hosting/RawVst3Plugin.h"

#include <cstring>
#include <dlfcn.h>
#include <utility>

namespace tolvo::testhost
{

using namespace Steinberg;

namespace
{
using ModuleEntry = bool (*) (void*);
using GetFactory = IPluginFactory* (*) ();
} // namespace

tresult PLUGIN_API HostApplication::queryInterface (const TUID iid, void** object)
{
    if (std::memcmp (iid, FUnknown_iid, sizeof (TUID)) == 0 ||
        std::memcmp (iid, Vst::IHostApplication_iid, sizeof (TUID)) == 0)
    {
        *object = static_cast<Vst::IHostApplication*> (this);
        // No reference is added: `addRef` and `release` count nothing, so the object must outlive
        // the plug-in objects that hold it.
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostApplication::getName (Vst::String128 text)
{
    size_t i = 0;
    // Stops at index 127 at the latest, which leaves room for the terminator in the 128 units.
    for (; name[i] != 0 && i + 1 < 128; ++i)
        text[i] = static_cast<Vst::TChar> (name[i]);
    text[i] = 0;
    return kResultOk;
}

std::string fromString128 (const Vst::String128 text)
{
    std::string plain;
    // The bound covers a title that fills all 128 units without a terminator. Each UTF-16 unit is
    // cut to one char, so just ASCII text comes through unchanged.
    for (int i = 0; i < 128 && text[i] != 0; ++i)
        plain += static_cast<char> (text[i]);
    return plain;
}

std::string RawVst3Plugin::open (const char* library, FUnknown* hostContext)
{
    // `close` keeps `module`, so opening again skips the load and the entry call and goes straight
    // to the factory.
    if (module == nullptr)
    {
        module = ::dlopen (library, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return ::dlerror();
        const auto entry = reinterpret_cast<ModuleEntry> (::dlsym (module, "ModuleEntry"));
        if (entry == nullptr || !entry (module))
            return "the module has no ModuleEntry, or it failed";
    }
    const auto getFactory = reinterpret_cast<GetFactory> (::dlsym (module, "GetPluginFactory"));
    factory = getFactory != nullptr ? getFactory() : nullptr;
    if (factory == nullptr)
        return "the module gives no plug-in factory";

    TUID componentClass{};
    bool found = false;
    // The loop does not stop at a match: with several audio effects, the last one listed is made.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info{};
        if (factory->getClassInfo (i, &info) == kResultOk &&
            std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (componentClass, info.cid, sizeof (TUID));
            found = true;
        }
    }
    if (!found)
        return "the factory lists no audio effect";

    void* made = nullptr;
    if (factory->createInstance (componentClass, Vst::IComponent_iid, &made) != kResultOk || made == nullptr)
        return "the factory makes no component";
    component = static_cast<Vst::IComponent*> (made);
    if (component->initialize (hostContext) != kResultOk)
        return "the component does not initialise";
    if (component->getControllerClassId (controllerClass) != kResultOk)
        return "the component names no controller";
    processor = queried<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
    componentPoint = queried<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
    if (processor == nullptr || componentPoint == nullptr)
        return "the component is no audio processor or has no connection point";
    return {};
}

std::string RawVst3Plugin::openController (FUnknown* hostContext)
{
    void* made = nullptr;
    if (factory->createInstance (controllerClass, Vst::IEditController_iid, &made) != kResultOk ||
        made == nullptr)
        return "the factory makes no controller";
    controller = static_cast<Vst::IEditController*> (made);
    if (controller->initialize (hostContext) != kResultOk)
        return "the controller does not initialise";
    controllerPoint = queried<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
    if (controllerPoint == nullptr)
        return "the controller has no connection point";
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    // Ids of an earlier controller must not linger. Of two parameters with the same title, the
    // later one keeps the entry.
    parameterIds.clear();
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info{};
        controller->getParameterInfo (i, info);
        parameterIds[fromString128 (info.title)] = info.id;
    }
    return {};
}

void RawVst3Plugin::closeController()
{
    // Both points drop each other while both still exist. `std::exchange` nulls the member before
    // the release, so a second call finds nothing to do.
    if (controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        std::exchange (controllerPoint, nullptr)->release();
    }
    if (controller != nullptr)
    {
        controller->terminate();
        std::exchange (controller, nullptr)->release();
    }
}

void RawVst3Plugin::close()
{
    closeController();
    if (componentPoint != nullptr)
        std::exchange (componentPoint, nullptr)->release();
    if (processor != nullptr)
        std::exchange (processor, nullptr)->release();
    if (component != nullptr)
    {
        component->terminate();
        std::exchange (component, nullptr)->release();
    }
    if (factory != nullptr)
        std::exchange (factory, nullptr)->release();
}

} // namespace tolvo::testhost
