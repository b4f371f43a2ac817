#include "tools/render/OfflineTruePeakMeter.h"

#include "dsp/Simd.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <type_traits>
#include <utility>

namespace tolvo::render
{
namespace
{
constexpr int perSample = OfflineTruePeakMeter::pointsPerSample;
constexpr int longTaps = OfflineTruePeakMeter::longTapCount;
constexpr int shortTaps = OfflineTruePeakMeter::shortTapCount;
constexpr int shortPhases = perSample / 2;
constexpr int shortCentre = shortTaps / 2 - 1;

// At 2048 taps, beta 8 puts the window's sidelobes near -80 dB (1e-4 of the
// level, 0.001 dB) with a transition band from 0.4988 to 0.5012 of the sample
// rate. The short stage sees content below a quarter of its doubled rate and
// must reject it above three quarters: 16 taps with beta 10 do that within
// 2e-5.
constexpr double longBeta = 8.0;
constexpr double shortBeta = 10.0;

// Which points can be next to the file's peak. Let the peak M be at t, and g
// the point nearest to it on a grid of spacing d (in samples), so |g - t| <=
// d / 2. The slope is zero at t, and a signal band-limited to B cycles per
// sample has |x''| <= (2 pi B)^2 M (Bernstein's inequality), so
//     |x(g)| >= M (1 - (pi B d)^2 / 2).
// The reconstruction passes nothing above about 0.501 of the sample rate but
// leakage 80 dB down, so B = 0.6 holds with room. Every point computed is the
// signal's value there, so the largest so far, R, is at most M; a point below
// R times that factor cannot be the one next to the peak. On the
// quarter-sample grid the factor is 0.889 (1.02 dB): on drums only the loudest
// hits come that close to the largest value, on a steady full-scale tone every
// crest does. Around the points that do, every point of the 1/16-sample grid
// within reach of the peak is computed: the quarter point's own interval and
// its neighbours.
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

constexpr int fftSize = OfflineTruePeakMeter::fftSize;
constexpr int bins = fftSize / 2 + 1;

// The long filter as a fast convolution, made once per process and shared:
// FFTW's plans may be used from any thread, only planning may not.
struct LongFilter
{
    fftwf_plan forward = nullptr, inverse = nullptr;
    // The spectrum of the kernel, with the 1 / fftSize the inverse leaves out,
    // as (real, imaginary) pairs.
    std::vector<float> response;
};

const LongFilter& longFilter()
{
    static const LongFilter filter = []
    {
        // Weights x[c - 1023 + k] for the halfway point of the interval from c;
        // symmetric, scaled to unit gain at DC. Being symmetric, the kernel
        // convolved with the signal gives that point 1024 samples later.
        std::vector<double> kernel (longTaps);
        double sum = 0.0;
        for (int k = 0; k < longTaps; ++k)
        {
            kernel[static_cast<size_t> (k)] =
                windowedSinc (longTaps / 2 - 1 - k + 0.5, longTaps / 2, longBeta);
            sum += kernel[static_cast<size_t> (k)];
        }
        for (int k = 0; k < longTaps / 2; ++k)
        {
            kernel[static_cast<size_t> (k)] /= sum;
            kernel[static_cast<size_t> (longTaps - 1 - k)] = kernel[static_cast<size_t> (k)];
        }

        // The kernel's spectrum in double precision, rounded once.
        auto* time = fftw_alloc_real (fftSize);
        auto* frequency = fftw_alloc_complex (bins);
        auto* transform = fftw_plan_dft_r2c_1d (fftSize, time, frequency, FFTW_ESTIMATE);
        std::fill_n (time, fftSize, 0.0);
        std::copy (kernel.begin(), kernel.end(), time);
        fftw_execute (transform);
        LongFilter made;
        made.response.resize (2 * bins);
        for (int i = 0; i < bins; ++i)
            for (int part = 0; part < 2; ++part)
                made.response[static_cast<size_t> (2 * i + part)] =
                    static_cast<float> (frequency[i][part] / fftSize);
        fftw_destroy_plan (transform);
        fftw_free (frequency);
        fftw_free (time);

        // Estimated plans: measured ones would differ from run to run.
        auto* signal = fftwf_alloc_real (fftSize);
        auto* spectrum = fftwf_alloc_complex (bins);
        made.forward = fftwf_plan_dft_r2c_1d (fftSize, signal, spectrum, FFTW_ESTIMATE);
        made.inverse = fftwf_plan_dft_c2r_1d (fftSize, spectrum, signal, FFTW_ESTIMATE);
        fftwf_free (spectrum);
        fftwf_free (signal);
        return made;
    }();
    return filter;
}

// The short stage: weights[t][p] weights z[P - 7 + t] for the point p / 8 of
// a doubled-rate sample after z[P]; each phase at unit gain at DC, phase 0 the
// sample itself.
//
// Being symmetric, the kernel gives phase 8 - p the weights of phase p in
// reverse order, so the pair is computed from the sums and differences of the
// taps mirrored about the midpoint between z[P] and z[P + 1]:
//     phase p     = even[p] . S + odd[p] . D
//     phase 8 - p = even[p] . S - odd[p] . D
// with S[t] = z[P - 7 + t] + z[P + 8 - t] and D[t] their difference, t < 8,
// and phase 4 = even[4] . S. Half the multiplications of the plain sums.
struct ShortKernel
{
    // The quarter phase, whose taps split by parity into one filter over the
    // samples and one over the halfway points.
    float quarter[shortTaps];
    // Each weight in all the lanes of the widest vector, so that the kernels
    // multiply by it straight from memory: even for phases 1 to 4, odd for 1
    // to 3 (row 0 unused).
    alignas (64) float even[shortPhases / 2 + 1][shortTaps / 2][16];
    alignas (64) float odd[shortPhases / 2][shortTaps / 2][16];
};

const ShortKernel& shortKernel()
{
    static const ShortKernel table = []
    {
        ShortKernel made{};
        for (int p = 1; p <= shortPhases / 2; ++p)
        {
            double values[shortTaps];
            double sum = 0.0;
            for (int t = 0; t < shortTaps; ++t)
            {
                values[t] = windowedSinc (shortCentre - t + static_cast<double> (p) / shortPhases,
                                          shortTaps / 2, shortBeta);
                sum += values[t];
            }
            for (int t = 0; t < shortTaps / 2; ++t)
            {
                const double mirrored = values[shortTaps - 1 - t];
                std::fill_n (made.even[p][t], 16, static_cast<float> (0.5 * (values[t] + mirrored) / sum));
                if (p < shortPhases / 2)
                    std::fill_n (made.odd[p][t], 16, static_cast<float> (0.5 * (values[t] - mirrored) / sum));
            }
            if (p == shortPhases / 2)
                for (int t = 0; t < shortTaps; ++t)
                    made.quarter[t] = static_cast<float> (values[t] / sum);
        }
        return made;
    }();
    return table;
}

// The kernels for SSE2 (every x86-64), AVX2 and AVX-512, written once and
// compiled for each; each output adds its terms in the same order on every
// path, so all give the same results.
using Float4 = float __attribute__ ((vector_size (16)));
using Float8 = float __attribute__ ((vector_size (32)));
using Float16 = float __attribute__ ((vector_size (64)));
using Int4 = std::int32_t __attribute__ ((vector_size (16)));
using Int8 = std::int32_t __attribute__ ((vector_size (32)));

// The helpers below take and return vectors, which would pass differently
// with and without AVX; they are always inlined into the code of one path, so
// no call passes one. (GCC says so at the end of the file, where it makes
// them, so the note stays off from here on.)
#pragma GCC diagnostic ignored "-Wpsabi"

template <typename Vector>
[[gnu::always_inline]] inline Vector loadAs (const float* from) noexcept
{
    Vector x;
    std::memcpy (&x, from, sizeof x);
    return x;
}

// The sign bit cleared: one instruction.
template <typename Vector>
[[gnu::always_inline]] inline Vector magnitudeOf (Vector x) noexcept
{
    if constexpr (std::is_same_v<Vector, float>)
        return std::abs (x);
    else
    {
        using Bits = decltype (x < x);
        return reinterpret_cast<Vector> (reinterpret_cast<Bits> (x) & 0x7fffffff);
    }
}

template <typename Vector>
[[gnu::always_inline]] inline Vector largerOf (Vector a, Vector b) noexcept
{
    return a > b ? a : b;
}

// The largest magnitude among the four coarse points of the intervals from
// j on (a vector's worth, or one for a float): samples[j] and halfways[j]
// being interval j's sample and halfway point, the quarter point lies between
// them and the three-quarter point after the halfway point; both read samples
// and halfway points from four intervals either side.
template <typename Vector>
[[gnu::always_inline]] inline Vector coarsePointsOf (const float* q, const float* samples,
                                                     const float* halfways, int j) noexcept
{
    Vector quarter{}, threeQuarter{};
    for (int i = 0; i < shortTaps / 2; ++i)
    {
        const float odd = q[2 * i + 1], even = q[2 * i];
        const auto sample = loadAs<Vector> (samples + j - 3 + i);
        quarter += odd * sample + even * loadAs<Vector> (halfways + j - 4 + i);
        threeQuarter += even * sample + odd * loadAs<Vector> (halfways + j - 3 + i);
    }
    return largerOf (
        largerOf (magnitudeOf (loadAs<Vector> (samples + j)), magnitudeOf (loadAs<Vector> (halfways + j))),
        largerOf (magnitudeOf (quarter), magnitudeOf (threeQuarter)));
}

// The coarse points of n intervals: largest[j] is the largest magnitude among
// interval j's four, the return value the largest of all. A vector of
// intervals at a time, then the last few one by one with the same additions.
template <typename Vector>
[[gnu::always_inline]] inline float coarseOf (const float* q, const float* samples, const float* halfways,
                                              int n, float* largest) noexcept
{
    constexpr int lanes = sizeof (Vector) / sizeof (float);
    Vector all{};
    int j = 0;
    for (; j + lanes <= n; j += lanes)
    {
        const auto here = coarsePointsOf<Vector> (q, samples, halfways, j);
        std::memcpy (largest + j, &here, sizeof here);
        all = largerOf (all, here);
    }
    float found = 0.0f;
    for (int lane = 0; lane < lanes; ++lane)
        found = std::max (found, all[lane]);
    for (; j < n; ++j)
    {
        largest[j] = coarsePointsOf<float> (q, samples, halfways, j);
        found = std::max (found, largest[j]);
    }
    return found;
}

float coarseSse2 (const float* q, const float* samples, const float* halfways, int n, float* largest) noexcept
{
    return coarseOf<Float4> (q, samples, halfways, n, largest);
}

__attribute__ ((target ("avx512f,avx2"))) float
coarseAvx512 (const float* q, const float* samples, const float* halfways, int n, float* largest) noexcept
{
    return coarseOf<Float16> (q, samples, halfways, n, largest);
}

__attribute__ ((target ("avx2"))) float coarseAvx2 (const float* q, const float* samples,
                                                    const float* halfways, int n, float* largest) noexcept
{
    return coarseOf<Float8> (q, samples, halfways, n, largest);
}

// The lanes of a mask that are set, as bits: four at a time through SSE2's
// gathering of sign bits, which every x86-64 has.
template <typename Mask>
[[gnu::always_inline]] inline int laneBits (Mask mask) noexcept
{
    int bits = 0;
    for (int part = 0; part < static_cast<int> (sizeof (Mask) / sizeof (Int4)); ++part)
    {
        Int4 four;
        std::memcpy (&four, reinterpret_cast<const char*> (&mask) + part * sizeof four, sizeof four);
        bits |= __builtin_ia32_movmskps (reinterpret_cast<Float4> (four)) << (4 * part);
    }
    return bits;
}

// Lane i of the result is lane i - 1 of `v`, lane 0 the last lane of
// `before`.
template <typename Vector, std::size_t... lane>
[[gnu::always_inline]] inline Vector shiftedIn (Vector before, Vector v,
                                                std::index_sequence<lane...>) noexcept
{
    return __builtin_shufflevector (before, v, (sizeof...(lane) - 1 + lane)...);
}

template <typename Vector>
[[gnu::always_inline]] inline Vector laneBefore (Vector before, Vector v) noexcept
{
    return shiftedIn (before, v, std::make_index_sequence<sizeof (Vector) / sizeof (float)>{});
}

// Half the lanes of a vector, the first or the second, as a narrower vector;
// the vector itself when it is no wider.
template <typename Half, std::size_t from, typename Vector, std::size_t... lane>
[[gnu::always_inline]] inline Half lanesOf (Vector v, std::index_sequence<lane...>) noexcept
{
    return __builtin_shufflevector (v, v, (from + lane)...);
}

template <typename Half, typename Vector>
[[gnu::always_inline]] inline Half halfOf (Vector v, int half) noexcept
{
    constexpr auto halfLanes = sizeof (Half) / sizeof (float);
    if constexpr (sizeof (Half) == sizeof (Vector))
        return v;
    else
        return half == 0 ? lanesOf<Half, 0> (v, std::make_index_sequence<halfLanes>{})
                         : lanesOf<Half, halfLanes> (v, std::make_index_sequence<halfLanes>{});
}

// The vertex of the parabola through three neighbouring points, m the
// middle one.
inline float vertexOf (float a, float m, float b) noexcept
{
    const float d = a - 2.0f * m + b;
    return d != 0.0f ? std::abs (m - (b - a) * (b - a) * 0.125f / d) : 0.0f;
}

// Phases 1 to 7 of the doubled-rate samples from `centre` on (a vector's
// worth, or one for a float) into points[2 .. 8].
template <typename Vector>
[[gnu::always_inline]] inline void finePointsOf (const float* centre, Vector* points) noexcept
{
    // Each mirrored pair of taps once, into every phase's sums: few enough
    // vectors that all stay in registers.
    const auto& k = shortKernel();
    Vector even[shortPhases / 2 + 1]{}, odd[shortPhases / 2]{};
    for (int t = 0; t < shortTaps / 2; ++t)
    {
        const auto early = loadAs<Vector> (centre - shortCentre + t);
        const auto late = loadAs<Vector> (centre + shortCentre + 1 - t);
        const auto sum = early + late, difference = early - late;
        for (int p = 1; p < shortPhases / 2; ++p)
        {
            even[p] += loadAs<Vector> (k.even[p][t]) * sum;
            odd[p] += loadAs<Vector> (k.odd[p][t]) * difference;
        }
        even[shortPhases / 2] += loadAs<Vector> (k.even[shortPhases / 2][t]) * sum;
    }
    for (int p = 1; p < shortPhases / 2; ++p)
    {
        points[1 + p] = even[p] + odd[p];
        points[1 + shortPhases - p] = even[p] - odd[p];
    }
    points[1 + shortPhases / 2] = even[shortPhases / 2];
}

// The points of the 1/16-sample grid from the doubled-rate samples of each
// run z[first .. last] (the 8 points from each), and the largest magnitude
// among them and among the vertices of the parabolas through each local
// maximum of the magnitude and its two neighbours (the run's first point,
// whose neighbour before is not computed, excepted: the runs reach far
// enough that it is never the one next to the peak). With the middle point
// the largest of the three, the vertex lies within half a point of it, so the
// correction stays small. A vector of doubled-rate samples at a time, phase
// by phase, the points staying where they are computed: a phase's neighbours
// are the phases beside it, phase 0 of the next sample is z itself, and phase
// 7 of the sample before comes from the lane before. Lanes past the run are
// computed but not counted, so the result does not depend on the vector's
// width. The points are compared in vectors of `Half` (at most 8 lanes,
// which every path compares as a whole). Reads z[first - 7 .. last + lanes + 7].
template <typename Vector, typename Half>
[[gnu::always_inline]] inline float fineRunsOf (const float* z, const int* runs, int runCount) noexcept
{
    using Mask = decltype (Half{} < Half{});
    constexpr int lanes = sizeof (Vector) / sizeof (float);
    constexpr int halfLanes = sizeof (Half) / sizeof (float);
    Mask lane{};
    for (int i = 0; i < halfLanes; ++i)
        lane[i] = i;
    Half largest{};
    float found = 0.0f;
    for (int r = 0; r < runCount; ++r)
    {
        const int first = runs[2 * r], last = runs[2 * r + 1];
        // Phase 7 of the lanes before; before the run, one that no point
        // reaches.
        Vector previous{};
        previous[lanes - 1] = std::numeric_limits<float>::infinity();
        for (int at = first; at <= last; at += lanes)
        {
            // points[1 + p] is phase p; points[0] phase 7 of the sample
            // before, points[9] phase 0 of the next.
            Vector points[shortPhases + 2];
            points[1] = loadAs<Vector> (z + at);
            points[shortPhases + 1] = loadAs<Vector> (z + at + 1);
            finePointsOf (z + at, points);
            points[0] = laneBefore (previous, points[shortPhases]);
            previous = points[shortPhases];

            for (int half = 0; half < lanes / halfLanes; ++half)
            {
                const int from = half * halfLanes;
                if (at + from > last)
                    break;
                Half magnitudes[shortPhases + 2];
                for (int i = 0; i < shortPhases + 2; ++i)
                    magnitudes[i] = magnitudeOf (halfOf<Half> (points[i], half));
                const Mask counted = lane + (at + from) <= last;
                Half top{};
                Mask anyMaximum{};
                for (int p = 1; p <= shortPhases; ++p)
                {
                    top = largerOf (top, magnitudes[p]);
                    anyMaximum |= (magnitudes[p] >= magnitudes[p - 1]) & (magnitudes[p] >= magnitudes[p + 1]);
                }
                largest = largerOf (largest, counted ? top : Half{});

                // Few points are local maxima: one a crest.
                const int withMaximum = laneBits (anyMaximum & counted);
                if (withMaximum == 0)
                    continue;
                float values[shortPhases + 2][lanes];
                std::memcpy (values, points, sizeof values);
                for (int bits = withMaximum; bits != 0; bits &= bits - 1)
                {
                    const int i = from + __builtin_ctz (static_cast<unsigned> (bits));
                    for (int p = 1; p <= shortPhases; ++p)
                    {
                        const float before = values[p - 1][i], here = values[p][i], after = values[p + 1][i];
                        if (std::abs (here) >= std::abs (before) && std::abs (here) >= std::abs (after))
                            found = std::max (found, vertexOf (before, here, after));
                    }
                }
            }
        }
    }
    for (int i = 0; i < halfLanes; ++i)
        found = std::max (found, largest[i]);
    return found;
}

float fineRunsSse2 (const float* z, const int* runs, int runCount) noexcept
{
    return fineRunsOf<Float4, Float4> (z, runs, runCount);
}

__attribute__ ((target ("avx2"))) float fineRunsAvx2 (const float* z, const int* runs, int runCount) noexcept
{
    return fineRunsOf<Float8, Float8> (z, runs, runCount);
}

// Compared in halves: GCC makes the comparisons of 16 lanes one at a time
// when only the foundation subset may be used.
__attribute__ ((target ("avx512f,avx2"))) float fineRunsAvx512 (const float* z, const int* runs,
                                                                int runCount) noexcept
{
    return fineRunsOf<Float16, Float8> (z, runs, runCount);
}

// Copies n samples, each one that is not finite replaced by the last finite
// one before it (`held`, updated). Whole blocks are finite but for rare
// faults, so they are checked at once and copied as they are.
void copyHoldingFinite (const float* from, int n, float* to, float& held) noexcept
{
    std::uint32_t notFinite = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, from + i, sizeof bits);
        notFinite |= static_cast<std::uint32_t> ((bits & 0x7f800000u) == 0x7f800000u);
    }
    if (notFinite == 0)
    {
        std::copy_n (from, n, to);
        held = n > 0 ? from[n - 1] : held;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        held = std::isfinite (from[i]) ? from[i] : held;
        to[i] = held;
    }
}

} // namespace

