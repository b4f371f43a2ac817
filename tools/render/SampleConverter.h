#pragma once

#include "tools/render/AudioFiles.h"

#include <cstdint>
#include <vector>

namespace tolvo::render
{

// Turns the processor's float output into the samples an output file holds,
// so that what is measured, drawn and reported is what is written:
// - integer files (8, 16, 24 bits): each sample rounded to the nearest step,
//   with optional TPDF dither added first, and held inside the format's range
//   (a sample beyond it is clipped and counted);
// - 32-bit float WAV: the samples as they are, above full scale too;
// - Ogg Vorbis: the encoder is handed samples held inside full scale (the
//   framework's writer passes it 32-bit integers), counted like the others;
//   what the lossy encoding then makes of them is the decoder's to say.
class SampleConverter
{
public:
    // Sized for blocks of up to maxBlock frames. The dither is the same for
    // every run, so a render is repeatable to the byte.
    void prepare (const OutputEncoding& encoding, int channels, int maxBlock, bool dither);

    // Converts n frames; written() and integers() then hold them.
    void convert (const float* const* samples, int n);

    // The converted frames as floats, exactly the values the file holds.
    const float* const* written() const noexcept { return writtenPointers.data(); }
    // The same frames as 32-bit integers, left-justified: what the
    // framework's integer writers take without rounding them again.
    const int* const* integers() const noexcept { return integerPointers.data(); }
    // Whether the file takes floats (writeFromFloatArrays) or integers (write).
    bool writesFloats() const noexcept { return floats; }

    bool dithered() const noexcept { return dither; }
    // Samples that lay beyond what the file can hold and were clipped.
    std::int64_t clippedSamples() const noexcept { return clipped; }
    // The largest magnitude of the processor's output, before conversion.
    float peakBeforeConversion() const noexcept { return peakBefore; }

private:
    int channelCount = 0;
    bool floats = false;
    bool dither = false;
    int bits = 0; // 32 for Ogg Vorbis's integers
    std::vector<std::vector<float>> writtenSamples;
    std::vector<std::vector<int>> integerSamples;
    std::vector<const float*> writtenPointers;
    std::vector<const int*> integerPointers;
    std::int64_t clipped = 0;
    float peakBefore = 0.0f;
    std::uint64_t noiseState = 0;
};

} // namespace tolvo::render
