#include "dsp/TruePeakMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <iterator>
#include <numbers>

namespace tolvo
{

// The points of one long-stage call, in push order, are
//   0: the value pushed eight pushes before c, 1..3: the phase points after it,
//   4: the value pushed eight pushes before y, 5..7: the phase points after it.
// Push one sees the window [o15 .. o1, c] and push two [o14 .. o1, c, y], where
// ok is the value pushed k pushes before c; push two's write replaces o15.
//
// Both SIMD paths write s and c first, as the definition does, but no vector
// load in the same call covers a slot just written: the newest values are
// spliced into the windows in registers. A vector load over a fresh scalar
// store cannot be forwarded and waits until the store reaches the cache.
struct TruePeakKernels
{
    static float examineScalar (TruePeakMeter& m, float x, float peak) noexcept
    {
        const float a1 = std::abs (m.prev1);
        if (a1 >= std::abs (m.prev2) && a1 >= std::abs (x))
        {
            const float d = m.prev2 - 2.0f * m.prev1 + x;
            if (d != 0.0f)
                peak = std::max (peak, std::abs (m.prev1 - (x - m.prev2) * (x - m.prev2) * 0.125f / d));
        }
        peak = std::max (peak, std::abs (x));
        m.prev2 = m.prev1;
        m.prev1 = x;
        return peak;
    }

