#include "dsp/LevelMatcher.h"

#include "dsp/StereoPair.h"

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

} // namespace

void LevelMatcher::KWeighting::clear() noexcept
{
    shelf.s1 = shelf.s2 = Stereo{};
    highPass.s1 = highPass.s2 = Stereo{};
}

void LevelMatcher::prepare (double sampleRate) noexcept
{
    simdPath = simd::activePath();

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
    const Stereo reference = makeStereo (referenceLeft, referenceRight);
    const Stereo processed = makeStereo (processedLeft, processedRight);
    double gain = 1.0;
    processBlock (&reference, &processed, &gain, 1, enabled);
    return gain;
}

// The same biquad of both chains, run on both at once (StereoPair.h): the
// reference pair in the first half of a pack, the processed pair in the second.
template <typename Pack>
struct LevelMatcher::BiquadPair
{
    double b0, b1, b2, a1, a2;
    Pack s1, s2;

    [[gnu::always_inline]] BiquadPair (const Biquad& reference, const Biquad& processed) noexcept
        : b0 (reference.b0)
        , b1 (reference.b1)
        , b2 (reference.b2)
        , a1 (reference.a1)
        , a2 (reference.a2)
        , s1 (pack::join<Pack> (reference.s1, processed.s1))
        , s2 (pack::join<Pack> (reference.s2, processed.s2))
    {
    }

    [[gnu::always_inline]] void storeStates (Biquad& reference, Biquad& processed) const noexcept
    {
        reference.s1 = pack::first (s1);
        reference.s2 = pack::first (s2);
        processed.s1 = pack::second (s1);
        processed.s2 = pack::second (s2);
    }

    [[gnu::always_inline]] Pack tick (const Pack& x) noexcept
    {
        const Pack y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

template <typename Pack>
[[gnu::always_inline]] inline void LevelMatcher::runBlock (const Stereo* reference, const Stereo* processed,
                                                           double* gains, int n, bool enabled) noexcept
{
    if (!enabled)
    {
        active = false;
        for (int i = 0; i < n; ++i)
            gains[i] = advance (false);
        return;
    }

    // A fresh measurement after being off: old filter tails and powers would
    // describe a signal that is no longer there.
    if (!active)
    {
        referenceChain.clear();
        processedChain.clear();
        powerRef = 0.0;
        powerOut = 0.0;
        active = true;
    }

    BiquadPair<Pack> shelf (referenceChain.shelf, processedChain.shelf);
    BiquadPair<Pack> highPass (referenceChain.highPass, processedChain.highPass);

    // Both powers side by side: the reference's first, the processed one's second.
    Stereo powers = makeStereo (powerRef, powerOut);
    for (int i = 0; i < n; ++i)
    {
        const Pack weighted = highPass.tick (shelf.tick (pack::join<Pack> (reference[i], processed[i])));
        const Stereo energies = pack::halfSums (weighted * weighted);
        powers = energies + (powers - energies) * powerCoef;
        if (counter == 0)
        {
            powerRef = powers[0];
            powerOut = powers[1];
        }
        gains[i] = advance (true);
    }
    powerRef = powers[0];
    powerOut = powers[1];

    shelf.storeStates (referenceChain.shelf, processedChain.shelf);
    highPass.storeStates (referenceChain.highPass, processedChain.highPass);
}

__attribute__ ((target ("avx2"))) void LevelMatcher::processBlockAvx (const Stereo* reference,
                                                                      const Stereo* processed, double* gains,
                                                                      int n, bool enabled) noexcept
{
    runBlock<pack::Avx> (reference, processed, gains, n, enabled);
}

void LevelMatcher::processBlock (const Stereo* reference, const Stereo* processed, double* gains, int n,
                                 bool enabled) noexcept
{
    if (simdPath != simd::Path::sse2)
        processBlockAvx (reference, processed, gains, n, enabled);
    else
        runBlock<pack::Baseline> (reference, processed, gains, n, enabled);
}

// Every 32nd frame the correction moves toward the measured difference; the
// gain runs in a straight line from one update to the next.
inline double LevelMatcher::advance (bool enabled) noexcept
{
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
