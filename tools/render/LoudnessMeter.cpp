/*
 * Turns mono or stereo samples, arriving in pieces of whatever length, into one loudness figure.
 * prepare() designs the filters and sizes the histogram, and must succeed before add() is called.
 * add() filters the samples, gathers their squares into 100 ms sums and hands the mean of the last
 * four to addBlockEnergy(), which applies the absolute gate and files it. integratedLufs() applies
 * the relative gate in two passes that change nothing, so it may be read midway. Filter states and
 * part-filled sums are members and carry over from call to call.
 */
#include "tools/render/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tolvo::render
{
namespace
{
// The standard's K-weighting, as the analogue shelf and high-pass its 48 kHz
// coefficients come from, so that any rate gets the same curve.
constexpr double shelfHz = 1681.974450955533;
constexpr double shelfGainDb = 3.999843853973347;
constexpr double shelfQ = 0.7071752369554196;
constexpr double highPassHz = 38.13547087602444;
constexpr double highPassQ = 0.5003270373238773;

// A block's loudness is -0.691 + 10 log10 of its weighted mean square.
constexpr double loudnessOffset = -0.691;
constexpr double absoluteGate = -70.0;
constexpr double relativeGateLu = -10.0;

constexpr double binWidth = 0.01;
constexpr double histogramTop = 40.0; // louder blocks share the top step
// (40 + 70) / 0.01 gives 11000 steps.
constexpr int binCountTotal = static_cast<int> ((histogramTop - absoluteGate) / binWidth);

// Filter states this small are cleared between blocks: left alone in the
// silence after a file they would decay into subnormal numbers, which the
// processor handles a hundred times slower.
constexpr double negligible = 1.0e-30;
// Bounds how long a filter state can decay before it is cleared, even when one call brings a whole
// file.
constexpr int longestRun = 4096;

using Double2 = double __attribute__ ((vector_size (16)));

double loudnessOf (double energy)
{
    return loudnessOffset + 10.0 * std::log10 (energy);
}
} // namespace

// Channels past the second are ignored. On false the coefficients and the histogram stay as they
// were.
bool LoudnessMeter::prepare (double sampleRate, int channels)
{
    channelCount = std::clamp (channels, 1, 2);
    // Written as a negation so that NaN fails too; infinity passes the comparison and needs the
    // second test.
    if (!(sampleRate > 2.0 * shelfHz) || !std::isfinite (sampleRate))
        return false;

    // The tangent makes up for the bilinear transform's frequency warping, so the shelf lands on
    // shelfHz at any rate.
    const double k = std::tan (std::numbers::pi * shelfHz / sampleRate);
    const double high = std::pow (10.0, shelfGainDb / 20.0);
    const double band = std::pow (high, 0.4996667741545416);
    const double norm = 1.0 + k / shelfQ + k * k;
    const auto withPairs = [] (Biquad b)
    {
        b.c1 = b.a1 * b.a1 - b.a2;
        b.c2 = b.a1 * b.a2;
        return b;
    };
    // The coefficients give gain 1 at DC and `high`, about 1.585 or 4 dB, at Nyquist.
    shelf = withPairs ({ (high + band * k / shelfQ + k * k) / norm, 2.0 * (k * k - high) / norm,
                         (high - band * k / shelfQ + k * k) / norm, 2.0 * (k * k - 1.0) / norm,
                         (1.0 - k / shelfQ + k * k) / norm });

    const double kh = std::tan (std::numbers::pi * highPassHz / sampleRate);
    const double normHigh = 1.0 + kh / highPassQ + kh * kh;
    // The numerator sums to zero, so a constant offset adds nothing once the filter settles. It is
    // not divided by normHigh, which leaves a gain of normHigh at Nyquist, about 1.005 at 48 kHz.
    highPass = withPairs (
        { 1.0, -2.0, 1.0, 2.0 * (kh * kh - 1.0) / normHigh, (1.0 - kh / highPassQ + kh * kh) / normHigh });

    // Rounded to whole samples: 44100 Hz gives 4410, 11025 Hz gives 1103.
    subBlockLength = std::max (1, static_cast<int> (std::lround (sampleRate / 10.0)));
    binEnergy.assign (binCountTotal, 0.0);
    binCount.assign (binCountTotal, 0);
    reset();
    return true;
}

// Keeps the coefficients and sizes, so another file of the same rate and channel count needs no
// new prepare().
void LoudnessMeter::reset()
{
    for (auto& channel : state)
        std::fill (std::begin (channel), std::end (channel), 0.0);
    subBlockFill = 0;
    subBlockSum[0] = subBlockSum[1] = 0.0;
    std::fill (std::begin (recent), std::end (recent), 0.0);
    recentCount = recentNext = 0;
    std::fill (binEnergy.begin(), binEnergy.end(), 0.0);
    std::fill (binCount.begin(), binCount.end(), 0);
}

namespace
{
// A section's last two inputs and outputs, both channels in the lanes.
struct SectionState
{
    // add() finds these by their offset from x1, so their order must match the layout of `state`.
    Double2 x1, x2, y1, y2;
};

// One sample through a section.
template <typename Section>
[[gnu::always_inline]] inline Double2 step (const Section& b, SectionState& s, Double2 x) noexcept
{
    const Double2 y = b.b0 * x + b.b1 * s.x1 + b.b2 * s.x2 - b.a2 * s.y2 - b.a1 * s.y1;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Two samples through a section, neither output waiting for the other.
template <typename Section>
[[gnu::always_inline]] inline void pair (const Section& b, SectionState& s, Double2& x0, Double2& x1) noexcept
{
    const Double2 f0 = b.b0 * x0 + b.b1 * s.x1 + b.b2 * s.x2;
    const Double2 f1 = b.b0 * x1 + b.b1 * x0 + b.b2 * s.x1;
    const Double2 y0 = f0 - b.a2 * s.y2 - b.a1 * s.y1;
    // This is y1 = f1 - a1 y0 - a2 s.y1 with y0 written out, which is where c1 and c2 come from.
    const Double2 y1 = (f1 - b.a1 * f0) + b.c2 * s.y2 + b.c1 * s.y1;
    s.x2 = x0;
    s.x1 = x1;
    s.y2 = y0;
    s.y1 = y1;
    // The outputs replace the inputs, ready for the next section; the state must have taken the
    // inputs by then.
    x0 = y0;
    x1 = y1;
}

void clearNegligible (Double2& s) noexcept
{
    // Only outputs need this, since they feed back; old inputs drop out after two samples.
    for (int lane = 0; lane < 2; ++lane)
        s[lane] = std::abs (s[lane]) < negligible ? 0.0 : s[lane];
}
} // namespace

void LoudnessMeter::add (const float* const* channels, int n)
{
    // Both channels in the two lanes of a vector; a mono file runs its one
    // channel in both and counts the first.
    const float* left = channels[0];
    const float* right = channelCount == 2 ? channels[1] : channels[0];
    const Double2 weight{ 1.0, channelCount == 2 ? 1.0 : 0.0 };
    const auto load = [this] (int from)
    {
        SectionState s;
        for (auto* value : { &s.x1, &s.x2, &s.y1, &s.y2 })
        {
            const auto index = from + static_cast<int> (value - &s.x1);
            *value = Double2{ state[0][index], state[1][index] };
        }
        return s;
    };
    SectionState shelfState = load (0), highPassState = load (4);
    Double2 sum{ subBlockSum[0], subBlockSum[1] };

    for (int i = 0; i < n;)
    {
        // A run never crosses the end of a 100 ms sum. At 48 kHz, 5000 frames from an empty sum
        // run as 4096, 704 (completing 4800) and 200 left over.
        const int count = std::min ({ n - i, subBlockLength - subBlockFill, longestRun });
        const int end = i + count;
        // Two running sums, so that neither waits on the other either.
        Double2 oddSum{};
        for (; i + 2 <= end; i += 2)
        {
            Double2 x0{ left[i], right[i] }, x1{ left[i + 1], right[i + 1] };
            pair (shelf, shelfState, x0, x1);
            pair (highPass, highPassState, x0, x1);
            sum += x0 * x0;
            oddSum += x1 * x1;
        }
        sum += oddSum;
        if (i < end)
        {
            const Double2 y =
                step (highPass, highPassState, step (shelf, shelfState, Double2{ left[i], right[i] }));
            sum += y * y;
            ++i;
        }
        for (auto* s : { &shelfState, &highPassState })
        {
            clearNegligible (s->y1);
            clearNegligible (s->y2);
        }
        subBlockFill += count;
        if (subBlockFill == subBlockLength)
        {
            const Double2 weighted = sum * weight;
            recent[recentNext] = weighted[0] + weighted[1];
            recentNext = (recentNext + 1) % 4;
            recentCount = std::min (recentCount + 1, 4);
            // The first block is ready after 400 ms, then one every 100 ms, so one second gives 7.
            // A sum still unfilled when the file ends is not counted.
            if (recentCount == 4)
                addBlockEnergy ((recent[0] + recent[1] + recent[2] + recent[3]) / (4.0 * subBlockLength));
            sum = Double2{};
            subBlockFill = 0;
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        const double values[] = { shelfState.x1[c],    shelfState.x2[c],    shelfState.y1[c],
                                  shelfState.y2[c],    highPassState.x1[c], highPassState.x2[c],
                                  highPassState.y1[c], highPassState.y2[c] };
        std::copy (std::begin (values), std::end (values), state[c]);
        subBlockSum[c] = sum[c];
    }
}

void LoudnessMeter::addBlockEnergy (double energy)
{
    // Keeps zero and NaN away from the logarithm and the histogram.
    if (!(energy > 0.0))
        return;
    const double loudness = loudnessOf (energy);
    if (!(loudness > absoluteGate))
        return;
    // The gate above keeps the index from going negative. -22.995 LUFS falls into step 4700; 45
    // LUFS would be 11500 and goes into 10999.
    const int bin = std::min (binCountTotal - 1, static_cast<int> ((loudness - absoluteGate) / binWidth));
    binEnergy[static_cast<size_t> (bin)] += energy;
    ++binCount[static_cast<size_t> (bin)];
}

double LoudnessMeter::integratedLufs() const
{
    const double silent = -std::numeric_limits<double>::infinity();
    double energy = 0.0;
    std::uint64_t blocks = 0;
    for (int bin = 0; bin < static_cast<int> (binCount.size()); ++bin)
    {
        energy += binEnergy[static_cast<size_t> (bin)];
        blocks += binCount[static_cast<size_t> (bin)];
    }
    if (blocks == 0)
        return silent;

    // The mean is of energies, not of decibels: equally many blocks at -20 and -50 LUFS average
    // about -23, the gate falls at -33, and the result is -20.
    const double relativeGate = loudnessOf (energy / static_cast<double> (blocks)) + relativeGateLu;
    double gatedEnergy = 0.0;
    std::uint64_t gatedBlocks = 0;
    for (int bin = 0; bin < static_cast<int> (binCount.size()); ++bin)
    {
        const auto count = binCount[static_cast<size_t> (bin)];
        if (count == 0)
            continue;
        // The step the gate falls into is weighed by its blocks' mean.
        const double lower = absoluteGate + bin * binWidth;
        // Steps wholly above the gate pass unexamined. With the gate at -33.006, the blocks
        // between -33.01 and -33.00 pass or fail together.
        const bool above =
            lower >= relativeGate ||
            (lower + binWidth > relativeGate &&
             loudnessOf (binEnergy[static_cast<size_t> (bin)] / static_cast<double> (count)) > relativeGate);
        if (above)
        {
            gatedEnergy += binEnergy[static_cast<size_t> (bin)];
            gatedBlocks += count;
        }
    }
    return gatedBlocks == 0 ? silent : loudnessOf (gatedEnergy / static_cast<double> (gatedBlocks));
}

} // namespace tolvo::render