    static float horizontalSum (__m128 v) noexcept
    {
        v = _mm_add_ps (v, _mm_movehl_ps (v, v));
        v = _mm_add_ss (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
        return _mm_cvtss_f32 (v);
    }

    // Sums of four vectors, one per lane.
    static __m128 laneSums (__m128 a, __m128 b, __m128 c, __m128 d) noexcept
    {
        const __m128 ab = _mm_add_ps (_mm_unpacklo_ps (a, b), _mm_unpackhi_ps (a, b));
        const __m128 cd = _mm_add_ps (_mm_unpacklo_ps (c, d), _mm_unpackhi_ps (c, d));
        return _mm_add_ps (_mm_movelh_ps (ab, cd), _mm_movehl_ps (cd, ab));
    }

    static __m128 dot16Partial (const float* k, __m128 x0, __m128 x1, __m128 x2, __m128 x3) noexcept
    {
        const __m128 lo = _mm_add_ps (_mm_mul_ps (_mm_load_ps (k), x0), _mm_mul_ps (_mm_load_ps (k + 4), x1));
        const __m128 hi =
            _mm_add_ps (_mm_mul_ps (_mm_load_ps (k + 8), x2), _mm_mul_ps (_mm_load_ps (k + 12), x3));
        return _mm_add_ps (lo, hi);
    }

    // The examine step over four consecutive points x, with the two points before
    // each of them in p1 and p2. Branch-free, but rounded exactly like the
    // sequential definition.
    static __m128 examineFour (__m128 x, __m128 p1, __m128 p2) noexcept
    {
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 ax = _mm_and_ps (x, absMask);
        const __m128 a1 = _mm_and_ps (p1, absMask);
        const __m128 a2 = _mm_and_ps (p2, absMask);
        const __m128 d = _mm_add_ps (_mm_sub_ps (p2, _mm_add_ps (p1, p1)), x);
        const __m128 isLocalMax = _mm_and_ps (_mm_and_ps (_mm_cmpge_ps (a1, a2), _mm_cmpge_ps (a1, ax)),
                                              _mm_cmpneq_ps (d, _mm_setzero_ps()));
        const __m128 t = _mm_sub_ps (x, p2);
        const __m128 vertex =
            _mm_sub_ps (p1, _mm_div_ps (_mm_mul_ps (_mm_mul_ps (t, t), _mm_set1_ps (0.125f)), d));
        return _mm_max_ps (ax, _mm_and_ps (isLocalMax, _mm_and_ps (vertex, absMask)));
    }

    struct LongCall
    {
        int taps;
        int half;
        int w;  // longWrite before this call
        int rw; // where this call's input goes in reversedDelay
        int j;  // shortWrite before this call
        float c;
    };

    static LongCall writeInputAndFirstPush (TruePeakMeter& m, float s) noexcept
    {
        LongCall call;
        call.taps = m.longTaps;
        call.half = call.taps / 2;
        call.w = m.longWrite;
        call.rw = call.taps - 1 - call.w;
        call.j = m.shortWrite;
        call.c = m.longDelay[call.w + call.half];

        m.longDelay[call.w + call.taps] = s;
        m.longDelay[call.w] = s;
        m.reversedDelay[call.rw + call.taps] = s;
        m.reversedDelay[call.rw] = s;
        m.longWrite = call.w + 1 == call.taps ? 0 : call.w + 1;

        m.shortDelay[call.j + 16] = call.c;
        m.shortDelay[call.j] = call.c;
        return call;
    }

    static void writeSecondPush (TruePeakMeter& m, int j, float y) noexcept
    {
        const int next = (j + 1) & 15;
        m.shortDelay[next + 16] = y;
        m.shortDelay[next] = y;
        m.shortWrite = (j + 2) & 15;
    }

    static float measureSse2 (TruePeakMeter& m, float s) noexcept
    {
        const LongCall call = writeInputAndFirstPush (m, s);

        // Half-sample point: the kernel is symmetric, so tap i weighs the i-th
        // oldest and the i-th newest input together; s is the newest.
        const float* forward = m.longDelay + call.w + 1;
        const float* reversed = m.reversedDelay + call.rw;
        const float* kernel = m.longKernel;
        const __m128 newest = _mm_move_ss (
            _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (_mm_loadu_ps (reversed + 1)), 4)),
            _mm_set_ss (s));
        __m128 acc0 = _mm_mul_ps (_mm_load_ps (kernel), _mm_add_ps (_mm_loadu_ps (forward), newest));
        __m128 acc1 = _mm_mul_ps (_mm_load_ps (kernel + 4),
                                  _mm_add_ps (_mm_loadu_ps (forward + 4), _mm_loadu_ps (reversed + 4)));
        __m128 acc2 = _mm_mul_ps (_mm_load_ps (kernel + 8),
                                  _mm_add_ps (_mm_loadu_ps (forward + 8), _mm_loadu_ps (reversed + 8)));
        __m128 acc3 = _mm_mul_ps (_mm_load_ps (kernel + 12),
                                  _mm_add_ps (_mm_loadu_ps (forward + 12), _mm_loadu_ps (reversed + 12)));
        for (int i = 16; i < call.half; i += 16)
        {
            acc0 = _mm_add_ps (
                acc0, _mm_mul_ps (_mm_load_ps (kernel + i),
                                  _mm_add_ps (_mm_loadu_ps (forward + i), _mm_loadu_ps (reversed + i))));
            acc1 = _mm_add_ps (acc1, _mm_mul_ps (_mm_load_ps (kernel + i + 4),
                                                 _mm_add_ps (_mm_loadu_ps (forward + i + 4),
                                                             _mm_loadu_ps (reversed + i + 4))));
            acc2 = _mm_add_ps (acc2, _mm_mul_ps (_mm_load_ps (kernel + i + 8),
                                                 _mm_add_ps (_mm_loadu_ps (forward + i + 8),
                                                             _mm_loadu_ps (reversed + i + 8))));
            acc3 = _mm_add_ps (acc3, _mm_mul_ps (_mm_load_ps (kernel + i + 12),
                                                 _mm_add_ps (_mm_loadu_ps (forward + i + 12),
                                                             _mm_loadu_ps (reversed + i + 12))));
        }
        const float y = horizontalSum (_mm_add_ps (_mm_add_ps (acc0, acc1), _mm_add_ps (acc2, acc3)));
        const float c = call.c;

