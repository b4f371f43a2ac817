#include "fam/XmlFiles.h"

#include <cstring>

namespace fam
{
namespace
{
bool isXmlSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The ASCII part of the framework's identifier characters; names outside ASCII
// are refused rather than second-guessed.
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

int digitValue (char c, bool hex) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Walks the text once with an explicit depth count. Everything it accepts is
// read by the framework's parser token for token the same way, so the depth it
// counts is the parser's recursion depth.
class PlainXmlScanner
{
public:
    explicit PlainXmlScanner (std::string_view textToScan) noexcept : text (textToScan) {}

    bool scan() noexcept
    {
        int depth = 0;

        while (pos < text.size())
        {
            const char c = text[pos];

            if (c != '<')
            {
                if (depth == 0)
                {
                    if (!isXmlSpace (c))
                        return false;
                    ++pos;
                }
                else if (c == '&')
                {
                    if (!reference())
                        return false;
                }
                else
                {
                    ++pos;
                }
                continue;
            }

            if (startsWith ("<!--"))
            {
                if (!skipPast (4, "-->"))
                    return false;
                continue;
            }

            // Inside an element, the framework's parser skips a processing
            // instruction as white space, meets the text after it, rolls back
            // to before the instruction and starts again, for ever. Only the
            // prolog may hold one; we never write any.
            if (startsWith ("<?"))
            {
                if (depth > 0 || !skipPast (2, "?>"))
                    return false;
                continue;
            }

            if (startsWith ("<![CDATA["))
            {
                if (depth == 0 || !skipPast (9, "]]>"))
                    return false;
                continue;
            }

            if (startsWith ("</"))
            {
                pos += 2;
                if (depth == 0 || !name())
                    return false;
                skipSpace();
                if (peek() != '>')
                    return false;
                ++pos;
                if (--depth == 0)
                    return true;
                continue;
            }

            ++pos;
            if (!name())
                return false;

            bool selfClosing = false;
            if (!attributes (selfClosing))
                return false;

            if (selfClosing)
            {
                if (depth == 0)
                    return true;
            }
            else if (++depth > maxXmlNesting)
            {
                return false;
            }
        }

        // The root element never closed.
        return false;
    }

private:
    char peek() const noexcept { return pos < text.size() ? text[pos] : '\0'; }

    bool startsWith (std::string_view prefix) const noexcept
    {
        return text.size() - pos >= prefix.size() && text.compare (pos, prefix.size(), prefix) == 0;
    }

    bool skipPast (std::size_t openerLength, std::string_view closer) noexcept
    {
        const auto end = text.find (closer, pos + openerLength);
        if (end == std::string_view::npos)
            return false;
        pos = end + closer.size();
        return true;
    }

    bool skipSpace() noexcept
    {
        const auto start = pos;
        while (pos < text.size() && isXmlSpace (text[pos]))
            ++pos;
        return pos != start;
    }

    bool name() noexcept
    {
        const auto start = pos;
        while (pos < text.size() && isNameChar (text[pos]))
            ++pos;
        return pos != start;
    }

    // Attributes up to and including the end of the start tag.
    bool attributes (bool& selfClosing) noexcept
    {
        for (;;)
        {
            const bool spaced = skipSpace();

            if (startsWith ("/>"))
            {
                pos += 2;
                selfClosing = true;
                return true;
            }

            if (peek() == '>')
            {
                ++pos;
                return true;
            }

            if (!spaced || !name())
                return false;
            skipSpace();
            if (peek() != '=')
                return false;
            ++pos;
            skipSpace();

            const char quote = peek();
            if (quote != '"' && quote != '\'')
                return false;
            ++pos;

            while (peek() != quote)
            {
                const char c = peek();
                if (c == '\0' || c == '<')
                    return false;
                if (c == '&')
                {
                    if (!reference())
                        return false;
                }
                else
                {
                    ++pos;
                }
            }
            ++pos;
        }
    }

