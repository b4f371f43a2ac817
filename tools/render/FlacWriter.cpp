/*
 * Encodes FLAC through libFLAC behind the framework's writer interface, with Vorbis comments
 * placed ahead of the audio. The constructor sets up the encoder and its tags and records success
 * in one flag. write() then converts blocks and passes them on, and libFLAC sends its bytes back
 * through static callbacks to the output stream. The destructor finishes the file, so it is
 * complete only once the writer is destroyed.
 */
#include "tools/render/FlacWriter.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <array>
#include <vector>

namespace tolvo::render
{
namespace
{
// The name the framework's FLAC reader gives, so both sides agree.
constexpr const char* flacFormatName = "FLAC file";

class CommentedFlacWriter : public juce::AudioFormatWriter
{
public:
    // Every early return leaves ok false, and the destructor frees whatever had been created by
    // then. The factory checks the flag before handing the writer out.
    CommentedFlacWriter (juce::OutputStream* stream, double rate, int channels, int bits,
                         const juce::StringArray& comments)
        : juce::AudioFormatWriter (stream, flacFormatName, rate, static_cast<unsigned int> (channels),
                                   static_cast<unsigned int> (bits))
        , encoder (FLAC__stream_encoder_new())
    {
        if (encoder == nullptr)
            return;
        const bool stereo = channels == 2;
        FLAC__stream_encoder_set_channels (encoder, static_cast<unsigned> (channels));
        FLAC__stream_encoder_set_bits_per_sample (encoder, static_cast<unsigned> (bits));
        FLAC__stream_encoder_set_sample_rate (encoder, static_cast<unsigned> (rate));
        // Mid/side coding needs two channels, so it stays off for mono.
        FLAC__stream_encoder_set_do_mid_side_stereo (encoder, stereo);
        FLAC__stream_encoder_set_loose_mid_side_stereo (encoder, stereo);

        tags = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (tags == nullptr)
            return;
        for (const auto& comment : comments)
        {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            // The entry only borrows the string's UTF-8 bytes. Passing true to the append makes
            // libFLAC copy them, so the block does not depend on the caller's list afterwards.
            entry.entry = reinterpret_cast<FLAC__byte*> (const_cast<char*> (comment.toRawUTF8()));
            entry.length = static_cast<FLAC__uint32> (comment.getNumBytesAsUTF8());
            if (!FLAC__metadata_object_vorbiscomment_append_comment (tags, entry, true))
                return;
        }
        std::array<FLAC__StreamMetadata*, 1> blocks{ tags };
        if (!FLAC__stream_encoder_set_metadata (encoder, blocks.data(),
                                                static_cast<unsigned> (blocks.size())))
            return;

        // Must come after all the settings, which the encoder refuses once initialised. Starting
        // the stream already writes the header and tags through the callbacks, with this object as
        // their client.
        ok = FLAC__stream_encoder_init_stream (encoder, writeCallback, seekCallback, tellCallback, nullptr,
                                               this) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    }

    // Runs before the base class deletes the stream, which finishing still needs. When the start
    // failed, the stream is not touched here.
    ~CommentedFlacWriter() override
    {
        if (ok)
        {
            // Finishing seeks back and completes the stream's header.
            FLAC__stream_encoder_finish (encoder);
            output->flush();
        }
        if (encoder != nullptr)
            FLAC__stream_encoder_delete (encoder);
        // The encoder holds a pointer to this block rather than a copy, so the block goes last.
        if (tags != nullptr)
            FLAC__metadata_object_delete (tags);
    }

    bool isOk() const noexcept { return ok; }
    // A writer that failed to start gives its stream back.
    void releaseStream() noexcept { output = nullptr; }

    bool write (const int** samples, int numSamples) override
    {
        // An empty block is no error: it reports the writer's state without calling the encoder.
        if (!ok || numSamples <= 0)
            return ok;
        // Samples arrive at the top of 32 bits, but libFLAC wants them at the bottom. For 16 bits
        // the shift is 16, so 0x40000000 becomes 0x4000; for 24 bits it is 8. The low bits are cut
        // off, not rounded.
        const int shift = 32 - static_cast<int> (bitsPerSample);
        std::array<const FLAC__int32*, 2> channelData{};
        for (unsigned c = 0; c < numChannels && c < channelData.size(); ++c)
        {
            auto& shifted = scratch[c];
            shifted.resize (static_cast<size_t> (numSamples));
            for (int i = 0; i < numSamples; ++i)
                shifted[static_cast<size_t> (i)] = samples[c][i] >> shift;
            channelData[c] = shifted.data();
        }
        return FLAC__stream_encoder_process (encoder, channelData.data(), static_cast<unsigned> (numSamples));
    }

private:
    static FLAC__StreamEncoderWriteStatus writeCallback (const FLAC__StreamEncoder*,
                                                         const FLAC__byte buffer[], size_t bytes, unsigned,
                                                         unsigned, void* client)
    {
        return static_cast<CommentedFlacWriter*> (client)->output->write (buffer, bytes)
                   ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                   : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }

    // Seeking lets the encoder return to the header at the end and fill in what is known only
    // then, such as the total sample count.
    static FLAC__StreamEncoderSeekStatus seekCallback (const FLAC__StreamEncoder*, FLAC__uint64 position,
                                                       void* client)
    {
        return static_cast<CommentedFlacWriter*> (client)->output->setPosition (
                   static_cast<juce::int64> (position))
                   ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                   : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamEncoderTellStatus tellCallback (const FLAC__StreamEncoder*, FLAC__uint64* position,
                                                       void* client)
    {
        *position =
            static_cast<FLAC__uint64> (static_cast<CommentedFlacWriter*> (client)->output->getPosition());
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    FLAC__StreamEncoder* encoder = nullptr;
    FLAC__StreamMetadata* tags = nullptr;
    // One buffer per channel, kept between calls so that blocks of similar size reuse the memory.
    std::array<std::vector<FLAC__int32>, 2> scratch;
    // True only once the encoder has started; it guards both encoding and finishing.
    bool ok = false;
};
} // namespace

std::unique_ptr<juce::AudioFormatWriter> createFlacWriter (juce::OutputStream* stream, double sampleRate,
                                                           int channels, int bits,
                                                           const juce::StringArray& comments)
{
    // The two-channel limit matches the fixed arrays in write(). A refusal here happens before any
    // writer exists, so the stream stays with the caller.
    if (stream == nullptr || channels < 1 || channels > 2 || (bits != 16 && bits != 24))
        return {};
    auto writer = std::make_unique<CommentedFlacWriter> (stream, sampleRate, channels, bits, comments);
    if (!writer->isOk())
    {
        // The base destructor deletes its stream, so the pointer must be cleared before the failed
        // writer goes out of scope. Otherwise the caller, who still owns the stream, would delete
        // it a second time.
        writer->releaseStream();
        return {};
    }
    return writer;
}

} // namespace tolvo::render
