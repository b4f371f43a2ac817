#pragma once

// A VST3 module driven through the plain VST3 interfaces, with no framework
// hosting in between: the module loaded and entered, its factory asked for the
// audio effect, the component initialised with the host's context, and the
// edit controller made and connected to it as hosts connect them. Tests that
// need to see exactly what a host's call into the module does start here.
// Only the SDK's interface headers are needed, so binaries without the
// framework can use it.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <map>
#include <string>

namespace tolvo::testhost
{

// `object`'s `Interface`, or null when it offers none. The caller releases it.
template <typename Interface>
Interface* queried (Steinberg::FUnknown* object, const Steinberg::TUID iid)
{
    void* found = nullptr;
    if (object == nullptr || object->queryInterface (iid, &found) != Steinberg::kResultOk)
        return nullptr;
    return static_cast<Interface*> (found);
}

std::string fromString128 (const Steinberg::Vst::String128 text);

// The host context a plain VST3 host offers: the host application and
// nothing else. A host that offers more derives from it and answers its own
// interfaces before handing the query on.
class HostApplication : public Steinberg::Vst::IHostApplication
{
public:
    explicit HostApplication (const char16_t* hostName) : name (hostName) {}
    virtual ~HostApplication() = default;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 text) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNotImplemented;
    }

private:
    const char16_t* name;
};

class RawVst3Plugin
{
public:
    RawVst3Plugin() = default;
    RawVst3Plugin (const RawVst3Plugin&) = delete;
    RawVst3Plugin& operator= (const RawVst3Plugin&) = delete;
    ~RawVst3Plugin() { close(); }

    // Loads the module (the library inside the bundle) and makes one
    // component, initialised with `hostContext`. Returns what failed, or an
    // empty string.
    std::string open (const char* library, Steinberg::FUnknown* hostContext);

    // Makes the component's edit controller, initialised with `hostContext`
    // and connected to the component both ways, and reads its parameters.
    std::string openController (Steinberg::FUnknown* hostContext);
    void closeController();

    // Closes the controller and the component. The module stays loaded: the
    // framework inside it keeps threads and singletons until the process ends.
    void close();

    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    Steinberg::TUID controllerClass{};
    // The controller's parameters by title, as a host lists them.
    std::map<std::string, Steinberg::Vst::ParamID> parameterIds;

private:
    void* module = nullptr;
};

} // namespace tolvo::testhost
