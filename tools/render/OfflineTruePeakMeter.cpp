#include "tools/render/OfflineTruePeakMeter.h"

#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tolvo::render
{
namespace
{
constexpr int perSample = OfflineTruePeakMeter::pointsPerSample;
constexpr int longTaps = OfflineTruePeakMeter::longTapCount;
constexpr int centralTaps = OfflineTruePeakMeter::centralTapCount;
constexpr int shortTaps = OfflineTruePeakMeter::shortTapCount;
constexpr int shortPhases = perSample / 2;
constexpr int longCentre = longTaps / 2 - 1; // the long tap on the interval's own first sample
constexpr int centralStart = longTaps / 2 - centralTaps / 2;
constexpr int shortCentre = shortTaps / 2 - 1;

// At 2048 taps, beta 8 puts the window's sidelobes near -80 dB (1e-4 of the
// level, 0.001 dB) with a transition band from 0.4988 to 0.5012 of the sample
// rate. The short stage sees content below a quarter of its doubled rate and
// must reject it above three quarters: 16 taps with beta 10 do that within
// 2e-5.
constexpr double longBeta = 8.0;
constexpr double shortBeta = 10.0;

// The long taps outside the central 64 weigh sample m, for the halfway point
// of the interval from n, by sin (pi tau) / (pi tau) w (tau) with
// tau = n + 1/2 - m: the sign alternates with m and the size falls away from
// the point. So on each side the far sum is sum a_k u_k, with
// u_m = (-1)^m x[m] and a_k >= 0 falling outward, and Abel's summation bounds
// it by a_first times the largest partial sum of u from the near end, which is
// a difference of two running sums of u. With a_first < 1 / (32 pi) on both
// sides:
//     |far sum| <= (range of the running sum over the left far window
//                   + over the right one) / (32 pi).
// Well below Nyquist u alternates and its running sum stays within about the
// signal's own size, so the bound is about 2 % of the level (0.2 dB). Near
// Nyquist u is slow, its sums grow and so does the bound: there the far taps
// do matter, and the points nearby get the long stage in full. The bound is
// taken over groups of 16 intervals (their windows together), so it is a
// little wider than each interval's own.
constexpr double farScale = 1.0 / (32.0 * std::numbers::pi);

// Which points can be next to the file's peak. Let the peak M be at t, and g
// the point nearest to it on a grid of spacing d (in samples), so |g - t| <=
// d / 2. The slope is zero at t, and a signal band-limited to B cycles per
// sample has |x''| <= (2 pi B)^2 M (Bernstein's inequality), so
//     |x(g)| >= M (1 - (pi B d)^2 / 2).
// The reconstruction passes nothing above about 0.501 of the sample rate but
// leakage 80 dB down, so B = 0.6 holds with room. An estimate less its slack
// is at most the signal's magnitude at its point, so the largest of those so
// far, R, is at most M; a point whose estimate plus slack is below R times
// that factor cannot be the one next to the peak and needs no finer look. On the quarter-sample
// grid the factor is 0.889 (1.02 dB): on drums only the loudest hits come that
// close to the largest value, on a steady full-scale tone every crest does.
// On the 1/8 and 1/16-sample grids it is 0.972 and 0.993.
constexpr double bandLimit = 0.6;

constexpr float keepRatio (int spacing)
{
    const double d = static_cast<double> (spacing) / perSample;
    const double x = std::numbers::pi * bandLimit * d;
    return static_cast<float> (1.0 - 0.5 * x * x);
}

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 100 && term > 1.0e-17 * sum; ++k)
    {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

// A Kaiser-windowed sinc of half-width `halfWidth` at tau.
double windowedSinc (double tau, double halfWidth, double beta)
{
    const double r = tau / halfWidth;
    if (std::abs (r) >= 1.0)
        return 0.0;
    const double window = besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
    return tau == 0.0 ? window : window * std::sin (std::numbers::pi * tau) / (std::numbers::pi * tau);
}

struct Kernel
{
    // Weights line[c - 1023 + k] for the halfway point of the interval from c;
    // symmetric, scaled to unit gain at DC.
    alignas (64) float longHalf[longTaps];
    // The central 64 taps folded: weights x[t] + x[63 - t], x = line + c - 31.
    float centralPair[centralTaps / 2];
    // shortPhase[p][j] weights z[P - 7 + j] for the point p / 8 of a
    // doubled-rate sample after z[P]; each phase at unit gain at DC, phase 0
    // the sample itself.
    alignas (64) float shortPhase[shortPhases][shortTaps];
    // For a point of phase p at an even or odd P: the total weight of the
    // halfway points among its taps, which scales their slack.
    float halfwayWeight[shortPhases][2];
};

const Kernel& kernel()
{
    static const Kernel table = []
    {
        Kernel made{};
        double values[longTaps];
        double sum = 0.0;
        for (int k = 0; k < longTaps; ++k)
        {
            values[k] = windowedSinc (longCentre - k + 0.5, longTaps / 2, longBeta);
            sum += values[k];
        }
        for (int k = 0; k < longTaps / 2; ++k)
        {
            // Exactly symmetric.
            made.longHalf[k] = static_cast<float> (values[k] / sum);
            made.longHalf[longTaps - 1 - k] = made.longHalf[k];
        }
        for (int t = 0; t < centralTaps / 2; ++t)
            made.centralPair[t] = made.longHalf[centralStart + t];

        made.shortPhase[0][shortCentre] = 1.0f;
        for (int p = 1; p < shortPhases; ++p)
        {
            double phaseValues[shortTaps];
            double phaseSum = 0.0;
            for (int j = 0; j < shortTaps; ++j)
            {
                phaseValues[j] = windowedSinc (shortCentre - j + static_cast<double> (p) / shortPhases,
                                               shortTaps / 2, shortBeta);
                phaseSum += phaseValues[j];
            }
            for (int j = 0; j < shortTaps; ++j)
                made.shortPhase[p][j] = static_cast<float> (phaseValues[j] / phaseSum);
        }
        // z[P - 7 + j] is a halfway point when P - 7 + j is odd, that is when
        // j and P have the same parity.
        for (int p = 0; p < shortPhases; ++p)
            for (int j = 0; j < shortTaps; ++j)
                made.halfwayWeight[p][j & 1] += std::abs (made.shortPhase[p][j]);
        return made;
    }();
    return table;
}

// The kernels for vectors of four floats (SSE2, every x86-64) and of eight
// (AVX2), written once with the GCC and Clang vector extension. Loads and
// stores go through memcpy: the windows start at any sample.
using Float4 = float __attribute__ ((vector_size (16)));
using Float8 = float __attribute__ ((vector_size (32)));

template <typename Vector>
[[gnu::always_inline]] inline float dotOf (const float* weights, const float* x, int count) noexcept
{
    constexpr int lanes = sizeof (Vector) / sizeof (float);
    // Independent running sums, so that the additions overlap.
    Vector a{}, b{}, wa, wb, xa, xb;
    for (int k = 0; k < count; k += 2 * lanes)
    {
        std::memcpy (&wa, weights + k, sizeof wa);
        std::memcpy (&xa, x + k, sizeof xa);
        std::memcpy (&wb, weights + k + lanes, sizeof wb);
        std::memcpy (&xb, x + k + lanes, sizeof xb);
        a += wa * xa;
        b += wb * xb;
    }
    a += b;
    // A tree of additions, not a chain.
    for (int width = lanes / 2; width >= 1; width /= 2)
        for (int lane = 0; lane < width; ++lane)
            a[lane] += a[lane + width];
    return a[0];
}

// The central sums of the halfway points of two vectors' worth of consecutive
// intervals, whose central windows start at x, x + 1, ...
template <typename Vector>
[[gnu::always_inline]] inline void halfwayOf (const float* pair, const float* x, float* out) noexcept
{
    constexpr int lanes = sizeof (Vector) / sizeof (float);
    Vector sum0{}, sum1{}, a0, a1, b0, b1;
    for (int t = 0; t < centralTaps / 2; ++t)
    {
        std::memcpy (&a0, x + t, sizeof a0);
        std::memcpy (&a1, x + t + lanes, sizeof a1);
        std::memcpy (&b0, x + centralTaps - 1 - t, sizeof b0);
        std::memcpy (&b1, x + centralTaps - 1 - t + lanes, sizeof b1);
        sum0 += pair[t] * (a0 + b0);
        sum1 += pair[t] * (a1 + b1);
    }
    std::memcpy (out, &sum0, sizeof sum0);
    std::memcpy (out + lanes, &sum1, sizeof sum1);
}

float dotSse2 (const float* weights, const float* x, int count) noexcept
{
    return dotOf<Float4> (weights, x, count);
}

__attribute__ ((target ("avx2"))) float dotAvx2 (const float* weights, const float* x, int count) noexcept
{
    return dotOf<Float8> (weights, x, count);
}

// Central sums of the halfway points of n intervals (n a multiple of 16).
void halfwaySse2 (const float* x, int n, float* out) noexcept
{
    const float* pair = kernel().centralPair;
    for (int j = 0; j < n; j += 8)
        halfwayOf<Float4> (pair, x + j, out + j);
}

__attribute__ ((target ("avx2"))) void halfwayAvx2 (const float* x, int n, float* out) noexcept
{
    const float* pair = kernel().centralPair;
    for (int j = 0; j < n; j += 16)
        halfwayOf<Float8> (pair, x + j, out + j);
}

float largestMagnitude (const float* values, int n) noexcept
{
    // Several running maxima vectorise; one would be a serial chain.
    float lanes[8]{};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int lane = 0; lane < 8; ++lane)
            lanes[lane] = std::max (lanes[lane], std::abs (values[i + lane]));
    for (; i < n; ++i)
        lanes[0] = std::max (lanes[0], std::abs (values[i]));
    return *std::max_element (std::begin (lanes), std::end (lanes));
}

float upper (float value, float slack) noexcept
{
    return std::abs (value) + slack;
}

float lower (float value, float slack) noexcept
{
    return std::abs (value) - slack;
}

int roundUp (int n, int multiple) noexcept
{
    return (n + multiple - 1) / multiple * multiple;
}
} // namespace