template <typename T>
void OfflineTruePeakMeter::FftwRelease<T>::operator() (T* data) const noexcept
{
    fftwf_free (data);
}

OfflineTruePeakMeter::OfflineTruePeakMeter() = default;
OfflineTruePeakMeter::~OfflineTruePeakMeter() = default;

void OfflineTruePeakMeter::prepare (int channels, int)
{
    longFilter();
    shortKernel();
    switch (simd::activePath())
    {
        case simd::Path::avx512:
            coarse = coarseAvx512;
            fineRuns = fineRunsAvx512;
            break;
        case simd::Path::avx2:
            coarse = coarseAvx2;
            fineRuns = fineRunsAvx2;
            break;
        case simd::Path::sse2:
            coarse = coarseSse2;
            fineRuns = fineRunsSse2;
            break;
    }
    channelCount = std::clamp (channels, 1, 2);
    for (auto& channel : lines)
    {
        if (channel.frame == nullptr)
            channel.frame.reset (fftwf_alloc_real (fftSize));
        channel.samples.assign (lineLength, 0.0f);
        channel.halfways.assign (lineLength, 0.0f);
    }
    if (spectrum == nullptr)
    {
        spectrum.reset (reinterpret_cast<std::complex<float>*> (fftwf_alloc_complex (bins)));
        convolved.reset (fftwf_alloc_real (fftSize));
    }
    // Room past the line for the widest vector of the last points, and past
    // the frame for the scan of whole vectors; what lies there stays zero.
    z.assign (2 * lineLength + zRoom, 0.0f);
    largest.assign (64 * candidateWords, 0.0f);
    candidates.assign (candidateWords, 0);
    // At most one run per candidate interval, each a first and a last.
    runs.reserve (2 * frameLength);
    reset();
}

