#include "dsp/TransientDetector.h"

#include "dsp/StereoPair.h"
#include "dsp/VectorMath.h"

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

void TransientDetector::prepare() noexcept
{
    simdPath = simd::activePath();
}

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
    double attackDiff = 0.0, sustainDiff = 0.0;
    int sinceHit = 0;
    processBlock (&input, &attackDiff, &sustainDiff, &sinceHit, 1);
}

namespace
{
// Two envelope followers side by side, fed the same input; their hold counters
// are held as doubles (exact for any count). The same arithmetic as
// EnvelopeFollower::tick, lane by lane, without branches.
struct EnvelopePair
{
    Stereo attackCoef, releaseCoef, holdSamples, value, holdCounter;

    [[gnu::always_inline]] EnvelopePair (const EnvelopeFollower& first,
                                         const EnvelopeFollower& second) noexcept
        : attackCoef (makeStereo (first.attackCoef, second.attackCoef))
        , releaseCoef (makeStereo (first.releaseCoef, second.releaseCoef))
        , holdSamples (makeStereo (first.holdSamples, second.holdSamples))
        , value (makeStereo (first.value, second.value))
        , holdCounter (makeStereo (first.holdCounter, second.holdCounter))
    {
    }

    [[gnu::always_inline]] void store (EnvelopeFollower& first, EnvelopeFollower& second) const noexcept
    {
        first.value = value[0];
        second.value = value[1];
        first.holdCounter = static_cast<int> (holdCounter[0]);
        second.holdCounter = static_cast<int> (holdCounter[1]);
    }

    [[gnu::always_inline]] void tick (Stereo input) noexcept
    {
        const auto rising = input > value;
        const auto holding = holdCounter > 0.0;
        const Stereo attacked = input + (value - input) * attackCoef;
        const Stereo released = input + (value - input) * releaseCoef;
        value = rising ? attacked : (holding ? value : released);
        holdCounter = rising ? holdSamples : (holding ? holdCounter - 1.0 : holdCounter);
    }
};
} // namespace

template <bool everyDifference>
[[gnu::always_inline]] inline void TransientDetector::followLevels (double* attackDiffs, double* sustainDiffs,
                                                                    int* samplesSinceHits, int n,
                                                                    WantedDifferences wanted) noexcept
{
    // The fast and slow envelopes side by side, then the tail and body ones.
    EnvelopePair onset (fastEnv, slowEnv);
    EnvelopePair decay (tailEnv, bodyEnv);
    // The floors keep every ratio finite in silence; only the slow envelope is
    // raised by the sensitivity.
    const Stereo floor = splat (1e-5);
    const Stereo onsetScale = makeStereo (1.0, sensFactor);
    double peak = hitPeak;
    int sinceHit = samplesSinceHit;

    // An attack difference nobody reads matters only where it marks a hit:
    // above the hit memory, which in this block stays above its start times
    // hitDecay^n. A ratio below the one that reaches that level (less a margin
    // far above any rounding of log, pow and exp) marks no hit, and its
    // logarithm is skipped; any other is taken as always. Short blocks take all
    // of them rather than pay the pow and the exp.
    double hitRatioFloor = 0.0;
    if (!everyDifference && !wanted.attack && n >= 32)
    {
        const double lowestPeak = peak * std::pow (hitDecay, n) * (1.0 - 1e-12);
        hitRatioFloor = std::exp ((lowestPeak + 0.5) / nepersToDb) * (1.0 - 1e-9);
    }

    // The envelopes first, in a loop of their own: their chains of arithmetic
    // run from frame to frame, and calls in between would hold them up. A
    // ratio whose logarithm is to be taken stands for itself (it exceeds 1),
    // any other is 1, whose logarithm is exactly 0.
    for (int i = 0; i < n; ++i)
    {
        const Stereo level = splat (attackDiffs[i]);
        onset.tick (level);
        decay.tick (level);
        const Stereo fastSlow = (onset.value < floor ? floor : onset.value) * onsetScale;
        const Stereo tailBody = decay.value < floor ? floor : decay.value;
        const Stereo ratios = __builtin_shufflevector (fastSlow, tailBody, 0, 2) /
                              __builtin_shufflevector (fastSlow, tailBody, 1, 3);
        attackDiffs[i] =
            fastSlow[0] > fastSlow[1] && (everyDifference || ratios[0] > hitRatioFloor) ? ratios[0] : 1.0;
        sustainDiffs[i] = (everyDifference || wanted.sustain) && tailBody[0] > tailBody[1] ? ratios[1] : 1.0;
    }

    // The logarithms of whole arrays at once; an attack difference nobody
    // reads is taken on its own where it may mark a hit.
    const bool attackArray = everyDifference || wanted.attack;
    const bool sustainArray = everyDifference || wanted.sustain;
    if (attackArray)
        vmath::naturalLogs (attackDiffs, attackDiffs, n, simdPath);
    if (sustainArray)
        vmath::naturalLogs (sustainDiffs, sustainDiffs, n, simdPath);

    for (int i = 0; i < n; ++i)
    {
        double attackLog = attackDiffs[i];
        if (!attackArray)
        {
            if (attackLog != 1.0)
                vmath::naturalLogs (&attackLog, &attackLog, 1, simdPath);
            else
                attackLog = 0.0;
        }
        const double attackDiff = nepersToDb * attackLog;
        sustainDiffs[i] = sustainArray ? nepersToDb * sustainDiffs[i] : 0.0;

        // A hit is any rise of the attack difference more than 0.5 dB above the
        // fading memory of the previous one: relative, never an absolute level.
        peak *= hitDecay;
        if (attackDiff > peak + 0.5)
        {
            peak = attackDiff;
            sinceHit = 0;
        }
        else if (sinceHit < samplesSinceHitLimit)
        {
            ++sinceHit;
        }
        attackDiffs[i] = attackArray ? attackDiff : 0.0;
        samplesSinceHits[i] = sinceHit;
    }
    onset.store (fastEnv, slowEnv);
    decay.store (tailEnv, bodyEnv);
    hitPeak = peak;
    samplesSinceHit = sinceHit;
    attackDiffDb = attackDiffs[n - 1];
    sustainDiffDb = sustainDiffs[n - 1];
}

