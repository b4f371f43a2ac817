#pragma once

#include "dsp/Simd.h"

namespace tolvo
{

// Estimates the peak of the continuous signal between samples for one channel.
// Up to 100 kHz it reconstructs eight points per input period: a long
// half-sample interpolator doubles the rate, a short polyphase interpolator
// quadruples it again. Above 100 kHz the polyphase stage alone gives two points.
// Every local maximum is refined with a parabola through its neighbours.
// Single precision; fixed-size storage, so nothing here ever allocates.
class TruePeakMeter
{
public:
    static constexpr int maxLongTaps = 256;
    static constexpr int shortTaps = 16;
    static constexpr int maxPhases = 4;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Feeds one input sample and returns the largest magnitude among the points
    // examined for it (never negative). Callers keep their own running maximum.
    float measure (float sample) noexcept;

    // peaks[i] = measure (input[i]) for i = 0 .. n - 1, bit for bit, and leaves
    // the meter as those calls would. input and peaks may be the same array.
    // Much faster than single calls: the points of a whole run of samples are
    // computed side by side.
    void measureBlock (const float* input, float* peaks, int n) noexcept;

    bool usesLongStage() const noexcept { return longStage; }
    int phaseCount() const noexcept { return phases; }
    int longTapCount() const noexcept { return longTaps; }

    // Frames between an input sample and the points examined for it, as the
    // limiter and the engine's latency count it.
    int detectionDelay() const noexcept { return longStage ? longTaps / 2 + 3 : 7; }

    const float* longKernelTaps() const noexcept { return longKernel; }
    // Taps of polyphase phase p (1 .. phaseCount() - 1), stored reversed.
    const float* phaseKernelTaps (int phase) const noexcept { return phaseKernels[phase - 1]; }

    simd::Path path() const noexcept { return simdPath; }

private:
    bool longStage = true;
    int phases = 4;
    int longTaps = 256;
    int longWrite = 0;
    int shortWrite = 0;
    alignas (64) float longKernel[maxLongTaps]{};
    alignas (64) float phaseKernels[maxPhases - 1][shortTaps]{};
    alignas (64) float longDelay[2 * maxLongTaps]{};
    alignas (64) float shortDelay[2 * shortTaps]{};
    // The last N inputs newest first, each written twice like longDelay. The
    // half-sample kernel is symmetric, so pairing this window with longDelay's
    // halves the multiplies of the long dot product.
    alignas (64) float reversedDelay[2 * maxLongTaps]{};
    float prev1 = 0.0f;
    float prev2 = 0.0f;
    simd::Path simdPath = simd::Path::sse2;

    friend struct TruePeakKernels;
};

} // namespace tolvo