void OfflineTruePeakMeter::prepare (int channels, int maxBlock)
{
    kernel();
    const bool wide = simd::activePath() != simd::Path::sse2;
    dot = wide ? dotAvx2 : dotSse2;
    halfway = wide ? halfwayAvx2 : halfwaySse2;
    channelCount = std::clamp (channels, 1, 2);
    capacity = roundUp (std::max (maxBlock, 1), group);
    // Room past the newest sample for the last group's windows and vectors,
    // which read there without using what they read.
    const auto lineLength = static_cast<size_t> (history + capacity + 4 * group);
    for (auto& channel : lines)
    {
        channel.line.assign (lineLength, 0.0f);
        channel.alternatingSum.assign (lineLength, 0.0);
    }
    const int intervals = roundUp (capacity + 2 * margin, group);
    halfwaySums.assign (static_cast<size_t> (intervals), 0.0f);
    quarterSums.assign (static_cast<size_t> (2 * capacity), 0.0f);
    estimated.assign (static_cast<size_t> (2 * intervals + shortTaps), 0.0f);
    exact.assign (estimated.size(), 0.0f);
    exactKnown.assign (static_cast<size_t> (intervals), 0);
    slackOfGroup.assign (static_cast<size_t> (intervals / group + 4), 0.0f);
    chunkLow.assign (lineLength / group, 0.0);
    chunkHigh.assign (chunkLow.size(), 0.0);
    chunkScratch.reserve (chunkLow.size());
    // Every point of a block may be live, and one run may cover them all.
    live.reserve (static_cast<size_t> (perSample * (capacity + 2)));
    next.reserve (live.capacity());
    fine.assign (live.capacity(), 0.0f);
    reset();
}

