#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace fam
{

// Everything our files and host blobs hold is shallow. The framework's parser
// recurses once per level and overflows the stack on deeply nested input, so
// deeper text is refused.
inline constexpr int maxXmlNesting = 64;

// Number of bytes of well-formed UTF-8 before the first NUL (or the end), or
// nothing when a sequence before that point is malformed: overlong forms,
// surrogates, code points above U+10FFFF, stray or missing continuation bytes.
std::optional<std::size_t> validUtf8Length (const unsigned char* bytes, std::size_t size) noexcept;

// Whether text is a plain XML document the framework's parser reads safely:
// an optional declaration, comments and processing instructions, then one
// element tree with quoted attributes, predefined or numeric character
// references only, no processing instruction inside it, no document type
// declaration, at most maxXmlNesting deep.
// What follows the root element is ignored, as the framework's parser does.
bool isPlainXml (std::string_view text) noexcept;

// The framework's XML parser reads past its buffer on malformed UTF-8 and on
// some unterminated character references, so every outside text is checked
// with the two functions above before the parser sees it. The text ends at
// the first NUL, as the framework's own reader would end it. Null when the
// text is refused or does not parse.
std::unique_ptr<juce::XmlElement> parseXmlText (const char* text, std::size_t size);

// The document element of a file of at most maxBytes, read through
// parseXmlText. A leading UTF-8 byte-order mark, as some text editors add, is
// skipped. Null for a missing file, a folder, a larger file or refused text.
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file, std::size_t maxBytes);

// Writes the document in the framework's default text format to a hidden
// temporary file next to the target and renames it over the target only when
// every byte is on disk, so a failed write never damages an existing file.
// The parent folder must exist.
bool writeXmlFile (const juce::XmlElement& xml, const juce::File& target);

} // namespace fam