        const float* line = m.shortDelay + call.j;
        const __m128 q0 = _mm_loadu_ps (line + 1);  // o15 o14 o13 o12
        const __m128 q1 = _mm_loadu_ps (line + 5);  // o11 o10 o9 o8
        const __m128 q2 = _mm_loadu_ps (line + 9);  // o7 o6 o5 o4
        const __m128 q3 = _mm_loadu_ps (line + 12); // o4 o3 o2 o1
        const __m128 first3 = _mm_shuffle_ps (q3, _mm_unpackhi_ps (q3, _mm_set1_ps (c)),
                                              _MM_SHUFFLE (3, 2, 2, 1)); // o3 o2 o1 c
        const __m128 w20 = _mm_loadu_ps (line + 2);                      // o14 o13 o12 o11
        const __m128 w21 = _mm_loadu_ps (line + 6);                      // o10 o9 o8 o7
        const __m128 w22 = _mm_loadu_ps (line + 10);                     // o6 o5 o4 o3
        const __m128 w23 = _mm_shuffle_ps (q3, _mm_unpacklo_ps (_mm_set_ss (c), _mm_set_ss (y)),
                                           _MM_SHUFFLE (1, 0, 3, 2)); // o2 o1 c y

        const float* k1 = m.phaseKernels[0];
        const float* k2 = m.phaseKernels[1];
        const float* k3 = m.phaseKernels[2];
        const __m128 zero = _mm_setzero_ps();
        __m128 first =
            laneSums (zero, dot16Partial (k1, q0, q1, q2, first3), dot16Partial (k2, q0, q1, q2, first3),
                      dot16Partial (k3, q0, q1, q2, first3));
        __m128 second =
            laneSums (zero, dot16Partial (k1, w20, w21, w22, w23), dot16Partial (k2, w20, w21, w22, w23),
                      dot16Partial (k3, w20, w21, w22, w23));
        first = _mm_move_ss (first, _mm_set_ss (line[8]));   // o8
        second = _mm_move_ss (second, _mm_set_ss (line[9])); // o7

        writeSecondPush (m, call.j, y);

