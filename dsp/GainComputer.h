#pragma once

#include "dsp/EngineSettings.h"
#include "dsp/GainExtremes.h"
#include "dsp/Simd.h"

namespace tolvo
{

// Turns the detector's attack and sustain differences into one linear gain per
// frame: ATTACK and SUSTAIN scale the differences, PROTECT fades the attack
// correction out after the core of each hit, SHAPE sets how fast the gain moves.
class GainComputer
{
public:
    // Picks the instruction path for the exponentials.
    void prepare() noexcept;
    void configure (const EngineSettings& settings, double sampleRate) noexcept;
    void reset() noexcept { smoothedDb = 0.0; }

    // Publishes attackGainDb and sustainGainDb and returns the linear gain.
    double tick (double attackDiffDb, double sustainDiffDb, int samplesSinceHit,
                 const EngineSettings& settings) noexcept;

    // n frames at once, exactly as n tick calls would: writes every frame's
    // linear gain and folds its published values into `extremes`.
    void processBlock (const double* attackDiffs, const double* sustainDiffs, const int* samplesSinceHits,
                       const EngineSettings& settings, double* gains, GainExtremes& extremes, int n) noexcept;

    double attackGainDb = 0.0;
    double sustainGainDb = 0.0;

    double gainCoef = 0.0;
    double protectStart = 0.0;
    double protectLength = 1.0;
    double smoothedDb = 0.0;

private:
    // Moves the smoothed gain toward `total` dB and returns it.
    static double smoothDb (double total, double& smoothed, double coef) noexcept;
    double toGain (double smoothedDb) const noexcept;

    simd::Path simdPath = simd::Path::sse2;
};

} // namespace tolvo