void OfflineTruePeakMeter::reset()
{
    for (auto& channel : lines)
    {
        if (channel.frame != nullptr)
            std::fill_n (channel.frame.get(), fftSize, 0.0f);
        std::fill (channel.samples.begin(), channel.samples.end(), 0.0f);
        std::fill (channel.halfways.begin(), channel.halfways.end(), 0.0f);
        channel.filled = 0;
        channel.lastFinite = 0.0f;
    }
    framesAdded = 0;
    peak = 0.0f;
}

void OfflineTruePeakMeter::add (const float* const* channels, int n)
{
    for (int c = 0; c < channelCount; ++c)
        addChannel (lines[static_cast<size_t> (c)], channels[c], n);
    framesAdded += n;
}

float OfflineTruePeakMeter::finish()
{
    // The last sample weighs on halfway points up to 1023 intervals after it,
    // and they on the points up to four intervals further. A complete frame
    // has searched the intervals up to 1024 + margin before its end.
    const long long lastNeeded = framesAdded + longTaps / 2 + margin;
    const std::vector<float> silence (frameLength, 0.0f);
    const std::array<const float*, 2> both{ silence.data(), silence.data() };
    do
        add (both.data(), frameLength - lines[0].filled);
    while (framesAdded - longTaps / 2 - margin <= lastNeeded);
    return peak;
}