        // Each point's two predecessors, the first ones carried over from the last call.
        const __m128 carried = _mm_unpacklo_ps (_mm_set_ss (m.prev2), _mm_set_ss (m.prev1));
        const __m128 prev1A = _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (first), 4)),
                                           _mm_set_ss (m.prev1));
        const __m128 prev2A = _mm_shuffle_ps (carried, first, _MM_SHUFFLE (1, 0, 1, 0));
        const __m128 prev1B = _mm_shuffle_ps (_mm_shuffle_ps (first, second, _MM_SHUFFLE (0, 0, 3, 3)),
                                              second, _MM_SHUFFLE (2, 1, 2, 0));
        const __m128 prev2B = _mm_shuffle_ps (first, second, _MM_SHUFFLE (1, 0, 3, 2));
        __m128 peaks = _mm_max_ps (examineFour (first, prev1A, prev2A), examineFour (second, prev1B, prev2B));
        peaks = _mm_max_ps (peaks, _mm_movehl_ps (peaks, peaks));
        peaks = _mm_max_ss (peaks, _mm_shuffle_ps (peaks, peaks, _MM_SHUFFLE (1, 1, 1, 1)));

        m.prev2 = _mm_cvtss_f32 (_mm_shuffle_ps (second, second, _MM_SHUFFLE (2, 2, 2, 2)));
        m.prev1 = _mm_cvtss_f32 (_mm_shuffle_ps (second, second, _MM_SHUFFLE (3, 3, 3, 3)));
        return _mm_cvtss_f32 (peaks);
    }

    __attribute__ ((target ("avx2,fma"))) static __m256 examineEight (__m256 x, __m256 p1, __m256 p2) noexcept
    {
        const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        const __m256 ax = _mm256_and_ps (x, absMask);
        const __m256 a1 = _mm256_and_ps (p1, absMask);
        const __m256 a2 = _mm256_and_ps (p2, absMask);
        const __m256 d = _mm256_add_ps (_mm256_sub_ps (p2, _mm256_add_ps (p1, p1)), x);
        const __m256 isLocalMax = _mm256_and_ps (
            _mm256_and_ps (_mm256_cmp_ps (a1, a2, _CMP_GE_OQ), _mm256_cmp_ps (a1, ax, _CMP_GE_OQ)),
            _mm256_cmp_ps (d, _mm256_setzero_ps(), _CMP_NEQ_UQ));
        const __m256 t = _mm256_sub_ps (x, p2);
        const __m256 vertex = _mm256_sub_ps (
            p1, _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (t, t), _mm256_set1_ps (0.125f)), d));
        return _mm256_max_ps (ax, _mm256_and_ps (isLocalMax, _mm256_and_ps (vertex, absMask)));
    }

    __attribute__ ((target ("avx2,fma"))) static __m256 dot16Partial (const float* k, __m256 lo,
                                                                      __m256 hi) noexcept
    {
        return _mm256_fmadd_ps (_mm256_load_ps (k + 8), hi, _mm256_mul_ps (_mm256_load_ps (k), lo));
    }

    __attribute__ ((target ("avx2,fma"))) static float measureAvx2 (TruePeakMeter& m, float s) noexcept
    {
        const LongCall call = writeInputAndFirstPush (m, s);

        const float* forward = m.longDelay + call.w + 1;
        const float* reversed = m.reversedDelay + call.rw;
        const float* kernel = m.longKernel;
        const __m256 newest =
            _mm256_blend_ps (_mm256_permutevar8x32_ps (_mm256_loadu_ps (reversed + 1),
                                                       _mm256_setr_epi32 (0, 0, 1, 2, 3, 4, 5, 6)),
                             _mm256_set1_ps (s), 0x01);
        __m256 acc0 =
            _mm256_mul_ps (_mm256_load_ps (kernel), _mm256_add_ps (_mm256_loadu_ps (forward), newest));
        __m256 acc1 =
            _mm256_mul_ps (_mm256_load_ps (kernel + 8),
                           _mm256_add_ps (_mm256_loadu_ps (forward + 8), _mm256_loadu_ps (reversed + 8)));
        __m256 acc2 =
            _mm256_mul_ps (_mm256_load_ps (kernel + 16),
                           _mm256_add_ps (_mm256_loadu_ps (forward + 16), _mm256_loadu_ps (reversed + 16)));
        __m256 acc3 =
            _mm256_mul_ps (_mm256_load_ps (kernel + 24),
                           _mm256_add_ps (_mm256_loadu_ps (forward + 24), _mm256_loadu_ps (reversed + 24)));
        for (int i = 32; i < call.half; i += 32)
        {
            acc0 = _mm256_fmadd_ps (
                _mm256_load_ps (kernel + i),
                _mm256_add_ps (_mm256_loadu_ps (forward + i), _mm256_loadu_ps (reversed + i)), acc0);
            acc1 = _mm256_fmadd_ps (
                _mm256_load_ps (kernel + i + 8),
                _mm256_add_ps (_mm256_loadu_ps (forward + i + 8), _mm256_loadu_ps (reversed + i + 8)), acc1);
            acc2 = _mm256_fmadd_ps (
                _mm256_load_ps (kernel + i + 16),
                _mm256_add_ps (_mm256_loadu_ps (forward + i + 16), _mm256_loadu_ps (reversed + i + 16)),
                acc2);
            acc3 = _mm256_fmadd_ps (
                _mm256_load_ps (kernel + i + 24),
                _mm256_add_ps (_mm256_loadu_ps (forward + i + 24), _mm256_loadu_ps (reversed + i + 24)),
                acc3);
        }
        const __m256 acc = _mm256_add_ps (_mm256_add_ps (acc0, acc1), _mm256_add_ps (acc2, acc3));
        const float y =
            horizontalSum (_mm_add_ps (_mm256_castps256_ps128 (acc), _mm256_extractf128_ps (acc, 1)));
        const float c = call.c;

        const float* line = m.shortDelay + call.j;
        const __m256 firstLo = _mm256_loadu_ps (line + 1); // o15 .. o8
        const __m256 firstHi = _mm256_blend_ps (
            _mm256_permutevar8x32_ps (_mm256_loadu_ps (line + 8), _mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 7)),
            _mm256_set1_ps (c), 0x80);                      // o7 .. o1 c
        const __m256 secondLo = _mm256_loadu_ps (line + 2); // o14 .. o7
        const __m256 secondHi =
            _mm256_blend_ps (_mm256_permutevar8x32_ps (firstHi, _mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 7)),
                             _mm256_set1_ps (y), 0x80); // o6 .. o1 c y

        const float* k1 = m.phaseKernels[0];
        const float* k2 = m.phaseKernels[1];
        const float* k3 = m.phaseKernels[2];
        const __m256 zero = _mm256_setzero_ps();
        const __m256 sums0 = _mm256_hadd_ps (
            _mm256_hadd_ps (zero, dot16Partial (k1, firstLo, firstHi)),
            _mm256_hadd_ps (dot16Partial (k2, firstLo, firstHi), dot16Partial (k3, firstLo, firstHi)));
        const __m256 sums1 = _mm256_hadd_ps (
            _mm256_hadd_ps (zero, dot16Partial (k1, secondLo, secondHi)),
            _mm256_hadd_ps (dot16Partial (k2, secondLo, secondHi), dot16Partial (k3, secondLo, secondHi)));
        const __m256 phasePoints = _mm256_add_ps (_mm256_permute2f128_ps (sums0, sums1, 0x20),
                                                  _mm256_permute2f128_ps (sums0, sums1, 0x31));
        const __m256 delayedPoints =
            _mm256_setr_m128 (_mm_set_ss (line[8]), _mm_set_ss (line[9])); // o8 in lane 0, o7 in lane 4
        const __m256 points = _mm256_blend_ps (phasePoints, delayedPoints, 0x11);

        writeSecondPush (m, call.j, y);

        const __m256 carried = _mm256_setr_ps (m.prev2, m.prev1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        const __m256 prev1 =
            _mm256_blend_ps (_mm256_permutevar8x32_ps (points, _mm256_setr_epi32 (0, 0, 1, 2, 3, 4, 5, 6)),
                             _mm256_set1_ps (m.prev1), 0x01);
        const __m256 prev2 = _mm256_blend_ps (
            _mm256_permutevar8x32_ps (points, _mm256_setr_epi32 (0, 0, 0, 1, 2, 3, 4, 5)), carried, 0x03);
        const __m256 peaks8 = examineEight (points, prev1, prev2);
        __m128 peaks = _mm_max_ps (_mm256_castps256_ps128 (peaks8), _mm256_extractf128_ps (peaks8, 1));
        peaks = _mm_max_ps (peaks, _mm_movehl_ps (peaks, peaks));
        peaks = _mm_max_ss (peaks, _mm_shuffle_ps (peaks, peaks, _MM_SHUFFLE (1, 1, 1, 1)));

        const __m128 upper = _mm256_extractf128_ps (points, 1);
        m.prev2 = _mm_cvtss_f32 (_mm_shuffle_ps (upper, upper, _MM_SHUFFLE (2, 2, 2, 2)));
        m.prev1 = _mm_cvtss_f32 (_mm_shuffle_ps (upper, upper, _MM_SHUFFLE (3, 3, 3, 3)));
        return _mm_cvtss_f32 (peaks);
    }

    // Above 100 kHz only one value is pushed per call and only two points are
    // examined, so the sequential form costs little. As in the long-stage
    // paths, the window is read before s is written and s spliced in.
    static float measureShortOnly (TruePeakMeter& m, float s) noexcept
    {
        const int j = m.shortWrite;
        const float* line = m.shortDelay + j;
        const __m128 x0 = _mm_loadu_ps (line + 1);
        const __m128 x1 = _mm_loadu_ps (line + 5);
        const __m128 x2 = _mm_loadu_ps (line + 9);
        const __m128 last = _mm_loadu_ps (line + 12);
        const __m128 x3 =
            _mm_shuffle_ps (last, _mm_unpackhi_ps (last, _mm_set1_ps (s)), _MM_SHUFFLE (3, 2, 2, 1));

        m.shortDelay[j + 16] = s;
        m.shortDelay[j] = s;
        m.shortWrite = (j + 1) & 15;

        float peak = examineScalar (m, m.shortDelay[j + 8], 0.0f);
        for (int p = 1; p < m.phases; ++p)
            peak =
                examineScalar (m, horizontalSum (dot16Partial (m.phaseKernels[p - 1], x0, x1, x2, x3)), peak);
        return peak;
    }
};

