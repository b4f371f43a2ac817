#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolvo
{

// How the processor hands its VST3 extensions to the plug-in wrapper. Newer
// framework versions ask the processor for them through a virtual function;
// the version in use instead casts the processor itself to the extensions. So
// the processor derives from this base, and every call the wrapper makes is
// forwarded to the object that function returns. Only the VST3 wrapper makes
// such calls, so LV2 and the Standalone never create that object. With a newer
// framework this file goes and the function overrides the framework's own.
class Vst3ExtensionsOffer : public juce::VST3ClientExtensions
{
public:
    // Created on the first call and kept until the processor is destroyed.
    virtual juce::VST3ClientExtensions* getVST3ClientExtensions() = 0;

    int32_t queryIEditController (const Steinberg::TUID iid, void** object) override
    {
        return getVST3ClientExtensions()->queryIEditController (iid, object);
    }

    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** object) override
    {
        return getVST3ClientExtensions()->queryIAudioProcessor (iid, object);
    }

    void setIComponentHandler (Steinberg::FUnknown* handler) override
    {
        getVST3ClientExtensions()->setIComponentHandler (handler);
    }

    void setIHostApplication (Steinberg::FUnknown* host) override
    {
        getVST3ClientExtensions()->setIHostApplication (host);
    }

    bool getPluginHasMainInput() const override
    {
        return const_cast<Vst3ExtensionsOffer*> (this)->getVST3ClientExtensions()->getPluginHasMainInput();
    }
};

} // namespace tolvo
