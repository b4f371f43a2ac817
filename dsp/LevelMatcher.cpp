#include "dsp/LevelMatcher.h"

#include <algorithm>
#include <cmath>

namespace tolvo
{

namespace
{
// Quiet passages would make the power ratio meaningless; below these the
// correction is held instead of chasing noise.
constexpr double referencePowerFloor = 1.0e-8;
constexpr double processedPowerFloor = 1.0e-12;
constexpr double maxCorrectionDb = 12.0;
// Below this the glide back to 0 dB ends on exactly unity gain, so a switched-off
// level match leaves the signal bit-exact.
constexpr double snapThresholdDb = 1.0e-4;

double squaredSum (Stereo x) noexcept
{
    return x[0] * x[0] + x[1] * x[1];
}
} // namespace

void LevelMatcher::KWeighting::clear() noexcept
{
    shelf.s1 = shelf.s2 = Stereo{};
    highPass.s1 = highPass.s2 = Stereo{};
}

void LevelMatcher::prepare (double sampleRate) noexcept
{
    Biquad shelf;
    {
        // High shelf of about +4 dB around 1.68 kHz.
        const double k = std::tan (5284.078578647628 / sampleRate);
        const double a0 = 1.0 + 1.414076664088621 * k + k * k;
        shelf.b0 = (1.5848647011308556 + 1.7799278940417869 * k + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - 1.5848647011308556) / a0;
        shelf.b2 = (1.5848647011308556 - 1.7799278940417869 * k + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - 1.414076664088621 * k + k * k) / a0;
    }

    Biquad highPass;
    {
        // Second-order high-pass at about 38 Hz; its numerator stays unnormalised.
        const double k = std::tan (119.8061151453059 / sampleRate);
        const double a0 = 1.0 + 1.9986927057725021 * k + k * k;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - 1.9986927057725021 * k + k * k) / a0;
    }

    referenceChain.shelf = processedChain.shelf = shelf;
    referenceChain.highPass = processedChain.highPass = highPass;

    powerCoef = std::exp (-1.0 / (1.5 * sampleRate));
    dbCoef = std::exp (-80.0 / sampleRate);
    reset();
}

void LevelMatcher::reset() noexcept
{
    referenceChain.clear();
    processedChain.clear();
    powerRef = 0.0;
    powerOut = 0.0;
    correction = 0.0;
    counter = 0;
    previousGain = 1.0;
    targetGain = 1.0;
    active = false;
}

double LevelMatcher::processSample (double referenceLeft, double referenceRight, double processedLeft,
                                    double processedRight, bool enabled) noexcept
{
    return step (makeStereo (referenceLeft, referenceRight), makeStereo (processedLeft, processedRight),
                 enabled);
}

void LevelMatcher::processBlock (const Stereo* reference, const Stereo* processed, double* gains, int n,
                                 bool enabled) noexcept
{
    for (int i = 0; i < n; ++i)
        gains[i] = step (reference[i], processed[i], enabled);
}

inline double LevelMatcher::step (Stereo reference, Stereo processed, bool enabled) noexcept
{
    if (enabled)
    {
        // A fresh measurement after being off: old filter tails and powers
        // would describe a signal that is no longer there.
        if (!active)
        {
            referenceChain.clear();
            processedChain.clear();
            powerRef = 0.0;
            powerOut = 0.0;
            active = true;
        }

        const double eRef = squaredSum (referenceChain.tick (reference));
        const double eOut = squaredSum (processedChain.tick (processed));
        powerRef = eRef + (powerRef - eRef) * powerCoef;
        powerOut = eOut + (powerOut - eOut) * powerCoef;
    }
    else
    {
        active = false;
    }

    if (counter == 0)
    {
        double target = 0.0;

        if (enabled)
        {
            if (powerRef > referencePowerFloor && powerOut > processedPowerFloor)
                target =
                    std::clamp (10.0 * std::log10 (powerRef / powerOut), -maxCorrectionDb, maxCorrectionDb);
            else
                target = correction;
        }

        correction = target + (correction - target) * dbCoef;
        previousGain = targetGain;

        if (target == 0.0 && std::abs (correction) < snapThresholdDb)
        {
            correction = 0.0;
            targetGain = 1.0;
        }
        else
        {
            targetGain = correction == 0.0 ? 1.0 : std::pow (10.0, correction * 0.05);
        }
    }

    if (++counter == updateInterval)
        counter = 0;

    if (previousGain == targetGain)
        return targetGain;

    // The segment's last frame (counter wrapped to 0) lands exactly on the target.
    const int position = counter == 0 ? updateInterval : counter;
    return previousGain + (targetGain - previousGain) * position / double (updateInterval);
}

} // namespace tolvo
