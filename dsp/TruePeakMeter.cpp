#include "dsp/TruePeakMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

// GCC 12.2's AVX-512 header initialises its "undefined" vectors from
// themselves, which -Wuninitialized reports at the header's lines once the
// intrinsics are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace tolvo
{

// The points of one long-stage call, in push order, are
//   0: the value pushed eight pushes before c, 1..3: the phase points after it,
//   4: the value pushed eight pushes before y, 5..7: the phase points after it.
// Push one sees the window [o15 .. o1, c] and push two [o14 .. o1, c, y], where
// ok is the value pushed k pushes before c; push two's write replaces o15.
//
// The SIMD paths write s and c first, as the definition does, but no vector
// load in the same call covers a slot just written: the newest values are
// spliced into the windows in registers. A vector load over a fresh scalar
// store cannot be forwarded and waits until the store reaches the cache.
//
// measureBlock computes the same numbers in another arrangement. A pass first
// runs the long stage for every call and collects the pushed values c, y, c,
// y ... in a line after the fifteen pushed before the pass. The AVX2 path sums
// the half-sample points of eight consecutive calls side by side, one call per
// lane, each in the order of a single call; the calls left over, and the other
// paths, run the single-call dot product with the newest inputs carried in a
// register instead of reloaded. The polyphase points of consecutive pushes
// then come from consecutive windows of that line, so one vector holds one
// point of many pushes, each summed in the order in which the single-call code
// of the same path sums it. The examine step finds each point's two
// predecessors in neighbouring lanes. Single calls on the AVX-512 path run the
// AVX2 code: a lone call gains nothing from wider vectors, and the AVX-512
// block code sums in the AVX2 order.
struct TruePeakKernels
{
    // Calls per pass of measureBlock. The pushed values and the readings of a
    // pass live on the stack.
    static constexpr int passCalls = 256;
    static constexpr int carriedPushes = TruePeakMeter::shortTaps - 1;
    // Zeros after a pass's pushes, read by the windows of a partly used last vector.
    static constexpr int runSlack = 32;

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

    // The long-stage bookkeeping of one call inside a pass: returns c and
    // advances the local write position.
    static float writeInput (TruePeakMeter& m, int taps, int& w, float s) noexcept
    {
        const int rw = taps - 1 - w;
        const float c = m.longDelay[w + taps / 2];
        m.longDelay[w + taps] = s;
        m.longDelay[w] = s;
        m.reversedDelay[rw + taps] = s;
        m.reversedDelay[rw] = s;
        w = (w + 1) & (taps - 1);
        return c;
    }

    using LongRun = void (*) (TruePeakMeter&, const float*, int, float*) noexcept;
    using PushRun = void (*) (const TruePeakMeter&, const float*, int, float&, float&, float*) noexcept;

    // longRun runs the long stage of count calls and writes what each call
    // pushes, c then y; pushRun examines the points of run[carriedPushes ..]
    // and writes one reading per call.
    template <LongRun longRun, PushRun pushRun>
    static void measureBlockLong (TruePeakMeter& m, const float* input, float* peaks, int n) noexcept
    {
        alignas (64) float run[carriedPushes + 2 * passCalls + runSlack];
        alignas (64) float passPeaks[passCalls + runSlack];
        std::memcpy (run, m.shortDelay + m.shortWrite + 1, carriedPushes * sizeof (float));
        float prev1 = m.prev1;
        float prev2 = m.prev2;
        int pushes = 0;
        for (int done = 0; done < n; done += pushes / 2)
        {
            if (done > 0)
                std::memmove (run, run + pushes, carriedPushes * sizeof (float));
            const int count = std::min (passCalls, n - done);
            pushes = 2 * count;
            // Reads all of this pass's input before any reading is written.
            longRun (m, input + done, count, run + carriedPushes);
            std::fill_n (run + carriedPushes + pushes, runSlack, 0.0f);
            pushRun (m, run, pushes, prev1, prev2, passPeaks);
            std::copy_n (passPeaks, count, peaks + done);
        }

        // Leave the ring as the single calls would: the last sixteen pushes,
        // oldest first from the write position.
        const int j = (m.shortWrite + 2 * n) & 15;
        for (int i = 0; i < TruePeakMeter::shortTaps; ++i)
        {
            const int slot = (j + i) & 15;
            m.shortDelay[slot] = run[pushes - 1 + i];
            m.shortDelay[slot + 16] = run[pushes - 1 + i];
        }
        m.shortWrite = j;
        m.prev1 = prev1;
        m.prev2 = prev2;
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
    // each of them in p1 and p2 and all magnitudes given. Branch-free, but rounded
    // exactly like the sequential definition.
    static __m128 examineFour (__m128 x, __m128 ax, __m128 p1, __m128 a1, __m128 p2, __m128 a2) noexcept
    {
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 d = _mm_add_ps (_mm_sub_ps (p2, _mm_add_ps (p1, p1)), x);
        const __m128 isLocalMax = _mm_and_ps (_mm_and_ps (_mm_cmpge_ps (a1, a2), _mm_cmpge_ps (a1, ax)),
                                              _mm_cmpneq_ps (d, _mm_setzero_ps()));
        const __m128 t = _mm_sub_ps (x, p2);
        const __m128 vertex =
            _mm_sub_ps (p1, _mm_div_ps (_mm_mul_ps (_mm_mul_ps (t, t), _mm_set1_ps (0.125f)), d));
        return _mm_max_ps (ax, _mm_and_ps (isLocalMax, _mm_and_ps (vertex, absMask)));
    }

    static __m128 examineFour (__m128 x, __m128 p1, __m128 p2) noexcept
    {
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        return examineFour (x, _mm_and_ps (x, absMask), p1, _mm_and_ps (p1, absMask), p2,
                            _mm_and_ps (p2, absMask));
    }

    // Four newest inputs, newest first, from the three before them (lanes 0..2
    // of older) and the new one.
    static __m128 shiftInSse2 (__m128 older, float s) noexcept
    {
        return _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (older), 4)), _mm_set_ss (s));
    }

    // Half-sample point: the kernel is symmetric, so tap i weighs the i-th
    // oldest and the i-th newest input together. newest holds the four newest
    // inputs; the rest come from the forward and reversed lines.
    static float longDotSse2 (const float* kernel, const float* forward, const float* reversed, __m128 newest,
                              int half) noexcept
    {
        __m128 acc0 = _mm_mul_ps (_mm_load_ps (kernel), _mm_add_ps (_mm_loadu_ps (forward), newest));
        __m128 acc1 = _mm_mul_ps (_mm_load_ps (kernel + 4),
                                  _mm_add_ps (_mm_loadu_ps (forward + 4), _mm_loadu_ps (reversed + 4)));
        __m128 acc2 = _mm_mul_ps (_mm_load_ps (kernel + 8),
                                  _mm_add_ps (_mm_loadu_ps (forward + 8), _mm_loadu_ps (reversed + 8)));
        __m128 acc3 = _mm_mul_ps (_mm_load_ps (kernel + 12),
                                  _mm_add_ps (_mm_loadu_ps (forward + 12), _mm_loadu_ps (reversed + 12)));
        for (int i = 16; i < half; i += 16)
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
        return horizontalSum (_mm_add_ps (_mm_add_ps (acc0, acc1), _mm_add_ps (acc2, acc3)));
    }

    static float measureSse2 (TruePeakMeter& m, float s) noexcept
    {
        const LongCall call = writeInputAndFirstPush (m, s);
        const float* reversed = m.reversedDelay + call.rw;
        const float y = longDotSse2 (m.longKernel, m.longDelay + call.w + 1, reversed,
                                     shiftInSse2 (_mm_loadu_ps (reversed + 1), s), call.half);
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
        const __m128 prev1B = followingSse2 (first, second);
        const __m128 prev2B = _mm_shuffle_ps (first, second, _MM_SHUFFLE (1, 0, 3, 2));
        __m128 peaks = _mm_max_ps (examineFour (first, prev1A, prev2A), examineFour (second, prev1B, prev2B));
        peaks = _mm_max_ps (peaks, _mm_movehl_ps (peaks, peaks));
        peaks = _mm_max_ss (peaks, _mm_shuffle_ps (peaks, peaks, _MM_SHUFFLE (1, 1, 1, 1)));

        m.prev2 = _mm_cvtss_f32 (_mm_shuffle_ps (second, second, _MM_SHUFFLE (2, 2, 2, 2)));
        m.prev1 = _mm_cvtss_f32 (_mm_shuffle_ps (second, second, _MM_SHUFFLE (3, 3, 3, 3)));
        return _mm_cvtss_f32 (peaks);
    }

    // Lane 3 of earlier, then lanes 0..2 of later: each lane's predecessor in a
    // sequence that runs on from earlier into later.
    static __m128 followingSse2 (__m128 earlier, __m128 later) noexcept
    {
        return _mm_shuffle_ps (_mm_shuffle_ps (earlier, later, _MM_SHUFFLE (0, 0, 3, 3)), later,
                               _MM_SHUFFLE (2, 1, 2, 0));
    }

    static void longRunSse2 (TruePeakMeter& m, const float* input, int count, float* pushes) noexcept
    {
        const int taps = m.longTaps;
        int w = m.longWrite;
        __m128 newest = _mm_loadu_ps (m.reversedDelay + taps - w);
        for (int k = 0; k < count; ++k)
        {
            const float s = input[k];
            const float* forward = m.longDelay + w + 1;
            const float* reversed = m.reversedDelay + taps - 1 - w;
            pushes[2 * k] = writeInput (m, taps, w, s);
            newest = shiftInSse2 (newest, s);
            pushes[2 * k + 1] = longDotSse2 (m.longKernel, forward, reversed, newest, taps / 2);
        }
        m.longWrite = w;
    }

    // One phase point of consecutive pushes, summed as dot16Partial and
    // laneSums sum it for a single push.
    static __m128 phasePointsSse2 (const __m128* taps, const __m128* window) noexcept
    {
        __m128 part[4];
        for (int l = 0; l < 4; ++l)
            part[l] = _mm_add_ps (
                _mm_add_ps (_mm_mul_ps (taps[l], window[l]), _mm_mul_ps (taps[l + 4], window[l + 4])),
                _mm_add_ps (_mm_mul_ps (taps[l + 8], window[l + 8]),
                            _mm_mul_ps (taps[l + 12], window[l + 12])));
        return _mm_add_ps (_mm_add_ps (part[0], part[2]), _mm_add_ps (part[1], part[3]));
    }

    // Lanes 2k of the result: the larger of lanes 2k and 2k + 1, the two pushes
    // of one call, compared in that order.
    static __m128 perCallSse2 (__m128 pushes) noexcept
    {
        return _mm_max_ps (pushes, _mm_shuffle_ps (pushes, pushes, _MM_SHUFFLE (2, 3, 0, 1)));
    }

    // Points of a push q: x0 (the delayed value), x1, x2, x3 (the phase points).
    // The predecessors of x0 are x3 and x2 of push q - 1, those of x1 are x0 and
    // x3 of push q - 1; x2 and x3 follow within the push. The maximum is taken
    // in the single-call order, first over each point's pair of pushes, so that
    // a NaN, which max passes or drops depending on the side it is on, reads
    // the same.
    static void pushRunSse2 (const TruePeakMeter& m, const float* run, int pushes, float& prev1, float& prev2,
                             float* callPeaks) noexcept
    {
        __m128 taps[3][16];
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < 16; ++i)
                taps[p][i] = _mm_set1_ps (m.phaseKernels[p][i]);
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));

        __m128 lastX2 = _mm_set1_ps (prev2);
        __m128 lastX3 = _mm_set1_ps (prev1);
        for (int q = 0; q < pushes; q += 4)
        {
            __m128 window[16];
            for (int i = 0; i < 16; ++i)
                window[i] = _mm_loadu_ps (run + q + i);
            const __m128 x0 = window[7];
            const __m128 x1 = phasePointsSse2 (taps[0], window);
            const __m128 x2 = phasePointsSse2 (taps[1], window);
            const __m128 x3 = phasePointsSse2 (taps[2], window);
            const __m128 x3Before = followingSse2 (lastX3, x3);
            const __m128 x2Before = followingSse2 (lastX2, x2);
            const __m128 a0 = _mm_and_ps (x0, absMask);
            const __m128 a1 = _mm_and_ps (x1, absMask);
            const __m128 a2 = _mm_and_ps (x2, absMask);
            const __m128 a3 = _mm_and_ps (x3, absMask);
            const __m128 a3Before = _mm_and_ps (x3Before, absMask);
            const __m128 a2Before = _mm_and_ps (x2Before, absMask);
            const __m128 r0 = perCallSse2 (examineFour (x0, a0, x3Before, a3Before, x2Before, a2Before));
            const __m128 r1 = perCallSse2 (examineFour (x1, a1, x0, a0, x3Before, a3Before));
            const __m128 r2 = perCallSse2 (examineFour (x2, a2, x1, a1, x0, a0));
            const __m128 r3 = perCallSse2 (examineFour (x3, a3, x2, a2, x1, a1));
            const __m128 peaks = _mm_max_ps (_mm_max_ps (r0, r2), _mm_max_ps (r1, r3));
            _mm_storel_pi (reinterpret_cast<__m64*> (callPeaks + q / 2),
                           _mm_shuffle_ps (peaks, peaks, _MM_SHUFFLE (2, 0, 2, 0)));
            lastX2 = x2;
            lastX3 = x3;
        }
        alignas (16) float tail[4];
        const int lane = (pushes - 1) & 3;
        _mm_store_ps (tail, lastX3);
        prev1 = tail[lane];
        _mm_store_ps (tail, lastX2);
        prev2 = tail[lane];
    }

    __attribute__ ((target ("avx2,fma"))) static __m256
    examineEight (__m256 x, __m256 ax, __m256 p1, __m256 a1, __m256 p2, __m256 a2) noexcept
    {
        const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        const __m256 d = _mm256_add_ps (_mm256_sub_ps (p2, _mm256_add_ps (p1, p1)), x);
        const __m256 isLocalMax = _mm256_and_ps (
            _mm256_and_ps (_mm256_cmp_ps (a1, a2, _CMP_GE_OQ), _mm256_cmp_ps (a1, ax, _CMP_GE_OQ)),
            _mm256_cmp_ps (d, _mm256_setzero_ps(), _CMP_NEQ_UQ));
        const __m256 t = _mm256_sub_ps (x, p2);
        const __m256 vertex = _mm256_sub_ps (
            p1, _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (t, t), _mm256_set1_ps (0.125f)), d));
        return _mm256_max_ps (ax, _mm256_and_ps (isLocalMax, _mm256_and_ps (vertex, absMask)));
    }

    __attribute__ ((target ("avx2,fma"))) static __m256 examineEight (__m256 x, __m256 p1, __m256 p2) noexcept
    {
        const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        return examineEight (x, _mm256_and_ps (x, absMask), p1, _mm256_and_ps (p1, absMask), p2,
                             _mm256_and_ps (p2, absMask));
    }

    __attribute__ ((target ("avx2,fma"))) static __m256 dot16Partial (const float* k, __m256 lo,
                                                                      __m256 hi) noexcept
    {
        return _mm256_fmadd_ps (_mm256_load_ps (k + 8), hi, _mm256_mul_ps (_mm256_load_ps (k), lo));
    }

    __attribute__ ((target ("avx2,fma"))) static __m256 shiftInAvx2 (__m256 older, float s) noexcept
    {
        return _mm256_blend_ps (_mm256_permutevar8x32_ps (older, _mm256_setr_epi32 (0, 0, 1, 2, 3, 4, 5, 6)),
                                _mm256_set1_ps (s), 0x01);
    }

    __attribute__ ((target ("avx2,fma"))) static float longDotAvx2 (const float* kernel, const float* forward,
                                                                    const float* reversed, __m256 newest,
                                                                    int half) noexcept
    {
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
        for (int i = 32; i < half; i += 32)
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
        return horizontalSum (_mm_add_ps (_mm256_castps256_ps128 (acc), _mm256_extractf128_ps (acc, 1)));
    }

    __attribute__ ((target ("avx2,fma"))) static float measureAvx2 (TruePeakMeter& m, float s) noexcept
    {
        const LongCall call = writeInputAndFirstPush (m, s);
        const float* reversed = m.reversedDelay + call.rw;
        const float y = longDotAvx2 (m.longKernel, m.longDelay + call.w + 1, reversed,
                                     shiftInAvx2 (_mm256_loadu_ps (reversed + 1), s), call.half);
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

    // Leaves the rings as `calls` single calls would, after the calls of a
    // pass took their inputs from `line` (fillLine): the last longTaps values of
    // the line, oldest first from the new write position in the forward ring,
    // newest first from the newest one's slot in the reversed ring, and each
    // ring's second half a copy of its first.
    static void restoreRings (TruePeakMeter& m, const float* line, int calls) noexcept
    {
        const int taps = m.longTaps;
        const float* last = line + calls;
        const int w = (m.longWrite + calls) & (taps - 1);
        std::memcpy (m.longDelay + w, last, (size_t) taps * sizeof (float));
        std::memcpy (m.longDelay, last + taps - w, (size_t) w * sizeof (float));
        std::memcpy (m.longDelay + w + taps, last, (size_t) (taps - w) * sizeof (float));

        const int newest = taps - 1 - ((w - 1) & (taps - 1));
        float* const reversed = m.reversedDelay + newest;
        for (int t = 0; t < taps; ++t)
            reversed[t] = last[taps - 1 - t];
        std::memcpy (m.reversedDelay, m.reversedDelay + taps, (size_t) newest * sizeof (float));
        std::memcpy (m.reversedDelay + newest + taps, reversed, (size_t) (taps - newest) * sizeof (float));
        m.longWrite = w;
    }

    // Runs of this many calls or more go through the grouped long stage: below
    // it, spreading the kernel and copying the window cost more than the groups
    // save.
    static constexpr int groupedFrom = 16;

    // The long window before a pass's first call, then the inputs of its
    // grouped calls: call k's window starts at line[k + 1].
    static void fillLine (const TruePeakMeter& m, const float* input, int grouped, float* line) noexcept
    {
        std::memcpy (line, m.longDelay + m.longWrite, (size_t) m.longTaps * sizeof (float));
        std::memcpy (line + m.longTaps, input, (size_t) grouped * sizeof (float));
    }

    // Half-sample points of eight calls side by side, one call per lane. Slot t
    // of longDotAvx2's accumulators (lane t % 8 of vector t / 8) becomes a
    // vector of its own, summed over the same taps in the same order, and the
    // slots are then added in the tree that reduces a single call's
    // accumulators, so every lane holds the bits of its single call. Writes c
    // and y of every call.
    template <int half>
    __attribute__ ((target ("avx2,fma"))) static void longGroupsAvx2 (const __m256* kernel, const float* line,
                                                                      int groups, float* pushes) noexcept
    {
        constexpr int taps = 2 * half;
        for (int g = 0; g < groups; ++g)
        {
            const float* forward = line + 8 * g + 1;
            const float* reversed = line + 8 * g + taps;
            __m256 slots[8];
            for (int l = 0; l < 8; ++l)
            {
                __m256 partial[4];
                for (int j = 0; j < 4; ++j)
                {
                    const int t = 8 * j + l;
                    partial[j] = _mm256_mul_ps (kernel[t], _mm256_add_ps (_mm256_loadu_ps (forward + t),
                                                                          _mm256_loadu_ps (reversed - t)));
                    for (int i = 32; i < half; i += 32)
                        partial[j] = _mm256_fmadd_ps (kernel[i + t],
                                                      _mm256_add_ps (_mm256_loadu_ps (forward + i + t),
                                                                     _mm256_loadu_ps (reversed - i - t)),
                                                      partial[j]);
                }
                slots[l] = _mm256_add_ps (_mm256_add_ps (partial[0], partial[1]),
                                          _mm256_add_ps (partial[2], partial[3]));
            }
            __m256 fours[4];
            for (int l = 0; l < 4; ++l)
                fours[l] = _mm256_add_ps (slots[l], slots[l + 4]);
            const __m256 y =
                _mm256_add_ps (_mm256_add_ps (fours[0], fours[2]), _mm256_add_ps (fours[1], fours[3]));
            const __m256 c = _mm256_loadu_ps (line + 8 * g + half);
            const __m256 low = _mm256_unpacklo_ps (c, y);  // c0 y0 c1 y1 | c4 y4 c5 y5
            const __m256 high = _mm256_unpackhi_ps (c, y); // c2 y2 c3 y3 | c6 y6 c7 y7
            _mm256_storeu_ps (pushes + 16 * g, _mm256_permute2f128_ps (low, high, 0x20));
            _mm256_storeu_ps (pushes + 16 * g + 8, _mm256_permute2f128_ps (low, high, 0x31));
        }
    }

    template <int half>
    __attribute__ ((target ("avx2,fma"))) static void longRunAvx2 (TruePeakMeter& m, const float* input,
                                                                   int count, float* pushes) noexcept
    {
        constexpr int taps = 2 * half;
        const int grouped = count >= groupedFrom ? count / 8 * 8 : 0;
        if (grouped > 0)
        {
            alignas (64) float line[taps + passCalls];
            fillLine (m, input, grouped, line);
            __m256 kernel[half];
            for (int t = 0; t < half; ++t)
                kernel[t] = _mm256_set1_ps (m.longKernel[t]);
            longGroupsAvx2<half> (kernel, line, grouped / 8, pushes);
            restoreRings (m, line, grouped);
        }

        int w = m.longWrite;
        __m256 newest = _mm256_loadu_ps (m.reversedDelay + taps - w);
        for (int k = grouped; k < count; ++k)
        {
            const float s = input[k];
            const float* forward = m.longDelay + w + 1;
            const float* reversed = m.reversedDelay + taps - 1 - w;
            pushes[2 * k] = writeInput (m, taps, w, s);
            newest = shiftInAvx2 (newest, s);
            pushes[2 * k + 1] = longDotAvx2 (m.longKernel, forward, reversed, newest, half);
        }
        m.longWrite = w;
    }

    __attribute__ ((target ("avx2,fma"))) static void longRunAvx2 (TruePeakMeter& m, const float* input,
                                                                   int count, float* pushes) noexcept
    {
        if (m.longTaps == TruePeakMeter::maxLongTaps)
            longRunAvx2<TruePeakMeter::maxLongTaps / 2> (m, input, count, pushes);
        else
            longRunAvx2<32> (m, input, count, pushes);
    }

    // One phase point of consecutive pushes, summed as dot16Partial and the
    // horizontal adds in measureAvx2 sum it for a single push.
    __attribute__ ((target ("avx2,fma"))) static __m256 phasePointsAvx2 (const __m256* taps,
                                                                         const __m256* window) noexcept
    {
        __m256 part[8];
        for (int l = 0; l < 8; ++l)
            part[l] = _mm256_fmadd_ps (taps[l + 8], window[l + 8], _mm256_mul_ps (taps[l], window[l]));
        return _mm256_add_ps (
            _mm256_add_ps (_mm256_add_ps (part[0], part[1]), _mm256_add_ps (part[2], part[3])),
            _mm256_add_ps (_mm256_add_ps (part[4], part[5]), _mm256_add_ps (part[6], part[7])));
    }

    __attribute__ ((target ("avx2,fma"))) static __m256 perCallAvx2 (__m256 pushes) noexcept
    {
        return _mm256_max_ps (pushes, _mm256_permute_ps (pushes, _MM_SHUFFLE (2, 3, 0, 1)));
    }

    // Lanes 0..6 of v move up to lanes 1..7 and lane 7 comes round to lane 0;
    // with lane 0 taken from the rotated vector before, every lane holds its
    // predecessor in the sequence.
    __attribute__ ((target ("avx2,fma"))) static __m256 rotatedAvx2 (__m256 v) noexcept
    {
        return _mm256_permutevar8x32_ps (v, _mm256_setr_epi32 (7, 0, 1, 2, 3, 4, 5, 6));
    }

    __attribute__ ((target ("avx2,fma"))) static void pushRunAvx2 (const TruePeakMeter& m, const float* run,
                                                                   int pushes, float& prev1, float& prev2,
                                                                   float* callPeaks) noexcept
    {
        __m256 taps[3][16];
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < 16; ++i)
                taps[p][i] = _mm256_set1_ps (m.phaseKernels[p][i]);
        const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));

        __m256 lastX2 = _mm256_set1_ps (prev2);
        __m256 lastX3 = _mm256_set1_ps (prev1);
        __m256 lastX2Rotated = lastX2;
        __m256 lastX3Rotated = lastX3;
        for (int q = 0; q < pushes; q += 8)
        {
            __m256 window[16];
            for (int i = 0; i < 16; ++i)
                window[i] = _mm256_loadu_ps (run + q + i);
            const __m256 x0 = window[7];
            const __m256 x1 = phasePointsAvx2 (taps[0], window);
            const __m256 x2 = phasePointsAvx2 (taps[1], window);
            const __m256 x3 = phasePointsAvx2 (taps[2], window);
            const __m256 x2Rotated = rotatedAvx2 (x2);
            const __m256 x3Rotated = rotatedAvx2 (x3);
            const __m256 x3Before = _mm256_blend_ps (x3Rotated, lastX3Rotated, 0x01);
            const __m256 x2Before = _mm256_blend_ps (x2Rotated, lastX2Rotated, 0x01);
            const __m256 a0 = _mm256_and_ps (x0, absMask);
            const __m256 a1 = _mm256_and_ps (x1, absMask);
            const __m256 a2 = _mm256_and_ps (x2, absMask);
            const __m256 a3 = _mm256_and_ps (x3, absMask);
            const __m256 a3Before = _mm256_and_ps (x3Before, absMask);
            const __m256 a2Before = _mm256_and_ps (x2Before, absMask);
            const __m256 r0 = perCallAvx2 (examineEight (x0, a0, x3Before, a3Before, x2Before, a2Before));
            const __m256 r1 = perCallAvx2 (examineEight (x1, a1, x0, a0, x3Before, a3Before));
            const __m256 r2 = perCallAvx2 (examineEight (x2, a2, x1, a1, x0, a0));
            const __m256 r3 = perCallAvx2 (examineEight (x3, a3, x2, a2, x1, a1));
            const __m256 peaks = _mm256_max_ps (_mm256_max_ps (r0, r2), _mm256_max_ps (r1, r3));
            _mm_storeu_ps (callPeaks + q / 2, _mm256_castps256_ps128 (_mm256_permutevar8x32_ps (
                                                  peaks, _mm256_setr_epi32 (0, 2, 4, 6, 0, 2, 4, 6))));
            lastX2 = x2;
            lastX3 = x3;
            lastX2Rotated = x2Rotated;
            lastX3Rotated = x3Rotated;
        }
        const __m256i lane = _mm256_set1_epi32 ((pushes - 1) & 7);
        prev1 = _mm256_cvtss_f32 (_mm256_permutevar8x32_ps (lastX3, lane));
        prev2 = _mm256_cvtss_f32 (_mm256_permutevar8x32_ps (lastX2, lane));
    }

    __attribute__ ((target ("avx512f,avx2,fma"))) static __m512 shiftInAvx512 (__m512 older, float s) noexcept
    {
        return _mm512_castsi512_ps (
            _mm512_alignr_epi32 (_mm512_castps_si512 (older), _mm512_castps_si512 (_mm512_set1_ps (s)), 15));
    }

    // Two sixteen-lane accumulators hold exactly the four eight-lane sums of
    // longDotAvx2 and are reduced in the same order: the AVX-512 blocks read as
    // the AVX2 single calls, to the bit.
    template <int half>
    __attribute__ ((target ("avx512f,avx2,fma"))) static float
    longDotAvx512 (const __m512* kernel, const float* forward, const float* reversed, __m512 newest) noexcept
    {
        __m512 acc0 = _mm512_mul_ps (kernel[0], _mm512_add_ps (_mm512_loadu_ps (forward), newest));
        __m512 acc1 = _mm512_mul_ps (
            kernel[1], _mm512_add_ps (_mm512_loadu_ps (forward + 16), _mm512_loadu_ps (reversed + 16)));
        for (int i = 32; i < half; i += 32)
        {
            acc0 = _mm512_fmadd_ps (
                kernel[i / 16], _mm512_add_ps (_mm512_loadu_ps (forward + i), _mm512_loadu_ps (reversed + i)),
                acc0);
            acc1 = _mm512_fmadd_ps (
                kernel[i / 16 + 1],
                _mm512_add_ps (_mm512_loadu_ps (forward + i + 16), _mm512_loadu_ps (reversed + i + 16)),
                acc1);
        }
        const __m256 lo = _mm256_add_ps (_mm512_castps512_ps256 (acc0), upperHalf (acc0));
        const __m256 hi = _mm256_add_ps (_mm512_castps512_ps256 (acc1), upperHalf (acc1));
        const __m256 acc = _mm256_add_ps (lo, hi);
        return horizontalSum (_mm_add_ps (_mm256_castps256_ps128 (acc), _mm256_extractf128_ps (acc, 1)));
    }

    __attribute__ ((target ("avx512f,avx2,fma"))) static __m256 upperHalf (__m512 v) noexcept
    {
        return _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (v), 1));
    }

    // The kernel stays in registers for the whole pass. Sixteen calls side by
    // side, as the AVX2 path sums eight, would load the taps again for every
    // group and read half as much again from memory: slower here.
    template <int half>
    __attribute__ ((target ("avx512f,avx2,fma"))) static void
    longRunAvx512 (TruePeakMeter& m, const float* input, int count, float* pushes) noexcept
    {
        constexpr int taps = 2 * half;
        __m512 kernel[half / 16];
        for (int i = 0; i < half / 16; ++i)
            kernel[i] = _mm512_load_ps (m.longKernel + 16 * i);
        int w = m.longWrite;
        __m512 newest = _mm512_loadu_ps (m.reversedDelay + taps - w);
        for (int k = 0; k < count; ++k)
        {
            const float s = input[k];
            const float* forward = m.longDelay + w + 1;
            const float* reversed = m.reversedDelay + taps - 1 - w;
            pushes[2 * k] = writeInput (m, taps, w, s);
            newest = shiftInAvx512 (newest, s);
            pushes[2 * k + 1] = longDotAvx512<half> (kernel, forward, reversed, newest);
        }
        m.longWrite = w;
    }

    __attribute__ ((target ("avx512f,avx2,fma"))) static void
    longRunAvx512 (TruePeakMeter& m, const float* input, int count, float* pushes) noexcept
    {
        if (m.longTaps == TruePeakMeter::maxLongTaps)
            longRunAvx512<TruePeakMeter::maxLongTaps / 2> (m, input, count, pushes);
        else
            longRunAvx512<32> (m, input, count, pushes);
    }

    __attribute__ ((target ("avx512f,avx2,fma"))) static __m512
    examineSixteen (__m512 x, __m512 ax, __m512 p1, __m512 a1, __m512 p2, __m512 a2) noexcept
    {
        const __m512 d = _mm512_add_ps (_mm512_sub_ps (p2, _mm512_add_ps (p1, p1)), x);
        const __mmask16 isLocalMax = _mm512_mask_cmp_ps_mask (
            _mm512_mask_cmp_ps_mask (_mm512_cmp_ps_mask (a1, a2, _CMP_GE_OQ), a1, ax, _CMP_GE_OQ), d,
            _mm512_setzero_ps(), _CMP_NEQ_UQ);
        const __m512 t = _mm512_sub_ps (x, p2);
        const __m512 vertex = _mm512_sub_ps (
            p1, _mm512_div_ps (_mm512_mul_ps (_mm512_mul_ps (t, t), _mm512_set1_ps (0.125f)), d));
        // Zeroed where no vertex is fitted, then the maximum taken with ax first,
        // as the other paths do: a NaN then fares the same on every path.
        const __m512 vertexMagnitude = _mm512_castsi512_ps (_mm512_maskz_and_epi32 (
            isLocalMax, _mm512_castps_si512 (vertex), _mm512_set1_epi32 (0x7fffffff)));
        return _mm512_max_ps (ax, vertexMagnitude);
    }

    // phasePointsAvx2 for sixteen pushes.
    __attribute__ ((target ("avx512f,avx2,fma"))) static __m512
    phasePointsAvx512 (const float* taps, const __m512* window) noexcept
    {
        __m512 part[8];
        for (int l = 0; l < 8; ++l)
            part[l] = _mm512_fmadd_ps (_mm512_set1_ps (taps[l + 8]), window[l + 8],
                                       _mm512_mul_ps (_mm512_set1_ps (taps[l]), window[l]));
        return _mm512_add_ps (
            _mm512_add_ps (_mm512_add_ps (part[0], part[1]), _mm512_add_ps (part[2], part[3])),
            _mm512_add_ps (_mm512_add_ps (part[4], part[5]), _mm512_add_ps (part[6], part[7])));
    }

    __attribute__ ((target ("avx512f,avx2,fma"))) static __m512 perCallAvx512 (__m512 pushes) noexcept
    {
        return _mm512_max_ps (pushes,
                              _mm512_castsi512_ps (_mm512_srli_epi64 (_mm512_castps_si512 (pushes), 32)));
    }

    // Lane 15 of earlier, then lanes 0..14 of later.
    __attribute__ ((target ("avx512f,avx2,fma"))) static __m512 followingAvx512 (__m512 earlier,
                                                                                 __m512 later) noexcept
    {
        return _mm512_castsi512_ps (
            _mm512_alignr_epi32 (_mm512_castps_si512 (later), _mm512_castps_si512 (earlier), 15));
    }

    __attribute__ ((target ("avx512f,avx2,fma"))) static void pushRunAvx512 (const TruePeakMeter& m,
                                                                             const float* run, int pushes,
                                                                             float& prev1, float& prev2,
                                                                             float* callPeaks) noexcept
    {
        __m512 lastX2 = _mm512_set1_ps (prev2);
        __m512 lastX3 = _mm512_set1_ps (prev1);
        for (int q = 0; q < pushes; q += 16)
        {
            __m512 window[16];
            for (int i = 0; i < 16; ++i)
                window[i] = _mm512_loadu_ps (run + q + i);
            const __m512 x0 = window[7];
            const __m512 x1 = phasePointsAvx512 (m.phaseKernels[0], window);
            const __m512 x2 = phasePointsAvx512 (m.phaseKernels[1], window);
            const __m512 x3 = phasePointsAvx512 (m.phaseKernels[2], window);
            const __m512 x3Before = followingAvx512 (lastX3, x3);
            const __m512 x2Before = followingAvx512 (lastX2, x2);
            const __m512 a0 = _mm512_abs_ps (x0);
            const __m512 a1 = _mm512_abs_ps (x1);
            const __m512 a2 = _mm512_abs_ps (x2);
            const __m512 a3 = _mm512_abs_ps (x3);
            const __m512 a3Before = _mm512_abs_ps (x3Before);
            const __m512 a2Before = _mm512_abs_ps (x2Before);
            const __m512 r0 = perCallAvx512 (examineSixteen (x0, a0, x3Before, a3Before, x2Before, a2Before));
            const __m512 r1 = perCallAvx512 (examineSixteen (x1, a1, x0, a0, x3Before, a3Before));
            const __m512 r2 = perCallAvx512 (examineSixteen (x2, a2, x1, a1, x0, a0));
            const __m512 r3 = perCallAvx512 (examineSixteen (x3, a3, x2, a2, x1, a1));
            const __m512 peaks = _mm512_max_ps (_mm512_max_ps (r0, r2), _mm512_max_ps (r1, r3));
            // Lane 2k holds the reading of a call; narrowing every 64-bit pair
            // to its low half keeps exactly those lanes.
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (callPeaks + q / 2),
                                 _mm512_cvtepi64_epi32 (_mm512_castps_si512 (peaks)));
            lastX2 = x2;
            lastX3 = x3;
        }
        const __m512i lane = _mm512_set1_epi32 ((pushes - 1) & 15);
        prev1 = _mm512_cvtss_f32 (_mm512_permutexvar_ps (lane, lastX3));
        prev2 = _mm512_cvtss_f32 (_mm512_permutexvar_ps (lane, lastX2));
    }

    // Only one value is pushed per call and only two points are examined, so
    // the sequential form costs little. As in the long-stage paths, the window
    // is read before s is written and s spliced in.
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
    switch (simdPath)
    {
        case simd::Path::avx512:
        case simd::Path::avx2:
            return TruePeakKernels::measureAvx2 (*this, sample);
        case simd::Path::sse2:
            break;
    }
    return TruePeakKernels::measureSse2 (*this, sample);
}

void TruePeakMeter::measureBlock (const float* input, float* peaks, int n) noexcept
{
    using K = TruePeakKernels;
    if (n <= 0)
        return;
    if (!longStage)
    {
        for (int i = 0; i < n; ++i)
            peaks[i] = K::measureShortOnly (*this, input[i]);
        return;
    }
    switch (simdPath)
    {
        case simd::Path::avx512:
            return K::measureBlockLong<K::longRunAvx512, K::pushRunAvx512> (*this, input, peaks, n);
        case simd::Path::avx2:
            return K::measureBlockLong<K::longRunAvx2, K::pushRunAvx2> (*this, input, peaks, n);
        case simd::Path::sse2:
            break;
    }
    K::measureBlockLong<K::longRunSse2, K::pushRunSse2> (*this, input, peaks, n);
}

} // namespace tolvo