void OfflineTruePeakMeter::reset()
{
    for (auto& channel : lines)
    {
        std::fill (channel.line.begin(), channel.line.end(), 0.0f);
        std::fill (channel.alternatingSum.begin(), channel.alternatingSum.end(), 0.0);
        channel.negateEven = false;
        channel.lastFinite = 0.0f;
    }
    peak = 0.0f;
}

void OfflineTruePeakMeter::add (const float* const* channels, int n)
{
    for (int done = 0; done < n;)
    {
        const int count = std::min (capacity, n - done);
        for (int c = 0; c < channelCount; ++c)
            addChannel (lines[static_cast<size_t> (c)], channels[c] + done, count);
        done += count;
    }
}

float OfflineTruePeakMeter::finish()
{
    // The last sample reaches the points up to half the long kernel after it,
    // and their bounds look half a kernel further.
    const std::vector<float> silence (static_cast<size_t> (history), 0.0f);
    const std::array<const float*, 2> both{ silence.data(), silence.data() };
    add (both.data(), history);
    return peak;
}

void OfflineTruePeakMeter::addChannel (Channel& channel, const float* input, int n)
{
    float* line = channel.line.data();
    double* sum = channel.alternatingSum.data();
    float held = channel.lastFinite;
    for (int i = history; i < history + n; ++i)
    {
        held = std::isfinite (input[i - history]) ? input[i - history] : held;
        line[i] = held;
        const bool negate = ((i & 1) == 0) == channel.negateEven;
        sum[i] = sum[i - 1] + (negate ? -held : held);
    }
    channel.lastFinite = held;
    // What lies past the newest sample is not known yet; a flat running sum
    // there leaves every window's range as that of its known part.
    std::fill (sum + history + n, sum + channel.alternatingSum.size(), sum[history + n - 1]);

    boundFarTaps (sum, n);
    measure (line, n);

    std::copy (line + n, line + n + history, line);
    std::copy (sum + n, sum + n + history, sum);
    channel.negateEven = ((n & 1) == 0) == channel.negateEven;
}

