#include "tools/render/UnreadableFiles.h"

#include <cstdint>
#include <cstring>

namespace tolvo::render
{
namespace
{
// Headers sit at the start; a WAV file's format chunk follows at most a few
// metadata chunks.
constexpr size_t headerBytes = 1 << 16;

const juce::String cure = "; convert it to WAV, AIFF or FLAC with 16-, 24- or 32-bit samples";
const juce::String generic = "is not a WAV, AIFF, FLAC or Ogg Vorbis file that can be read";

std::uint32_t littleEndian (const unsigned char* bytes, int size)
{
    std::uint32_t value = 0;
    for (int i = size; --i >= 0;)
        value = value << 8 | bytes[i];
    return value;
}

std::uint32_t bigEndian (const unsigned char* bytes, int size)
{
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | bytes[i];
    return value;
}

bool startsWith (const juce::MemoryBlock& data, size_t at, const char* text)
{
    const auto length = std::strlen (text);
    return data.getSize() >= at + length && std::memcmp (data.begin() + at, text, length) == 0;
}

// The encodings a WAV format tag names, where one is worth naming.
juce::String wavEncoding (std::uint32_t tag, std::uint32_t bits)
{
    switch (tag)
    {
        case 0x0001:
            return juce::String (bits) + "-bit integer samples";
        case 0x0003:
            return juce::String (bits) + "-bit floating-point samples";
        case 0x0002:
            return "Microsoft ADPCM samples";
        case 0x0006:
            return "A-law samples";
        case 0x0007:
            return juce::String (juce::CharPointer_UTF8 ("\xc2\xb5")) + "-law samples";
        case 0x0011:
            return "IMA ADPCM samples";
        case 0x0031:
            return "GSM 6.10 samples";
        case 0x0050:
        case 0x0055:
            return "MPEG audio (MP2 or MP3) in it";
        default:
            return "samples in encoding 0x" +
                   juce::String::toHexString (static_cast<int> (tag)).paddedLeft ('0', 4);
    }
}

juce::String describeWav (const juce::MemoryBlock& data, bool bigEndianFile)
{
    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    const auto word = [&] (size_t at, int size)
    { return bigEndianFile ? bigEndian (bytes + at, size) : littleEndian (bytes + at, size); };
    for (size_t at = 12; at + 8 <= data.getSize();)
    {
        const auto size = word (at + 4, 4);
        if (startsWith (data, at, "fmt ") && at + 8 + 16 <= data.getSize())
        {
            auto tag = word (at + 8, 2);
            const auto bits = word (at + 8 + 14, 2);
            // WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID.
            if (tag == 0xfffe && size >= 40 && at + 8 + 26 <= data.getSize())
                tag = word (at + 8 + 24, 2);
            return "is a " + juce::String (bigEndianFile ? "big-endian WAV (RIFX)" : "WAV") + " file with " +
                   wavEncoding (tag, bits) + ", which is not read" + cure;
        }
        at += 8 + size + (size & 1);
    }
    return generic;
}

juce::String describeAiffC (const juce::MemoryBlock& data)
{
    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    for (size_t at = 12; at + 8 <= data.getSize();)
    {
        const auto size = bigEndian (bytes + at + 4, 4);
        // COMM: channels (2), frames (4), bits (2), rate (10), then the
        // compression type and its name.
        if (startsWith (data, at, "COMM") && at + 8 + 22 <= data.getSize())
        {
            const auto type = juce::String (reinterpret_cast<const char*> (bytes + at + 8 + 18), 4);
            const auto lower = type.toLowerCase();
            const juce::String name = lower == "ulaw" ? juce::String (juce::CharPointer_UTF8 ("\xc2\xb5-law"))
                                      : lower == "alaw" ? juce::String ("A-law")
                                      : lower == "ima4" ? juce::String ("IMA ADPCM")
                                      : lower == "fl64" ? juce::String ("64-bit floating-point")
                                                        : "\"" + type.trim() + "\"";
            return "is an AIFF-C file with " + name + " samples, which are not read" + cure;
        }
        at += 8 + size + (size & 1);
    }
    return generic;
}
} // namespace

juce::String whyNotReadable (const juce::File& file)
{
    juce::MemoryBlock data;
    {
        juce::FileInputStream stream (file);
        if (!stream.openedOk())
            return "cannot be opened for reading";
        stream.readIntoMemoryBlock (data, static_cast<ssize_t> (headerBytes));
    }

    static const unsigned char wave64[16] = { 'r',  'i',  'f',  'f',  0x2e, 0x91, 0xcf, 0x11,
                                              0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
    if (data.getSize() >= 16 && std::memcmp (data.getData(), wave64, 16) == 0)
        return "is a Sony Wave64 (W64) file, which is not read; convert it to WAV (RF64 for files past 4 GB)";
    if ((startsWith (data, 0, "RIFF") || startsWith (data, 0, "RF64")) && startsWith (data, 8, "WAVE"))
        return describeWav (data, false);
    if (startsWith (data, 0, "RIFX") && startsWith (data, 8, "WAVE"))
        return describeWav (data, true);
    if (startsWith (data, 0, "FORM") && startsWith (data, 8, "AIFC"))
        return describeAiffC (data);
    if (startsWith (data, 0, "OggS") && startsWith (data, 28, "OpusHead"))
        return "is an Ogg Opus file, which is not read; convert it to WAV or FLAC";
    if (startsWith (data, 0, "caff"))
        return "is a Core Audio (CAF) file, which is not read; convert it to WAV, AIFF or FLAC";
    if (startsWith (data, 0, "ID3") || (data.getSize() >= 2 && static_cast<unsigned char> (data[0]) == 0xff &&
                                        (static_cast<unsigned char> (data[1]) & 0xe0) == 0xe0))
        return "is an MP3 file, which is not read; decode it to WAV or FLAC first";
    return generic;
}

} // namespace tolvo::render
