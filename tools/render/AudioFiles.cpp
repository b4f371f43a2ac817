/*
 * Opens input audio, chooses how the output is encoded and creates the matching writer. openInput
 * records the format, depth and float flag that chooseEncoding works from, and the encoding chosen
 * there is what createWriter takes. completeFloatWavHeader and readBackShape work on a file that
 * has already been written: one rearranges its header in place, the other reopens it to see what a
 * reader finds. The switches over FileFormat have to agree with each other, above all
 * writableBitDepths and hasBitDepth.
 */
#include "tools/render/AudioFiles.h"

#include "tools/render/FileMetadata.h"
#include "tools/render/FlacWriter.h"
#include "tools/render/UnreadableFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tolvo::render
{
namespace
{
// Index into OggVorbisAudioFormat::getQualityOptions(): Vorbis quality 0.8,
// about 256 kbit/s for stereo, transparent for listening to a render.
constexpr int oggQualityIndex = 8;

std::unique_ptr<juce::AudioFormat> makeFormat (FileFormat format)
{
    switch (format)
    {
        case FileFormat::wav:
            return std::make_unique<juce::WavAudioFormat>();
        case FileFormat::aiff:
            return std::make_unique<juce::AiffAudioFormat>();
        case FileFormat::flac:
            return std::make_unique<juce::FlacAudioFormat>();
        case FileFormat::oggVorbis:
            return std::make_unique<juce::OggVorbisAudioFormat>();
    }
    return {};
}

// Each reader names its format; the names are the framework's own.
std::optional<FileFormat> formatOfReader (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    // Comparing with a freshly made format object avoids a second list of names here. A reader of
    // any other registered format gives nullopt, which openInput turns into an error.
    for (const auto format : { FileFormat::wav, FileFormat::aiff, FileFormat::flac, FileFormat::oggVorbis })
        if (name == makeFormat (format)->getFormatName())
            return format;
    return std::nullopt;
}

// The framework's WAV and AIFF readers decode these depths only; any other
// would silently come out as silence.
bool readableDepth (FileFormat format, int bits, bool isFloat)
{
    switch (format)
    {
        case FileFormat::wav:
        case FileFormat::aiff:
            // Floating point passes at 32 bits only, so a 64-bit float WAV is refused while a
            // 32-bit integer one is accepted.
            return isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
        case FileFormat::flac:
            return bits >= 4 && bits <= 32;
        case FileFormat::oggVorbis:
            return true;
    }
    return false;
}
} // namespace

// Each word returned here is also accepted by formatFromCommandName, so the two convert back and
// forth. A new format needs an entry in both.
juce::String commandName (FileFormat format)
{
    switch (format)
    {
        case FileFormat::wav:
            return "wav";
        case FileFormat::aiff:
            return "aiff";
        case FileFormat::flac:
            return "flac";
        case FileFormat::oggVorbis:
            return "ogg";
    }
    return {};
}

juce::String displayName (FileFormat format)
{
    switch (format)
    {
        case FileFormat::wav:
            return "WAV";
        case FileFormat::aiff:
            return "AIFF";
        case FileFormat::flac:
            return "FLAC";
        case FileFormat::oggVorbis:
            return "Ogg Vorbis";
    }
    return {};
}

std::optional<FileFormat> formatFromCommandName (const juce::String& name)
{
    // Spaces around the name and its case do not matter: " WAV " is read as wav.
    const auto lower = name.trim().toLowerCase();
    if (lower == "wav" || lower == "wave")
        return FileFormat::wav;
    if (lower == "aiff" || lower == "aif")
        return FileFormat::aiff;
    if (lower == "flac")
        return FileFormat::flac;
    if (lower == "ogg" || lower == "vorbis")
        return FileFormat::oggVorbis;
    return std::nullopt;
}

juce::String standardExtension (FileFormat format)
{
    switch (format)
    {
        case FileFormat::wav:
            return ".wav";
        case FileFormat::aiff:
            return ".aiff";
        case FileFormat::flac:
            return ".flac";
        case FileFormat::oggVorbis:
            return ".ogg";
    }
    return {};
}

// The depths must stay in ascending order, because chooseEncoding takes the first one that is deep
// enough and falls back on the last as the deepest.
std::vector<int> writableBitDepths (FileFormat format)
{
    switch (format)
    {
        case FileFormat::wav:
            return { 8, 16, 24, 32 };
        case FileFormat::aiff:
            return { 8, 16, 24 };
        case FileFormat::flac:
            return { 16, 24 };
        case FileFormat::oggVorbis:
            return {};
    }
    return {};
}

// A format that answers true here needs a non-empty list in writableBitDepths, since
// chooseEncoding may read the last entry of that list.
bool hasBitDepth (FileFormat format)
{
    return format != FileFormat::oggVorbis;
}

// Returns either a reader with an empty error or an error with no reader, so callers can test
// either one. The messages composed here leave out the file name.
InputAudio openInput (const juce::File& file)
{
    InputAudio input;
    // Tested first because a folder also fails existsAsFile and would otherwise be reported as
    // missing.
    if (file.isDirectory())
    {
        input.error = "is a folder, not an audio file";
        return input;
    }
    if (!file.existsAsFile())
    {
        input.error = "no such file";
        return input;
    }

    auto fileStream = file.createInputStream();
    if (fileStream == nullptr)
    {
        input.error = "cannot be opened for reading";
        return input;
    }
    // Readers ask for one block at a time; a large buffer saves a system call
    // per block.
    auto buffered = std::make_unique<juce::BufferedInputStream> (fileStream.release(), 1 << 18, true);
    auto stream = std::make_unique<ShortReadWatch> (std::move (buffered));
    // The stream is about to move into the reader, which then owns it. This pointer is good only
    // as long as the reader lives.
    auto* const watch = stream.get();

    // Each format recognises its own files by their content, so a file is read
    // for what it is whatever its extension says.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    input.reader.reset (formats.createReaderFor (std::move (stream)));
    if (input.reader == nullptr)
    {
        input.error = whyNotReadable (file);
        return input;
    }

    const auto format = formatOfReader (*input.reader);
    if (!format.has_value())
    {
        input.error = "is a " + input.reader->getFormatName() + ", which is not rendered";
        input.reader.reset();
        return input;
    }
    input.format = *format;
    // The watch is armed only after the header has been parsed, so short reads while the format
    // was being detected do not count. WAV and AIFF frames have a fixed size in bytes, which is
    // what wholeFramesPresent divides by.
    if (input.format == FileFormat::wav || input.format == FileFormat::aiff)
    {
        watch->arm();
        input.watch = watch;
    }
    if (input.format == FileFormat::flac)
        input.flacComments = readFlacComments (file);
    input.isFloat = input.reader->usesFloatingPointData;
    // 0 stands for no bit depth, matching hasBitDepth for Vorbis.
    input.bits = *format == FileFormat::oggVorbis ? 0 : static_cast<int> (input.reader->bitsPerSample);

    const auto channels = static_cast<int> (input.reader->numChannels);
    const double rate = input.reader->sampleRate;
    // Only the first check that fails sets the message. The rate test is a negated range, so a NaN
    // rate is refused as well.
    if (!readableDepth (input.format, input.bits, input.isFloat))
        input.error = "has " + juce::String (input.bits) + "-bit " +
                      (input.isFloat ? "floating-point " : "") + "samples, which cannot be decoded";
    else if (channels < 1 || channels > 2)
        input.error = "has " + juce::String (channels) + " channels; only mono and stereo files are rendered";
    else if (!(rate >= minimumSampleRate && rate <= maximumSampleRate))
        input.error = "has a sample rate of " + juce::String (rate) + " Hz; rates from " +
                      juce::String (minimumSampleRate) + " to " + juce::String (maximumSampleRate) +
                      " Hz are rendered";
    else if (input.reader->lengthInSamples < 0)
        input.error = "reports a negative length";

    if (input.error.isNotEmpty())
    {
        // Destroying the reader destroys the stream it owns, so the watch pointer has to be
        // cleared along with it.
        input.reader.reset();
        input.watch = nullptr;
    }
    return input;
}

ShortReadWatch::ShortReadWatch (std::unique_ptr<juce::InputStream> sourceStream)
    : source (std::move (sourceStream))
{
}

// Passes the read through and, once armed, notes where the audio data begins and how long the
// stream is. A negative firstRead means that no armed read has happened yet, so the position is
// taken only once, before the data moves it.
int ShortReadWatch::read (void* destination, int bytes)
{
    if (armed && firstRead < 0)
    {
        firstRead = source->getPosition();
        totalLength = source->getTotalLength();
    }
    const int got = source->read (destination, bytes);
    // Fewer bytes than requested means the stream ended before the reader expected it to. Later
    // full reads do not clear the flag.
    if (armed && got < bytes)
        shortRead = true;
    return got;
}

// Counts the complete frames that the stream holds from the first audio read on, or returns -1
// when that is not known. A stereo 24-bit frame takes 2 * 3 = 6 bytes, so 1000 bytes hold 166
// frames and the last 4 bytes are ignored.
juce::int64 InputAudio::wholeFramesPresent() const noexcept
{
    if (watch == nullptr || reader == nullptr || bits <= 0 || reader->numChannels <= 0)
        return -1;
    const auto bytes = watch->bytesFromFirstRead();
    const auto frameBytes = static_cast<juce::int64> (reader->numChannels) * (bits / 8);
    return bytes < 0 || frameBytes <= 0 ? -1 : bytes / frameBytes;
}

// An explicit depth is either met exactly or refused with an error. Without one, where 0 means no
// request, the input's depth is kept if the format offers it, and otherwise the nearest deeper one
// or the deepest is used. error is set only when nullopt is returned, while note tells of a change
// that does not stop the render.
std::optional<OutputEncoding> chooseEncoding (FileFormat inputFormat, int inputBits, bool inputIsFloat,
                                              std::optional<FileFormat> requestedFormat, int requestedBits,
                                              juce::String& error)
{
    OutputEncoding encoding;
    encoding.format = requestedFormat.value_or (inputFormat);
    const auto depths = writableBitDepths (encoding.format);

    if (requestedBits != 0)
    {
        if (!hasBitDepth (encoding.format))
        {
            error = displayName (encoding.format) + " has no bit depth; leave out --bits";
            return std::nullopt;
        }
        if (std::find (depths.begin(), depths.end(), requestedBits) == depths.end())
        {
            juce::StringArray offered;
            for (const int bits : depths)
                offered.add (juce::String (bits));
            error = displayName (encoding.format) + " is written with " + offered.joinIntoString (", ") +
                    " bits, not " + juce::String (requestedBits);
            return std::nullopt;
        }
        encoding.bits = requestedBits;
        return encoding;
    }

    // Vorbis output leaves bits at its default, and createWriter does not read it for that format.
    if (!hasBitDepth (encoding.format))
        return encoding;

    // Decoded Vorbis is floating point with no depth of its own; 24 bits hold
    // everything it carries.
    const bool inputHasDepth = hasBitDepth (inputFormat);
    const int wanted = !inputHasDepth ? 24 : inputIsFloat ? 32 : inputBits;
    // Vorbis input is left out even if its reader reports floating point, because its samples have
    // no stored depth to preserve.
    const bool floatWanted = inputHasDepth && inputIsFloat;

    // 32 bits in WAV is float; an integer 32-bit input is written as float,
    // which holds its 24 significant bits and more.
    if (std::find (depths.begin(), depths.end(), wanted) != depths.end())
    {
        encoding.bits = wanted;
        if (wanted == 32 && !floatWanted && inputHasDepth)
            encoding.note = "32-bit integer input is written as 32-bit float";
        return encoding;
    }

    // An 8-bit WAV going to FLAC gets 16 bits, the first depth that holds it. A 32-bit float WAV
    // going to FLAC finds none deep enough and gets 24. Both cases leave a note.
    const auto deeper =
        std::find_if (depths.begin(), depths.end(), [wanted] (int bits) { return bits >= wanted; });
    encoding.bits = deeper != depths.end() ? *deeper : depths.back();
    if (inputHasDepth)
        encoding.note = displayName (encoding.format) + " is written with " + juce::String (encoding.bits) +
                        " bits; the input has " + juce::String (inputBits) +
                        (inputIsFloat ? "-bit float" : "-bit");
    return encoding;
}

// For example, WAV with 32 bits and the float flag gives "WAV 32-bit float", while Vorbis gives
// its name alone.
juce::String describeEncoding (FileFormat format, int bits, bool isFloat)
{
    if (!hasBitDepth (format))
        return displayName (format);
    return displayName (format) + " " + juce::String (bits) + "-bit" + (isFloat ? " float" : "");
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (const OutputEncoding& encoding,
                                                       juce::OutputStream* stream, double sampleRate,
                                                       int channels, const juce::StringPairArray& metadata,
                                                       const juce::StringArray& flacComments)
{
    // FLAC has its own writer, which takes the comments as a list. The other formats get the
    // metadata pairs instead.
    if (encoding.format == FileFormat::flac)
        return createFlacWriter (stream, sampleRate, channels, encoding.bits, flacComments);
    const auto format = makeFormat (encoding.format);
    // The framework's call requires a depth even for Vorbis, whose encoding carries none.
    const int bits = hasBitDepth (encoding.format) ? encoding.bits : 32;
    const int quality = encoding.format == FileFormat::oggVorbis ? oggQualityIndex : 0;
    // The framework returns null when it cannot write with these parameters. On success the writer
    // owns the stream, and on failure the stream stays with the caller.
    return std::unique_ptr<juce::AudioFormatWriter> (format->createWriterFor (
        stream, sampleRate, static_cast<unsigned int> (channels), bits, metadata, quality));
}

namespace
{
std::uint32_t littleEndian32 (const unsigned char* bytes)
{
    return static_cast<std::uint32_t> (bytes[0]) | static_cast<std::uint32_t> (bytes[1]) << 8 |
           static_cast<std::uint32_t> (bytes[2]) << 16 | static_cast<std::uint32_t> (bytes[3]) << 24;
}

// Writes the lowest size bytes of value, least significant first, so the same helper serves 2-byte
// and 4-byte fields.
void putLittleEndian (unsigned char* bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char> (value >> (8 * i));
}
} // namespace

// Replaces the JUNK and fmt chunks with an 18-byte fmt chunk, a fact chunk holding the frame count
// and a smaller JUNK chunk. The new chunks fill the same 84 bytes, so the audio data stays where
// it is and the RIFF size remains valid. A file with any other layout is left unchanged and gives
// false.
bool completeFloatWavHeader (const juce::File& file)
{
    // RIFF header (12), JUNK chunk (8 + 52), fmt chunk (8 + 16): 96 bytes.
    constexpr int riffBytes = 12, junkBytes = 60, fmtBytes = 24;
    constexpr int headerBytes = riffBytes + junkBytes + fmtBytes;
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char header[headerBytes];
    bool done = false;
    // The read comes first, so the header bytes are compared only once all 96 have arrived. The
    // fmt data begins at byte 80, where format tag 3 means floating point.
    if (::pread (fd, header, headerBytes, 0) == headerBytes && std::memcmp (header, "RIFF", 4) == 0 &&
        std::memcmp (header + 8, "WAVE", 4) == 0 && std::memcmp (header + 12, "JUNK", 4) == 0 &&
        littleEndian32 (header + 16) == 52 && std::memcmp (header + 72, "fmt ", 4) == 0 &&
        littleEndian32 (header + 76) == 16 && header[80] == 3 && header[81] == 0)
    {
        // Bytes per frame, 12 bytes into the fmt data. Stereo 32-bit float gives 8.
        const auto blockAlign = static_cast<std::uint32_t> (header[92] | header[93] << 8);

        // The frame count from the data chunk's size.
        std::uint32_t frames = 0;
        bool found = false;
        // Walks the chunks after the header until it meets data, since others may lie in between.
        // If the file ends first, found stays false and nothing is written.
        for (juce::int64 position = headerBytes; !found;)
        {
            unsigned char chunk[8];
            if (::pread (fd, chunk, 8, position) != 8)
                break;
            const auto size = littleEndian32 (chunk + 4);
            if (std::memcmp (chunk, "data", 4) == 0)
            {
                // With 8 bytes per frame, a data size of 384000 gives 48000 frames. The test
                // avoids a division by zero.
                frames = blockAlign > 0 ? size / blockAlign : 0;
                found = true;
            }
            // Chunks are padded to an even length, which their size field leaves out: a size of 5
            // moves the position on by 14.
            position += 8 + size + (size & 1);
        }

        if (found)
        {
            // Starting from zeros means that the rest of the JUNK chunk needs no filling.
            unsigned char rewritten[junkBytes + fmtBytes] = {};
            unsigned char* p = rewritten;
            std::memcpy (p, "fmt ", 4);
            putLittleEndian (p + 4, 18, 4);
            std::memcpy (p + 8, header + 80, 16); // format tag 3 ... bits per sample
            putLittleEndian (p + 24, 0, 2);       // no further extension
            p += 26;
            std::memcpy (p, "fact", 4);
            putLittleEndian (p + 4, 4, 4);
            putLittleEndian (p + 8, frames, 4);
            p += 12;
            std::memcpy (p, "JUNK", 4);
            // 84 bytes less 26 for fmt, 12 for fact and 8 for this chunk's own header leave 38
            // bytes of padding.
            putLittleEndian (p + 4, static_cast<std::uint32_t> (junkBytes + fmtBytes - 26 - 12 - 8), 4);
            done = ::pwrite (fd, rewritten, sizeof (rewritten), riffBytes) ==
                   static_cast<ssize_t> (sizeof (rewritten));
        }
    }
    // close stands first so that it runs whether or not the rewrite succeeded, and an error it
    // reports counts as a failure too.
    return ::close (fd) == 0 && done;
}

// Reports the length, channels and rate that a reader finds in the finished file, for comparison
// with what was meant to be written. A file that no format recognises leaves the shape at its
// defaults.
WrittenShape readBackShape (const juce::File& file)
{
    WrittenShape shape;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (file.createInputStream()));
    if (reader != nullptr)
    {
        shape.frames = reader->lengthInSamples;
        shape.channels = static_cast<int> (reader->numChannels);
        shape.sampleRate = reader->sampleRate;
    }
    return shape;
}

} // namespace tolvo::render
