#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <vector>

namespace tolvo::render
{

enum class FileFormat
{
    wav,
    aiff,
    flac,
    oggVorbis
};

// The name used on the command line ("wav", "aiff", "flac", "ogg") and the one
// shown in reports ("WAV", "AIFF", "FLAC", "Ogg Vorbis").
juce::String commandName (FileFormat format);
juce::String displayName (FileFormat format);
std::optional<FileFormat> formatFromCommandName (const juce::String& name);
juce::String standardExtension (FileFormat format);

// Integer bit depths the format's writer offers; 32 in WAV is 32-bit float.
// Ogg Vorbis has no bit depth.
std::vector<int> writableBitDepths (FileFormat format);
bool hasBitDepth (FileFormat format);

// Sample rates a file may have to be rendered. The processor takes any
// positive rate; outside these bounds no audio file is meant to be played.
inline constexpr double minimumSampleRate = 8000.0;
inline constexpr double maximumSampleRate = 768000.0;

// Watches the reads of an uncompressed file's samples: the framework's WAV
// and AIFF readers fill whatever lies past the end of a truncated file with
// silence and report success, so a read that comes back short is noted here.
class ShortReadWatch : public juce::InputStream
{
public:
    explicit ShortReadWatch (std::unique_ptr<juce::InputStream> source);

    // Short reads count only once armed: reading the header runs into the
    // end of the file on purpose.
    void arm() noexcept { armed = true; }
    bool sawShortRead() const noexcept { return shortRead; }
    // The bytes from where the first armed read began (the start of the
    // samples, for a reader that reads from its first frame) to the end of
    // the file; -1 before that read.
    juce::int64 bytesFromFirstRead() const noexcept { return firstRead < 0 ? -1 : totalLength - firstRead; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    int read (void* destination, int bytes) override;
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

private:
    std::unique_ptr<juce::InputStream> source;
    bool armed = false;
    bool shortRead = false;
    juce::int64 firstRead = -1;
    juce::int64 totalLength = 0;
};

// An opened input file and what it is.
struct InputAudio
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    FileFormat format = FileFormat::wav;
    int bits = 0;         // as stored; 0 for Ogg Vorbis
    bool isFloat = false; // samples stored as floating point
    juce::String error;   // why it cannot be rendered; empty when it can
    // Watches a WAV or AIFF reader's stream (owned by the reader); null for
    // the compressed formats, whose decoders see their own ends.
    ShortReadWatch* watch = nullptr;
    // A FLAC file's Vorbis comments ("NAME=value"), which the framework's
    // reader does not read.
    juce::StringArray flacComments;

    // Whether a read so far ran past the end of the file's data.
    bool truncated() const noexcept { return watch != nullptr && watch->sawShortRead(); }

    // How many whole frames a truncated file really holds, counted from the
    // first sample read to its end; -1 when that is not known.
    juce::int64 wholeFramesPresent() const noexcept;
};

// Opens a file by its content, whatever its name says, and checks that it is
// something the renderer takes: mono or stereo, a sample rate within bounds.
InputAudio openInput (const juce::File& file);

// What an output file is written as.
struct OutputEncoding
{
    FileFormat format = FileFormat::wav;
    int bits = 0;      // 0 for Ogg Vorbis
    juce::String note; // why the bit depth differs from the input's, if it does
};

// The output format and bit depth: as the input unless asked otherwise. An
// input depth the output format cannot write becomes the nearest deeper one
// it can (or its deepest), and says so in `note`. A depth asked for that the
// format cannot write is an error (the result is empty, `error` says why).
std::optional<OutputEncoding> chooseEncoding (FileFormat inputFormat, int inputBits, bool inputIsFloat,
                                              std::optional<FileFormat> requestedFormat, int requestedBits,
                                              juce::String& error);

// Gives a finished 32-bit float WAV file (mono or stereo, not RF64) the header
// the WAV specification asks of non-PCM data: an 18-byte format chunk with
// its extension size, and a "fact" chunk with the frame count. The
// framework's writer leaves both out and keeps a padding chunk ahead of the
// format chunk; the two are written in that padding's place, so no sample
// moves and the file keeps its length. False when the file is not laid out
// as expected or cannot be rewritten; the file is then as it was.
bool completeFloatWavHeader (const juce::File& file);

// Describes an encoding for reports: "WAV 24-bit", "WAV 32-bit float", "Ogg Vorbis".
juce::String describeEncoding (FileFormat format, int bits, bool isFloat);

// Creates a writer on `stream` (taking it over on success; on failure the
// stream is left to the caller). Ogg Vorbis is written at a high quality;
// FLAC gets `flacComments` as its Vorbis comments.
std::unique_ptr<juce::AudioFormatWriter> createWriter (const OutputEncoding& encoding,
                                                       juce::OutputStream* stream, double sampleRate,
                                                       int channels, const juce::StringPairArray& metadata,
                                                       const juce::StringArray& flacComments = {});

// Frames, channels and rate of a written file as a reader sees them, to check
// that a file is complete before it takes its final name.
struct WrittenShape
{
    juce::int64 frames = -1;
    int channels = 0;
    double sampleRate = 0.0;
};
WrittenShape readBackShape (const juce::File& file);

} // namespace tolvo::render