void OfflineTruePeakMeter::addChannel (Channel& channel, const float* input, int n)
{
    constexpr int history = longTaps - 1;
    float* frame = channel.frame.get();
    for (int i = 0; i < n;)
    {
        const int count = std::min (n - i, frameLength - channel.filled);
        float* to = frame + history + channel.filled;
        copyHoldingFinite (input + i, count, to, channel.lastFinite);
        channel.filled += count;
        i += count;
        if (channel.filled == frameLength)
        {
            convolve (channel);
            search (channel);
            std::copy (frame + frameLength, frame + fftSize, frame);
            channel.filled = 0;
        }
    }
}

void OfflineTruePeakMeter::convolve (Channel& channel)
{
    // Overlap-save: of the circular convolution of the frame with the kernel,
    // the outputs from 2047 on are the linear one's. With the frame's new
    // samples starting at stream position s, output 2047 + j is the halfway
    // point of the interval from s - 1024 + j, and that interval's sample is
    // frame[1023 + j].
    const auto& filter = longFilter();
    auto* frequency = reinterpret_cast<fftwf_complex*> (spectrum.get());
    fftwf_execute_dft_r2c (filter.forward, channel.frame.get(), frequency);
    // Written out: the operator checks its result for infinities one by one.
    auto* values = reinterpret_cast<float*> (spectrum.get());
    const float* gains = filter.response.data();
    for (int i = 0; i < 2 * bins; i += 2)
    {
        const float re = values[i] * gains[i] - values[i + 1] * gains[i + 1];
        const float im = values[i] * gains[i + 1] + values[i + 1] * gains[i];
        values[i] = re;
        values[i + 1] = im;
    }
    fftwf_execute_dft_c2r (filter.inverse, frequency, convolved.get());

    const float* frame = channel.frame.get();
    std::copy_n (frame + longTaps / 2 - 1, frameLength, channel.samples.data() + 2 * margin);
    std::copy_n (convolved.get() + longTaps - 1, frameLength, channel.halfways.data() + 2 * margin);
}