template <typename Pack>
[[gnu::always_inline]] inline void TransientDetector::filterBand (const Stereo* input, double* levels,
                                                                  int n) noexcept
{
    auto band = bandPipeline<Pack> (input, levels, n);
    band.begin();
    for (int t = 3; t < n; ++t)
        band.step (t);
    band.end();
}

[[gnu::always_inline]] inline void TransientDetector::follow (double* attackDiffs, double* sustainDiffs,
                                                              int* samplesSinceHits, int n,
                                                              WantedDifferences wanted) noexcept
{
    if (wanted.attack && wanted.sustain)
        followLevels<true> (attackDiffs, sustainDiffs, samplesSinceHits, n, wanted);
    else
        followLevels<false> (attackDiffs, sustainDiffs, samplesSinceHits, n, wanted);
}

__attribute__ ((target ("avx2"))) void
TransientDetector::processBlockAvx (const Stereo* input, double* attackDiffs, double* sustainDiffs,
                                    int* samplesSinceHits, int n, WantedDifferences wanted) noexcept
{
    filterBand<pack::Avx> (input, attackDiffs, n);
    follow (attackDiffs, sustainDiffs, samplesSinceHits, n, wanted);
}

__attribute__ ((target ("avx2"))) void TransientDetector::processLevelsAvx (double* attackDiffs,
                                                                            double* sustainDiffs,
                                                                            int* samplesSinceHits, int n,
                                                                            WantedDifferences wanted) noexcept
{
    follow (attackDiffs, sustainDiffs, samplesSinceHits, n, wanted);
}

void TransientDetector::processBlock (const Stereo* input, double* attackDiffs, double* sustainDiffs,
                                      int* samplesSinceHits, int n, WantedDifferences wanted) noexcept
{
    if (n <= 0)
        return;
    if (simdPath != simd::Path::sse2)
    {
        processBlockAvx (input, attackDiffs, sustainDiffs, samplesSinceHits, n, wanted);
        return;
    }
    filterBand<pack::Baseline> (input, attackDiffs, n);
    follow (attackDiffs, sustainDiffs, samplesSinceHits, n, wanted);
}

void TransientDetector::processLevels (double* attackDiffs, double* sustainDiffs, int* samplesSinceHits,
                                       int n, WantedDifferences wanted) noexcept
{
    if (n <= 0)
        return;
    if (simdPath != simd::Path::sse2)
        processLevelsAvx (attackDiffs, sustainDiffs, samplesSinceHits, n, wanted);
    else
        follow (attackDiffs, sustainDiffs, samplesSinceHits, n, wanted);
}

} // namespace tolvo