void OfflineTruePeakMeter::boundFarTaps (const double* sums, int n)
{
    // Groups of 16 intervals from first - 32; the far windows of a group
    // starting at g span the running sums g - 1024 .. g - 17 (chunks -64 .. -2
    // from the group's own) and g + 32 .. g + 1039 (chunks 2 .. 64).
    constexpr int groupBase = first - 2 * group;
    constexpr int reachChunks = longTaps / 2 / group;
    static_assert (groupBase % group == 0 && groupBase >= longTaps / 2);
    const int groups = (n + margin + 2 * group) / group + 2;
    const int chunks = groupBase / group + groups + reachChunks;
    for (int q = 0; q < chunks; ++q)
    {
        const double* c = sums + q * group;
        double low = c[0], high = c[0];
        for (int i = 1; i < group; ++i)
        {
            low = std::min (low, c[i]);
            high = std::max (high, c[i]);
        }
        chunkLow[static_cast<size_t> (q)] = low;
        chunkHigh[static_cast<size_t> (q)] = high;
    }
    // The largest and smallest over every window of 63 chunks, by prefix
    // and suffix extremes within runs of 63 (van Herk, Gil and Werman).
    constexpr int width = reachChunks - 1;
    const auto slide = [chunks] (std::vector<double>& values, std::vector<double>& scratch, auto pick)
    {
        scratch.assign (values.begin(), values.begin() + chunks);
        for (int i = 1; i < chunks; ++i)
            if (i % width != 0)
                values[static_cast<size_t> (i)] =
                    pick (values[static_cast<size_t> (i)], values[static_cast<size_t> (i - 1)]);
        for (int i = chunks - 2; i >= 0; --i)
            if (i % width != width - 1)
                scratch[static_cast<size_t> (i)] =
                    pick (scratch[static_cast<size_t> (i)], scratch[static_cast<size_t> (i + 1)]);
        for (int i = 0; i + width <= chunks; ++i)
            values[static_cast<size_t> (i)] =
                pick (scratch[static_cast<size_t> (i)], values[static_cast<size_t> (i + width - 1)]);
    };
    slide (chunkHigh, chunkScratch, [] (double a, double b) { return std::max (a, b); });
    slide (chunkLow, chunkScratch, [] (double a, double b) { return std::min (a, b); });
    for (int g = 0; g < groups; ++g)
    {
        // The left window starts at chunk g, the right one at g + 66.
        const auto left = static_cast<size_t> (g), right = static_cast<size_t> (g + reachChunks + 2);
        const double bound =
            farScale * (chunkHigh[left] - chunkLow[left] + chunkHigh[right] - chunkLow[right]);
        // A little more for the single-precision sums.
        slackOfGroup[static_cast<size_t> (g)] = static_cast<float> (bound * 1.001 + 1.0e-30);
    }
    // A point's short taps reach four intervals either side, so each group
    // takes the largest bound of itself and its neighbours.
    float previous = 0.0f;
    for (int g = 0; g + 1 < groups; ++g)
    {
        const float own = slackOfGroup[static_cast<size_t> (g)];
        slackOfGroup[static_cast<size_t> (g)] =
            std::max ({ previous, own, slackOfGroup[static_cast<size_t> (g + 1)] });
        previous = own;
    }
}