    // A predefined entity or a numeric character reference naming a real
    // character. The parser reads one past the end of its text when a hex
    // reference runs into the end, so every reference must be complete.
    bool reference() noexcept
    {
        ++pos;
        for (std::string_view named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (startsWith (named))
            {
                pos += named.size();
                return true;
            }
        }

        if (peek() != '#')
            return false;
        ++pos;

        const bool hex = peek() == 'x';
        if (hex)
            ++pos;

        juce::uint32 code = 0;
        int digits = 0;
        for (int digit = digitValue (peek(), hex); digit >= 0; digit = digitValue (peek(), hex))
        {
            // Seven digits hold every code point in either base.
            if (++digits > 7)
                return false;
            code = code * (hex ? 16u : 10u) + static_cast<juce::uint32> (digit);
            ++pos;
        }

        if (digits == 0 || peek() != ';')
            return false;
        ++pos;
        return code != 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }

    std::string_view text;
    std::size_t pos = 0;
};
} // namespace

std::optional<std::size_t> validUtf8Length (const unsigned char* bytes, std::size_t size) noexcept
{
    std::size_t i = 0;
    while (i < size)
    {
        const unsigned lead = bytes[i];
        if (lead == 0)
            return i;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The ranges of well-formed sequences: the second byte's range is
        // narrowed after E0 and F0 (overlongs), ED (surrogates) and F4 (beyond
        // U+10FFFF); C0, C1 and F5..FF never start one.
        std::size_t continuation = 0;
        unsigned secondLow = 0x80, secondHigh = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            continuation = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            continuation = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            continuation = 3;
        else
            return std::nullopt;

        if (lead == 0xe0)
            secondLow = 0xa0;
        else if (lead == 0xed)
            secondHigh = 0x9f;
        else if (lead == 0xf0)
            secondLow = 0x90;
        else if (lead == 0xf4)
            secondHigh = 0x8f;

        if (size - i <= continuation)
            return std::nullopt;
        if (bytes[i + 1] < secondLow || bytes[i + 1] > secondHigh)
            return std::nullopt;
        for (std::size_t k = 2; k <= continuation; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return std::nullopt;

        i += continuation + 1;
    }
    return size;
}

bool isPlainXml (std::string_view text) noexcept
{
    return PlainXmlScanner (text).scan();
}

std::unique_ptr<juce::XmlElement> parseXmlText (const char* text, std::size_t size)
{
    if (text == nullptr || size == 0)
        return {};

    const auto length = validUtf8Length (reinterpret_cast<const unsigned char*> (text), size);
    if (!length || !isPlainXml ({ text, *length }))
        return {};

    return juce::parseXML (
        juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + *length)));
}

std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file, std::size_t maxBytes)
{
    if (!file.existsAsFile() || file.getSize() > static_cast<juce::int64> (maxBytes))
        return {};

    juce::FileInputStream in (file);
    if (!in.openedOk())
        return {};

    // The file may have grown since its size was read.
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, static_cast<ssize_t> (maxBytes + 1));
    if (bytes.getSize() == 0 || bytes.getSize() > maxBytes)
        return {};

    const auto* text = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    constexpr char byteOrderMark[] = "\xef\xbb\xbf";
    if (size >= 3 && std::memcmp (text, byteOrderMark, 3) == 0)
    {
        text += 3;
        size -= 3;
    }
    return parseXmlText (text, size);
}

bool writeXmlFile (const juce::XmlElement& xml, const juce::File& target)
{
    juce::MemoryOutputStream text;
    xml.writeTo (text);

    const auto temporary = target.getSiblingFile (
        ".save-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".tmp");
    bool written = false;
    {
        juce::FileOutputStream out (temporary);
        if (out.openedOk())
        {
            written = out.write (text.getData(), text.getDataSize());
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    // The stream does not report a short write (a full disk) when it empties
    // its buffer, so the length on disk is checked as well.
    written = written && temporary.getSize() == static_cast<juce::int64> (text.getDataSize());

    if (written && temporary.replaceFileIn (target))
        return true;

    temporary.deleteFile();
    return false;
}

} // namespace fam
