/*
 * Writes a stereo signal as interleaved 32-bit floats behind a 44-byte header. All sizes follow
 * from the frame count before the file is opened, so the header needs no later patching. put16 and
 * put32 write the lowest byte first on any host.
 */
#include "tools/WavFile.h"

#include <cstdint>
#include <fstream>

namespace tolvo::signals
{
namespace
{
void put16 (std::ofstream& out, std::uint16_t value)
{
    const char bytes[] = { static_cast<char> (value & 0xff), static_cast<char> (value >> 8) };
    out.write (bytes, 2);
}

void put32 (std::ofstream& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.put (static_cast<char> ((value >> shift) & 0xff));
}
} // namespace

bool writeFloatWav (const std::string& path, const StereoSignal& signal)
{
    constexpr std::uint16_t channels = 2;
    constexpr std::uint16_t bytesPerSample = 4;
    const auto frames = static_cast<std::uint64_t> (signal.frames());
    const std::uint64_t dataBytes = frames * channels * bytesPerSample;
    // The RIFF size field holds 36 header bytes plus the data in 32 bits. Checking before the open
    // leaves an existing file untouched when the signal is too long.
    if (dataBytes > 0xffffffffull - 36)
        return false;

    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;

    const auto sampleRate = static_cast<std::uint32_t> (signal.sampleRate);
    out.write ("RIFF", 4);
    put32 (out, static_cast<std::uint32_t> (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    put32 (out, 16);
    put16 (out, 3); // IEEE float
    put16 (out, channels);
    put32 (out, sampleRate);
    put32 (out, sampleRate * channels * bytesPerSample);
    put16 (out, channels * bytesPerSample);
    put16 (out, 8 * bytesPerSample);
    out.write ("data", 4);
    put32 (out, static_cast<std::uint32_t> (dataBytes));

    for (std::uint64_t i = 0; i < frames; ++i)
    {
        // The frame count comes from left alone, so right must be at least as long.
        for (const double sample : { signal.left[i], signal.right[i] })
        {
            const float value = static_cast<float> (sample);
            std::uint32_t bits;
            static_assert (sizeof bits == sizeof value);
            __builtin_memcpy (&bits, &value, sizeof bits);
            put32 (out, bits);
        }
    }
    // Flushing brings out write errors that buffering would otherwise hide from the returned
    // state.
    out.flush();
    return static_cast<bool> (out);
}

} // namespace tolvo::signals