OfflineTruePeakMeter::GridPoint OfflineTruePeakMeter::estimateAt (int point) const noexcept
{
    // z positions count two per line position; the block's arrays start at
    // the interval first - margin.
    constexpr int zBase = 2 * (first - margin);
    const int z = point / shortPhases; // never negative
    const int phase = point % shortPhases;
    const int interval = z / 2;
    const float slack = slackOfGroup[static_cast<size_t> ((interval - first + 2 * group) / group)];
    const auto& k = kernel();
    if (phase == 0)
        return { point, estimated[static_cast<size_t> (z - zBase)], (z & 1) != 0 ? slack : 0.0f };
    return { point, dot (k.shortPhase[phase], estimated.data() + z - shortCentre - zBase, shortTaps),
             slack * k.halfwayWeight[phase][z & 1] };
}

void OfflineTruePeakMeter::computeExact (const float* line, int fromInterval, int toInterval) noexcept
{
    const auto& k = kernel();
    for (int interval = fromInterval; interval <= toInterval; ++interval)
    {
        const auto i = static_cast<size_t> (interval - (first - margin));
        if (exactKnown[i] == 0)
        {
            exact[2 * i + 1] = dot (k.longHalf, line + interval - longCentre, longTaps);
            exactKnown[i] = 1;
        }
    }
}

