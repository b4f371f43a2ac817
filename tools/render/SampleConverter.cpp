#include "tools/render/SampleConverter.h"

#include <algorithm>
#include <cmath>

namespace tolvo::render
{
namespace
{
// The seed of the dither's noise: fixed, so that renders repeat exactly.
constexpr std::uint64_t ditherSeed = 0x9e3779b97f4a7c15ull;

// splitmix64: fast, and good enough for noise that only has to be white and
// independent of the signal.
std::uint64_t nextRandom (std::uint64_t& state) noexcept
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Uniform in [0, 1).
double uniform (std::uint64_t& state) noexcept
{
    return static_cast<double> (nextRandom (state) >> 11) * 0x1.0p-53;
}
} // namespace

void SampleConverter::prepare (const OutputEncoding& encoding, int channels, int maxBlock, bool ditherWanted)
{
    channelCount = std::clamp (channels, 1, 2);
    floats = encoding.format == FileFormat::wav && encoding.bits == 32;
    bits = !hasBitDepth (encoding.format) ? 32 : encoding.bits;
    // Dither belongs to rounding to a coarse integer step; a float file and
    // the Vorbis encoder's input have steps far below any noise floor.
    dither = ditherWanted && !floats && hasBitDepth (encoding.format);
    clipped = 0;
    peakBefore = 0.0f;
    noiseState = ditherSeed;

    const auto size = static_cast<size_t> (std::max (1, maxBlock));
    writtenSamples.assign (static_cast<size_t> (channelCount), std::vector<float> (size));
    integerSamples.assign (static_cast<size_t> (channelCount), std::vector<int> (size));
    writtenPointers.clear();
    integerPointers.clear();
    for (int c = 0; c < channelCount; ++c)
    {
        writtenPointers.push_back (writtenSamples[static_cast<size_t> (c)].data());
        integerPointers.push_back (integerSamples[static_cast<size_t> (c)].data());
    }
}

void SampleConverter::convert (const float* const* samples, int n)
{
    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < n; ++i)
            peakBefore = std::max (peakBefore, std::abs (samples[c][i]));

    if (floats)
    {
        for (int c = 0; c < channelCount; ++c)
            std::copy (samples[c], samples[c] + n, writtenSamples[static_cast<size_t> (c)].begin());
        return;
    }

    // One step of the file is 2^-(bits-1) of full scale. The integers the
    // writers take are 32 bits wide, the file's bits at the top.
    const double steps = std::ldexp (1.0, bits - 1);
    const double stepSize = 1.0 / steps;
    const double lowest = -steps, highest = steps - 1.0;
    const std::int64_t toTop = std::int64_t{ 1 } << (32 - bits);
    // Adding and taking away 1.5 * 2^52 leaves a double rounded to the
    // nearest whole number (ties to even), in a loop the compiler vectorises.
    constexpr double rounding = 0x1.8p52;

    for (int c = 0; c < channelCount; ++c)
    {
        const float* in = samples[c];
        int* integers = integerSamples[static_cast<size_t> (c)].data();
        float* written = writtenSamples[static_cast<size_t> (c)].data();
        std::int64_t beyond = 0;
        for (int i = 0; i < n; ++i)
        {
            double value = static_cast<double> (in[i]) * steps;
            if (dither)
                // Triangular noise of one step either side: the difference of
                // two uniform values. It makes the rounding error noise that
                // does not follow the signal.
                value += uniform (noiseState) - uniform (noiseState);
            // A value that is no number plays as silence.
            value = value == value ? value : 0.0;
            const double step = (value + rounding) - rounding;
            beyond += step > highest || step < lowest ? 1 : 0;
            const double held = std::min (std::max (step, lowest), highest);
            integers[i] = static_cast<int> (static_cast<std::int64_t> (held) * toTop);
            written[i] = static_cast<float> (held * stepSize);
        }
        clipped += beyond;
    }
}

} // namespace tolvo::render
