#pragma once

// A minimal plug-in host: loads a built VST3 or LV2 plug-in through the
// framework's own hosting code, the way a DAW would, so tests and tools can
// check what a real host sees rather than what our classes say about
// themselves.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace tolvo::testhost
{

enum class PluginFormat
{
    vst3,
    lv2
};

const char* formatName (PluginFormat format) noexcept;

struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginInstance> instance; // null when loading failed
    juce::String error;                                  // why it failed, empty on success
};

// Loads the plug-in at `path` (a .vst3 bundle, or an LV2 bundle folder), gives
// it a stereo in, stereo out layout and prepares it for playback at the sample
// rate and maximum block size. Call on the message thread. The framework's LV2
// host also reads the user's and the system's LV2 folders first, so an
// installed bundle with the same URI would be loaded instead of `path`.
LoadedPlugin loadPlugin (PluginFormat format, const juce::File& path, double sampleRate, int blockSize);

// The URI of the plug-in an LV2 bundle declares in its manifest, or empty.
juce::String lv2PluginUri (const juce::File& bundle);

// The plug-in's own state (the XML a framework plug-in stores with
// copyXmlToBinary) inside what the host saves, or null. The framework's VST3
// host keeps the component's state in base64 in an XML wrapper; its LV2 host
// saves a Turtle document in which the framework's LV2 wrapper left the state
// as one base64 string. Call on the message thread.
std::unique_ptr<juce::XmlElement> pluginState (PluginFormat format, juce::AudioPluginInstance& instance);

// Lets the message thread deliver what plug-ins post to it (a VST3 plug-in
// announces a new latency that way) until `done` returns true or `timeoutMs`
// has passed. Returns what `done` last returned. Call on the message thread.
bool dispatchMessagesUntil (const std::function<bool()>& done, int timeoutMs);

// Runs `buffer` through `processor` in consecutive blocks of at most
// `blockSize` frames, in place, without MIDI.
void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize);

} // namespace tolvo::testhost
