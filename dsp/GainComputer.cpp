#include "dsp/GainComputer.h"

#include "dsp/VectorMath.h"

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

void GainComputer::prepare() noexcept
{
    simdPath = simd::activePath();
}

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

    return toGain (smoothDb (attackGainDb + sustainGainDb, smoothedDb, gainCoef));
}

inline double GainComputer::smoothDb (double total, double& smoothed, double coef) noexcept
{
    smoothed = total + (smoothed - total) * coef;
    if (!std::isfinite (smoothed))
        smoothed = 0.0;

    // A neutral setting settles on exactly 0 dB, so it costs no exp and the
    // gain is exactly 1.
    if (total == 0.0 && std::fabs (smoothed) < 1e-9)
        smoothed = 0.0;
    return smoothed;
}

// 10^(dB / 20) as e^(dB ln 10 / 20); exactly 1 at 0 dB, so a neutral setting
// leaves the signal untouched.
inline double GainComputer::toGain (double smoothedDb) const noexcept
{
    double gain = smoothedDb * dbToNeper;
    vmath::exponentials (&gain, &gain, 1, simdPath);
    return gain;
}

void GainComputer::processBlock (const double* attackDiffs, const double* sustainDiffs,
                                 const int* samplesSinceHits, const EngineSettings& settings, double* gains,
                                 GainExtremes& extremes, int n) noexcept
{
    if (n <= 0)
        return;
    const double attackAmount = settings.attackAmount;
    const double sustainAmount = settings.sustainAmount;

    // With both amounts at zero and the gain settled, every frame publishes the
    // amounts' own zeros (a difference is finite and never negative, so only
    // their signs survive the products) and gives a gain of exactly 1.
    if (attackAmount == 0.0 && sustainAmount == 0.0 && smoothedDb == 0.0)
    {
        smoothedDb = 0.0;
        attackGainDb = std::clamp (attackAmount, -maxComponentDb, maxComponentDb);
        sustainGainDb = std::clamp (sustainAmount, -maxComponentDb, maxComponentDb);
        extremes.includeShaping (attackGainDb, sustainGainDb);
        std::fill_n (gains, n, 1.0);
        return;
    }

    const double protect = std::clamp (settings.protectAmount, 0.0, 1.0);
    const double coef = gainCoef;
    double smoothed = smoothedDb;
    double attackDb = 0.0, sustainDb = 0.0;
    GainExtremes block = extremes;
    for (int i = 0; i < n; ++i)
    {
        // Without PROTECT the attack correction is the difference times the
        // amount (times 1 - 0, exactly 1), whatever the ramp.
        double attack = attackDiffs[i] * attackAmount;
        if (protect != 0.0)
        {
            // 0 in the core of a hit, then rising linearly to 1 until the next hit.
            const double ramp = std::clamp ((samplesSinceHits[i] - protectStart) / protectLength, 0.0, 1.0);
            attack = attackDiffs[i] * attackAmount * (1.0 - protect * ramp);
        }
        attackDb = std::clamp (attack, -maxComponentDb, maxComponentDb);
        sustainDb = std::clamp (sustainDiffs[i] * sustainAmount, -maxComponentDb, maxComponentDb);
        block.includeShaping (attackDb, sustainDb);
        gains[i] = smoothDb (attackDb + sustainDb, smoothed, coef);
    }
    smoothedDb = smoothed;
    attackGainDb = attackDb;
    sustainGainDb = sustainDb;
    extremes = block;

    // The gains from the smoothed levels in one pass over the block, as
    // toGain takes them one by one.
    for (int i = 0; i < n; ++i)
        gains[i] *= dbToNeper;
    vmath::exponentials (gains, gains, n, simdPath);
}

} // namespace tolvo
