#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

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

// Our trees are two levels deep. The framework's parser recurses once per level
// and overflows the stack on deeply nested input, so deeper text is refused.
inline constexpr int maxXmlNesting = 64;

// Number of bytes of well-formed UTF-8 before the first NUL (or the end), or
// nothing when a sequence before that point is malformed: overlong forms,
// surrogates, code points above U+10FFFF, stray or missing continuation bytes.
std::optional<std::size_t> validUtf8Length (const unsigned char* bytes, std::size_t size) noexcept;

// Whether text is a plain XML document the framework's parser reads safely:
// an optional declaration, comments and processing instructions, then one
// element tree with quoted attributes, predefined or numeric character
// references only, no document type declaration, at most maxXmlNesting deep.
// What follows the root element is ignored, as the framework's parser does.
bool isPlainXml (std::string_view text) noexcept;

// The framework's XML parser reads past its buffer on malformed UTF-8 and on
// some unterminated character references, so the bytes are checked first. The
// text ends at the first NUL, as the framework's own reader would end it. The
// result is the root element when it is a "STATE" element (letter case ignored),
// otherwise null.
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
