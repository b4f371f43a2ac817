/*
 * Loads a built plug-in through JUCE's hosting classes and gives tests the means to drive it.
 * Loading turns the bundle path into a plug-in description, creates an instance from it, sets a
 * stereo layout and prepares it; a step that fails ends the load with a message in the result
 * instead of an instance. A loaded instance can then be fed audio block by block, have its posted
 * messages delivered, and have its own state unpacked from what the host saves.
 */
#include "tests/hosting/TestHost.h"

#include <algorithm>
#include <regex>
#include <string>

namespace tolvo::testhost
{
namespace
{
std::unique_ptr<juce::AudioPluginFormat> makeFormat (PluginFormat format)
{
    if (format == PluginFormat::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

// A VST3 plug-in is identified by its bundle path. An LV2 plug-in is
// identified by its URI, and the framework only finds URIs of bundles that lie
// in a folder on its search path.
std::unique_ptr<juce::PluginDescription> describe (juce::AudioPluginFormat& format, PluginFormat kind,
                                                   const juce::File& path, juce::String& error)
{
    auto identifier = path.getFullPathName();
    if (kind == PluginFormat::lv2)
    {
        identifier = lv2PluginUri (path);
        if (identifier.isEmpty())
        {
            error = "no plug-in URI in " + path.getChildFile ("manifest.ttl").getFullPathName();
            return {};
        }
        // The path to search is the folder that holds the bundle, not the bundle itself: for
        // /a/b/X.lv2 it is /a/b. This must come before findAllTypesForFile, which is given only
        // the URI.
        format.searchPathsForPlugins (juce::FileSearchPath (path.getParentDirectory().getFullPathName()),
                                      false, false);
    }

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    if (found.isEmpty())
    {
        error = juce::String (formatName (kind)) + " host found no plug-in for " + identifier;
        return {};
    }
    // Only the first match is used. removeAndReturn takes it out of the array, which would
    // otherwise delete it on return.
    return std::unique_ptr<juce::PluginDescription> (found.removeAndReturn (0));
}
} // namespace

const char* formatName (PluginFormat format) noexcept
{
    return format == PluginFormat::vst3 ? "VST3" : "LV2";
}

LoadedPlugin loadPlugin (PluginFormat format, const juce::File& path, double sampleRate, int blockSize)
{
    LoadedPlugin result;
    if (!path.exists())
    {
        result.error = "no such plug-in: " + path.getFullPathName();
        return result;
    }

    // The instance keeps what it needs of the format (module handle, LV2
    // world), so the format may go when this returns.
    const auto pluginFormat = makeFormat (format);
    const auto description = describe (*pluginFormat, format, path, result.error);
    if (description == nullptr)
        return result;

    auto instance =
        pluginFormat->createInstanceFromDescription (*description, sampleRate, blockSize, result.error);
    if (instance == nullptr)
    {
        if (result.error.isEmpty())
            result.error = "the host could not create " + description->name;
        return result;
    }

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    if (!instance->setBusesLayout (stereo))
    {
        result.error = description->name + " refuses a stereo in, stereo out layout";
        return result;
    }

    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    // Handed over only once the layout is accepted and the instance prepared, so callers never get
    // a half-set-up plug-in.
    result.instance = std::move (instance);
    return result;
}

juce::String lv2PluginUri (const juce::File& bundle)
{
    // The framework writes the plug-in's subject first, followed by its type.
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString().toStdString();
    // Group 1 is the subject without its angle brackets. The word boundary keeps a longer type
    // name such as lv2:PluginBase from matching.
    static const std::regex subject (R"(<([^>\s]+)>\s+a\s+lv2:Plugin\b)");
    std::smatch match;
    if (!std::regex_search (manifest, match, subject))
        return {};
    return juce::String (match[1].str());
}

std::unique_ptr<juce::XmlElement> pluginState (PluginFormat format, juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);

    juce::MemoryBlock own;
    if (format == PluginFormat::vst3)
    {
        const auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostState.getData(),
                                                                     static_cast<int> (hostState.getSize()));
        const auto* component = wrapper != nullptr ? wrapper->getChildByName ("IComponent") : nullptr;
        if (component == nullptr || !own.fromBase64Encoding (component->getAllSubText()))
            return {};
    }
    else
    {
        const auto document = hostState.toString().toStdString();
        // The captured text is a byte count, a dot and the data, the form fromBase64Encoding
        // reads. The raw string needs its own delimiter because the pattern contains a parenthesis
        // followed by a quote.
        static const std::regex stateString (R"re(StateString>?\s+"([0-9]+\.[^"]*)")re");
        std::smatch match;
        if (!std::regex_search (document, match, stateString) || !own.fromBase64Encoding (match[1].str()))
            return {};
    }
    return juce::AudioProcessor::getXmlFromBinary (own.getData(), static_cast<int> (own.getSize()));
}

bool dispatchMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    auto* messages = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (!done())
    {
        // The condition is asked once more at the deadline, so a change delivered by the last
        // dispatch still counts.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return done();
        messages->runDispatchLoopUntil (5);
    }
    return true;
}

void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    const int frames = buffer.getNumSamples();
    for (int start = 0; start < frames; start += blockSize)
    {
        const int count = std::min (blockSize, frames - start);
        // The block refers to the caller's samples from start on, so the processor's output lands
        // in buffer without a copy. With 1000 frames and a block size of 512, the blocks are 512
        // and 488 frames. blockSize must be above zero, or start never advances.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        count);
        // Drops any MIDI the processor wrote, so it is not fed back as input to the next block.
        midi.clear();
        processor.processBlock (block, midi);
    }
}

} // namespace tolvo::testhost