void OfflineTruePeakMeter::measure (const float* line, int n)
{
    // The doubled-rate signal from the interval first - margin to
    // first + n + margin - 1: samples, and halfway points from their central
    // taps. Vectors past the end read samples of an earlier block, which are
    // finite; what they give is not used.
    const int intervals = n + 2 * margin;
    halfway (line + first - margin - (centralTaps / 2 - 1), roundUp (intervals, group), halfwaySums.data());
    for (int i = 0; i < intervals; ++i)
    {
        const float sample = line[first - margin + i];
        estimated[static_cast<size_t> (2 * i)] = sample;
        estimated[static_cast<size_t> (2 * i + 1)] = halfwaySums[static_cast<size_t> (i)];
        exact[static_cast<size_t> (2 * i)] = sample;
        exactKnown[static_cast<size_t> (i)] = 0;
    }

    // The grid: every sample, halfway point and quarter point of the block's
    // intervals. The short stage's quarter phase is symmetric; split by the
    // parity of its taps it is one 8-tap filter over the samples and one over
    // the halfway points. An estimate less its slack is at most the signal's
    // magnitude there, so it may raise R.
    const auto& k = kernel();
    const float* q = k.shortPhase[shortPhases / 2];
    float* quarter = quarterSums.data();
    float* threeQuarter = quarter + capacity;
    const float* samples = line + first;
    const float* halfways = halfwaySums.data() + margin; // interval first on
    std::fill_n (quarter, n, 0.0f);
    std::fill_n (threeQuarter, n, 0.0f);
    for (int i = 0; i < shortTaps / 2; ++i)
    {
        const float odd = q[2 * i + 1], even = q[2 * i];
        for (int j = 0; j < n; ++j)
        {
            quarter[j] += odd * samples[j - 3 + i] + even * halfways[j - 4 + i];
            threeQuarter[j] += even * samples[j - 3 + i] + odd * halfways[j - 3 + i];
        }
    }
    const float quarterWeight = k.halfwayWeight[shortPhases / 2][0];
    const float threeQuarterWeight = k.halfwayWeight[shortPhases / 2][1];
    for (int j = 0; j < n; ++j)
    {
        const float slack = slackOfGroup[static_cast<size_t> ((j + 2 * group) / group)];
        const float reached = std::max (std::max (std::abs (samples[j]), lower (halfways[j], slack)),
                                        std::max (lower (quarter[j], slack * quarterWeight),
                                                  lower (threeQuarter[j], slack * threeQuarterWeight)));
        peak = std::max (peak, reached);
    }

    // The grid points that may be next to the peak, in order.
    const float coarseLimit = peak * keepRatio (perSample / 4);
    live.clear();
    for (int j = 0; j < n; ++j)
    {
        const float slack = slackOfGroup[static_cast<size_t> ((j + 2 * group) / group)];
        const int point = (first + j) * perSample;
        const GridPoint grid[] = { { point, samples[j], 0.0f },
                                   { point + perSample / 4, quarter[j], slack * quarterWeight },
                                   { point + perSample / 2, halfways[j], slack },
                                   { point + 3 * perSample / 4, threeQuarter[j],
                                     slack * threeQuarterWeight } };
        for (const auto& candidate : grid)
        {
            const float bound = upper (candidate.value, candidate.slack);
            if (bound >= coarseLimit && bound > 0.0f)
                live.push_back (candidate);
        }
    }

    // Halve the spacing around them: the point nearest the peak on the finer
    // grid is the nearest coarse point or a new point next to it.
    for (int spacing = perSample / 8; spacing >= 1 && !live.empty(); spacing /= 2)
    {
        const float limit = peak * keepRatio (spacing);
        next.clear();
        GridPoint previousAfter{ -1, 0.0f, 0.0f };
        for (const auto& point : live)
        {
            const int beforeIndex = point.index - spacing;
            const GridPoint before =
                beforeIndex == previousAfter.index ? previousAfter : estimateAt (beforeIndex);
            const GridPoint after = estimateAt (point.index + spacing);
            peak = std::max (peak,
                             std::max (lower (before.value, before.slack), lower (after.value, after.slack)));
            for (const auto& candidate : { before, point, after })
            {
                const float bound = upper (candidate.value, candidate.slack);
                if (bound >= limit && bound > 0.0f && (next.empty() || next.back().index < candidate.index))
                    next.push_back (candidate);
            }
            previousAfter = after;
        }
        std::swap (live, next);
    }

    // On the finest grid the peak's nearest point is one of these. Their
    // exact values, and two points either side for the parabolas through the
    // local maxima; past the block's last interval only its next sample is
    // known yet.
    constexpr int reach = 2;
    const int lastKnown = (first + n) * perSample;
    int runFirst = 0, runLast = -1;
    for (const auto& point : live)
    {
        if (point.index - reach > runLast + 1)
        {
            if (runLast >= runFirst)
                refine (line, runFirst, runLast);
            runFirst = point.index - reach;
        }
        runLast = std::min (point.index + reach, lastKnown);
    }
    if (runLast >= runFirst)
        refine (line, runFirst, runLast);
}

void OfflineTruePeakMeter::refine (const float* line, int firstPoint, int lastPoint)
{
    // The halfway points under the short taps of the run's points.
    constexpr int zBase = 2 * (first - margin);
    computeExact (line, (firstPoint / shortPhases - shortCentre) / 2,
                  (lastPoint / shortPhases + shortTaps - 1 - shortCentre) / 2);
    const auto& k = kernel();
    const int count = lastPoint - firstPoint + 1;
    float* v = fine.data();
    for (int i = 0; i < count; ++i)
    {
        const int z = (firstPoint + i) / shortPhases;
        const int phase = (firstPoint + i) % shortPhases;
        v[i] = phase == 0 ? exact[static_cast<size_t> (z - zBase)]
                          : dot (k.shortPhase[phase], exact.data() + z - shortCentre - zBase, shortTaps);
    }

    float found = largestMagnitude (v, count);
    // A parabola through each local maximum of the magnitude and its two
    // neighbours. With the middle point the largest of the three the vertex
    // lies within half a point of it, so the correction stays small.
    for (int i = 1; i + 1 < count; ++i)
    {
        const float a = v[i - 1], m = v[i], b = v[i + 1];
        const float am = std::abs (m);
        if (am < std::abs (a) || am < std::abs (b))
            continue;
        const float d = a - 2.0f * m + b;
        if (d != 0.0f)
            found = std::max (found, std::abs (m - (b - a) * (b - a) * 0.125f / d));
    }
    peak = std::max (peak, found);
}

} // namespace tolvo::render
