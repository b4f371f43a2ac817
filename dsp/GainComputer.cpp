#include "dsp/GainComputer.h"

#include <algorithm>
#include <cmath>

namespace tolvo
{
namespace
{
// Time constant of the gain smoothing per shape: Sharp, Natural, Round.
constexpr double smoothingMs[] = { 0.1, 0.3, 1.5 };

// ln(10) / 20: exp (dB x this) is 10^(dB / 20) with one transcendental call.
constexpr double dbToNeper = 0.1151292546497023;

constexpr double maxComponentDb = 24.0;
} // namespace

void GainComputer::configure (const EngineSettings& settings, double sampleRate) noexcept
{
    const int shape = std::clamp (settings.shapeIndex, 0, 2);
    gainCoef = std::exp (-1.0 / (smoothingMs[shape] * 0.001 * sampleRate));

    // A quarter of the attack time plus 1 ms, in frames, deliberately not rounded.
    protectStart = (0.00025 * settings.attackTimeMs + 0.001) * sampleRate;
    protectLength = protectStart;
}

double GainComputer::tick (double attackDiffDb, double sustainDiffDb, int samplesSinceHit,
                           const EngineSettings& settings) noexcept
{
    // 0 in the core of a hit, then rising linearly to 1 until the next hit.
    const double ramp = std::clamp ((samplesSinceHit - protectStart) / protectLength, 0.0, 1.0);
    const double protect = std::clamp (settings.protectAmount, 0.0, 1.0);

    attackGainDb = std::clamp (attackDiffDb * settings.attackAmount * (1.0 - protect * ramp), -maxComponentDb,
                               maxComponentDb);
    sustainGainDb = std::clamp (sustainDiffDb * settings.sustainAmount, -maxComponentDb, maxComponentDb);

    const double total = attackGainDb + sustainGainDb;
    smoothedDb = total + (smoothedDb - total) * gainCoef;
    if (!std::isfinite (smoothedDb))
        smoothedDb = 0.0;

    // A neutral setting settles on exactly 0 dB, so it costs no exp and the
    // gain is exactly 1.
    if (total == 0.0 && std::fabs (smoothedDb) < 1e-9)
    {
        smoothedDb = 0.0;
        return 1.0;
    }
    if (smoothedDb == 0.0)
        return 1.0;
    return std::exp (smoothedDb * dbToNeper);
}

void GainComputer::processBlock (const double* attackDiffs, const double* sustainDiffs,
                                 const int* samplesSinceHits, const EngineSettings& settings, double* gains,
                                 GainExtremes& extremes, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        gains[i] = tick (attackDiffs[i], sustainDiffs[i], samplesSinceHits[i], settings);
        extremes.includeShaping (attackGainDb, sustainGainDb);
    }
}

} // namespace tolvo
