#pragma once

#include "dsp/EngineSettings.h"
#include "dsp/EnvelopeFollower.h"
#include "dsp/FilterPipelines.h"
#include "dsp/Simd.h"
#include "dsp/Stereo.h"
#include "dsp/SvfSection.h"

namespace tolvo
{

// The differences a caller of TransientDetector::processBlock reads. One it
// does not read is written as 0 (and published as 0 after the block); the
// attack difference is then still computed where it may mark a hit.
struct WantedDifferences
{
    bool attack = true;
    bool sustain = true;
};

// Turns the stereo input into how far the attack of the current hit stands out,
// how far its tail rings out (both in dB, never negative) and the frames since
// the last hit. Every decision compares two envelopes of the same signal, so
// the results do not depend on the input level: there is no threshold.
class TransientDetector
{
public:
    static constexpr int samplesSinceHitLimit = 1 << 30;

    // 20 / ln 10 (the double nearest to it): the differences, 20 log10 of the
    // envelope ratios, are taken as this times the natural logarithm, which
    // the C library computes in half the time of log10. The two forms differ
    // in the last place at most.
    static constexpr double nepersToDb = 8.685889638065037;

    // Picks the instruction path for processBlock.
    void prepare() noexcept;
    void configure (const EngineSettings& settings, double sampleRate) noexcept;
    void reset() noexcept;
    void tick (double left, double right) noexcept;

    // n frames at once, exactly as n tick calls would; the three results of
    // every frame are written out.
    void processBlock (const Stereo* input, double* attackDiffs, double* sustainDiffs, int* samplesSinceHits,
                       int n, WantedDifferences wanted = {}) noexcept;

    // processBlock in two parts, for a caller that runs the detector band
    // beside other filters: the band's pipeline (see FilterPipelines.h) writes
    // each frame's level, and processLevels takes the levels from attackDiffs
    // and writes the results over them.
    template <typename Pack>
    DetectorBandPipeline<Pack> bandPipeline (const Stereo* input, double* levels, int n) noexcept
    {
        return { highPass1, highPass2, lowPass1, lowPass2, input, levels, n };
    }
    void processLevels (double* attackDiffs, double* sustainDiffs, int* samplesSinceHits, int n,
                        WantedDifferences wanted = {}) noexcept;

    double attackDiffDb = 0.0;
    double sustainDiffDb = 0.0;
    int samplesSinceHit = samplesSinceHitLimit;

    EnvelopeFollower fastEnv, slowEnv, tailEnv, bodyEnv;
    double sensFactor = 2.0;
    double hitPeak = 0.0;
    double hitDecay = 0.0;

private:
    template <typename Pack>
    void filterBand (const Stereo* input, double* levels, int n) noexcept;
    // Every difference wanted, or only those in `wanted`.
    template <bool everyDifference>
    void followLevels (double* attackDiffs, double* sustainDiffs, int* samplesSinceHits, int n,
                       WantedDifferences wanted) noexcept;
    void follow (double* attackDiffs, double* sustainDiffs, int* samplesSinceHits, int n,
                 WantedDifferences wanted) noexcept;
    void processBlockAvx (const Stereo* input, double* attackDiffs, double* sustainDiffs,
                          int* samplesSinceHits, int n, WantedDifferences wanted) noexcept;
    void processLevelsAvx (double* attackDiffs, double* sustainDiffs, int* samplesSinceHits, int n,
                           WantedDifferences wanted) noexcept;

    simd::Path simdPath = simd::Path::sse2;
    SvfSectionOf<Stereo> highPass1, highPass2, lowPass1, lowPass2;
};

} // namespace tolvo
