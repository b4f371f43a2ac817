#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <memory>

namespace tolvo
{

// Names in the state tree shared by the host state, preset files and the A/B
// slots.
namespace stateKeys
{
inline constexpr const char* stateVersion = "stateVersion";
inline constexpr const char* presetName = "presetName";
inline constexpr const char* advanced = "advanced";
inline constexpr const char* uiW = "uiW";
inline constexpr const char* uiH = "uiH";
inline constexpr const char* uiScale = "uiScale";
inline constexpr const char* param = "PARAM";
inline constexpr const char* id = "id";
inline constexpr const char* value = "value";
} // namespace stateKeys

// Preset files are a few kilobytes; anything past this is not one of ours.
inline constexpr std::size_t maxPresetFileBytes = 1 << 20;

// The root element of the text, read through fam::parseXmlText (checked
// before the framework's parser sees it), when it is a "STATE" element (letter
// case ignored); otherwise null.
std::unique_ptr<juce::XmlElement> parseStateXml (const char* text, std::size_t size);

// The XML of a host blob laid out by AudioProcessor::copyXmlToBinary: accepted
// when size > 8, the magic matches and the length field, read as a signed
// 32-bit value, is positive; the text is the smaller of the length and the
// bytes present.
std::unique_ptr<juce::XmlElement> stateXmlFromBlob (const void* data, int size);

// The XML of a preset file; files larger than maxPresetFileBytes are refused.
// A leading UTF-8 byte-order mark, as some text editors add, is skipped.
std::unique_ptr<juce::XmlElement> stateXmlFromFile (const juce::File& file);

// The state tree of a parsed "STATE" element, typed "STATE" whatever the letter
// case of the tag, laid out so that every parameter binds to a "PARAM" child of
// its own ID: the first such child counts and later duplicates are dropped,
// other children (foreign types, unknown IDs) are carried along, and a missing
// parameter gets an empty "PARAM" child, which means its default.
juce::ValueTree stateTreeFromXml (const juce::XmlElement& root);

// The first "PARAM" child of tree with the given ID, or an invalid tree.
juce::ValueTree findParameterChild (const juce::ValueTree& tree, const juce::String& id);

// Writes pending parameter values into the live tree now (the value-tree state
// otherwise does it on its timer), so that they are recorded in the undo
// transaction they belong to.
void flushParameterValues (juce::AudioProcessorValueTreeState& state);

} // namespace tolvo