void OfflineTruePeakMeter::search (Channel& channel)
{
    // The line holds the frame's intervals after 2 * margin of history; those
    // from `margin` on have their context on both sides and are searched.
    const float* samples = channel.samples.data();
    const float* halfways = channel.halfways.data();
    const float all =
        coarse (shortKernel().quarter, samples + margin, halfways + margin, frameLength, largest.data());
    peak = std::max (peak, all);

    // Around each coarse point that may be next to the peak, the peak lies
    // within two points of the fine grid, and its nearest fine point and the
    // neighbours of that one within three: the interval's own points, and the
    // last half of the interval before when its sample is such a point. They
    // are gathered in runs of doubled-rate samples, each standing for the 8
    // fine points from it. The scan looks at a vector of intervals at a time;
    // on most only the loudest few pass.
    const float limit = peak * keepRatio (perSample / 4);
    for (int word = 0; word < candidateWords; ++word)
    {
        std::uint64_t bits = 0;
        for (int part = 0; part < 16; ++part)
        {
            const auto four = loadAs<Float4> (largest.data() + 64 * word + 4 * part);
            bits |= static_cast<std::uint64_t> (laneBits ((four >= limit) & (four > 0.0f))) << (4 * part);
        }
        candidates[static_cast<size_t> (word)] = bits;
    }
    runs.clear();
    for (int j = nextCandidate (0, true); j < frameLength;)
    {
        const int end = nextCandidate (j, false); // one past the last of the run
        const int at = 2 * (margin + j);
        runs.push_back (std::abs (samples[margin + j]) >= limit ? at - 1 : at);
        runs.push_back (2 * (margin + end - 1) + 1);
        j = nextCandidate (end, true);
    }
    if (!runs.empty())
        searchFinely (channel);

    std::copy (channel.samples.end() - 2 * margin, channel.samples.end(), channel.samples.begin());
    std::copy (channel.halfways.end() - 2 * margin, channel.halfways.end(), channel.halfways.begin());
}