void TruePeakMeter::prepare (double sampleRate) noexcept
{
    constexpr double pi = std::numbers::pi;

    longStage = sampleRate <= 100000.0;
    phases = sampleRate > 100000.0 ? 2 : 4;
    longTaps = sampleRate <= 50000.0 ? 256 : 64;

    // A Hann-windowed sinc sampled halfway between samples. The formula is
    // symmetric about the centre; mirroring the first half keeps the stored taps
    // exactly so, which the paired long dot product relies on.
    const int half = longTaps / 2;
    double taps[maxLongTaps]{};
    for (int i = 0; i < half; ++i)
    {
        const double t = (i - half + 0.5) * pi;
        taps[i] = 0.5 * (1.0 + std::cos (t / half)) * std::sin (t) / t;
        taps[longTaps - 1 - i] = taps[i];
    }
    double sum = 0.0;
    for (int i = 0; i < longTaps; ++i)
        sum += taps[i];
    std::fill (std::begin (longKernel), std::end (longKernel), 0.0f);
    for (int i = 0; i < longTaps; ++i)
        longKernel[i] = static_cast<float> (taps[i] / sum);

    // Sinc under a Hann window of half-width 9, shifted by p / phases of a push
    // period. Stored reversed so that the oldest value in the window meets the
    // first tap.
    std::memset (phaseKernels, 0, sizeof (phaseKernels));
    for (int p = 1; p < phases; ++p)
    {
        double values[shortTaps];
        double phaseSum = 0.0;
        for (int j = 0; j < shortTaps; ++j)
        {
            const double t = (j - 8 + static_cast<double> (p) / phases) * pi;
            values[j] = (0.5 + 0.5 * std::cos (t / 9.0)) * std::sin (t) / t;
            phaseSum += values[j];
        }
        for (int j = 0; j < shortTaps; ++j)
            phaseKernels[p - 1][shortTaps - 1 - j] = static_cast<float> (values[j] / phaseSum);
    }

    simdPath = simd::activePath();
    reset();
}

void TruePeakMeter::reset() noexcept
{
    std::fill (std::begin (longDelay), std::end (longDelay), 0.0f);
    std::fill (std::begin (reversedDelay), std::end (reversedDelay), 0.0f);
    std::fill (std::begin (shortDelay), std::end (shortDelay), 0.0f);
    longWrite = 0;
    shortWrite = 0;
    prev1 = 0.0f;
    prev2 = 0.0f;
}

float TruePeakMeter::measure (float sample) noexcept
{
    if (!longStage)
        return TruePeakKernels::measureShortOnly (*this, sample);
    if (simdPath == simd::Path::avx2)
        return TruePeakKernels::measureAvx2 (*this, sample);
    return TruePeakKernels::measureSse2 (*this, sample);
}

} // namespace tolvo
