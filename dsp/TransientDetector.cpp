#include "dsp/TransientDetector.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tolvo
{
namespace
{
// Attack of the fast envelope per shape: Sharp, Natural, Round.
constexpr double fastAttackMs[] = { 0.02, 0.05, 0.7 };
} // namespace

void TransientDetector::configure (const EngineSettings& settings, double sampleRate) noexcept
{
    const int shape = std::clamp (settings.shapeIndex, 0, 2);
    fastEnv.configure (fastAttackMs[shape], 40.0, 10.0, sampleRate);
    slowEnv.configure (settings.attackTimeMs, 40.0, 10.0, sampleRate);
    tailEnv.configure (0.05, settings.sustainTimeMs, 15.0, sampleRate);
    bodyEnv.configure (0.05, 20.0, 15.0, sampleRate);

    // Raises the slow envelope by 12 dB x (1 - sensitivity): 0 dB at 100 %,
    // about 6 dB at the default 50 %, 12 dB at 0 %.
    sensFactor = std::pow (10.0, (1.0 - std::clamp (settings.sensitivity, 0.0, 1.0)) * 0.6000000000000001);

    // The memory of the last hit fades with (4 x attack time + 50) ms.
    hitDecay = std::exp (-1.0 / ((0.004 * settings.attackTimeMs + 0.05) * sampleRate));

    // Unlike the processing range, the band's ends are used as they are.
    highPass1.design (settings.detectorHpHz, sampleRate);
    highPass2.design (settings.detectorHpHz, sampleRate);
    lowPass1.design (settings.detectorLpHz, sampleRate);
    lowPass2.design (settings.detectorLpHz, sampleRate);
}

void TransientDetector::reset() noexcept
{
    for (auto* envelope : { &fastEnv, &slowEnv, &tailEnv, &bodyEnv })
        envelope->reset();
    for (auto* section : { &highPass1, &highPass2, &lowPass1, &lowPass2 })
        section->reset();
    hitPeak = 0.0;
    samplesSinceHit = samplesSinceHitLimit;
    attackDiffDb = 0.0;
    sustainDiffDb = 0.0;
}

void TransientDetector::tick (double left, double right) noexcept
{
    const Stereo input = makeStereo (left, right);
    double level = 0.0;
    filterBand (&input, &level, 1);
    follow (level);
}

void TransientDetector::processBlock (const Stereo* input, double* level, double* attackDiffs,
                                      double* sustainDiffs, int* samplesSinceHits, int n) noexcept
{
    filterBand (input, level, n);
    for (int i = 0; i < n; ++i)
    {
        follow (level[i]);
        attackDiffs[i] = attackDiffDb;
        sustainDiffs[i] = sustainDiffDb;
        samplesSinceHits[i] = samplesSinceHit;
    }
}

void TransientDetector::filterBand (const Stereo* input, double* level, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const Stereo h1 = highPass1.tick (input[i]).hp;
        const Stereo h2 = highPass2.tick (h1).hp;
        const Stereo l1 = lowPass1.tick (h2).lp;
        const Stereo band = lowPass2.tick (l1).lp;

        // Stereo link: only the louder channel drives detection.
        level[i] = std::max (std::fabs (band[0]), std::fabs (band[1]));
    }
}

inline void TransientDetector::follow (double level) noexcept
{
    fastEnv.tick (level);
    slowEnv.tick (level);
    tailEnv.tick (level);
    bodyEnv.tick (level);

    // The floors keep every ratio finite in silence.
    constexpr double floor = 1e-5;
    const double fast = std::max (fastEnv.value, floor);
    const double slow = std::max (slowEnv.value, floor) * sensFactor;
    const double tail = std::max (tailEnv.value, floor);
    const double body = std::max (bodyEnv.value, floor);
    attackDiffDb = fast > slow ? 20.0 * std::log10 (fast / slow) : 0.0;
    sustainDiffDb = tail > body ? 20.0 * std::log10 (tail / body) : 0.0;

    // A hit is any rise of the attack difference more than 0.5 dB above the
    // fading memory of the previous one: relative, never an absolute level.
    hitPeak *= hitDecay;
    if (attackDiffDb > hitPeak + 0.5)
    {
        hitPeak = attackDiffDb;
        samplesSinceHit = 0;
    }
    else if (samplesSinceHit < samplesSinceHitLimit)
    {
        ++samplesSinceHit;
    }
}

} // namespace tolvo