int OfflineTruePeakMeter::nextCandidate (int from, bool candidate) const noexcept
{
    // The first interval from `from` on that is (or is not) a candidate; past
    // the frame, frameLength or more.
    for (int word = from / 64; word < candidateWords; ++word)
    {
        auto bits =
            candidate ? candidates[static_cast<size_t> (word)] : ~candidates[static_cast<size_t> (word)];
        if (word == from / 64)
            bits &= ~std::uint64_t{} << (from % 64);
        if (bits != 0)
            return 64 * word + __builtin_ctzll (bits);
    }
    return 64 * candidateWords;
}

void OfflineTruePeakMeter::searchFinely (const Channel& channel)
{
    // The doubled-rate signal (sample, halfway point, ...) is laid out where
    // the runs read it: all of it when they are many, as on a steady tone.
    int reach = 0;
    for (size_t r = 0; r < runs.size(); r += 2)
        reach += (runs[r + 1] - runs[r] + zRoom) / 2;
    const bool whole = reach > lineLength / 4;
    int made = 0;
    for (size_t r = 0; r < runs.size(); r += 2)
    {
        const int from = whole ? 0 : std::max (made, (runs[r] - shortTaps / 2) / 2);
        const int to = whole ? lineLength : std::min (lineLength, (runs[r + 1] + zRoom) / 2 + 1);
        for (int i = from; i < to; ++i)
        {
            z[static_cast<size_t> (2 * i)] = channel.samples[static_cast<size_t> (i)];
            z[static_cast<size_t> (2 * i + 1)] = channel.halfways[static_cast<size_t> (i)];
        }
        made = std::max (made, to);
        if (whole)
            break;
    }
    peak = std::max (peak, fineRuns (z.data(), runs.data(), static_cast<int> (runs.size() / 2)));
}

} // namespace tolvo::render
