#pragma once

#include "dsp/EngineSettings.h"
#include "dsp/EnvelopeFollower.h"
#include "dsp/Stereo.h"
#include "dsp/SvfSection.h"

namespace tolvo
{

// Turns the stereo input into how far the attack of the current hit stands out,
// how far its tail rings out (both in dB, never negative) and the frames since
// the last hit. Every decision compares two envelopes of the same signal, so
// the results do not depend on the input level: there is no threshold.
class TransientDetector
{
public:
    static constexpr int samplesSinceHitLimit = 1 << 30;

    void configure (const EngineSettings& settings, double sampleRate) noexcept;
    void reset() noexcept;
    void tick (double left, double right) noexcept;

    // n frames at once, exactly as n tick calls would. `level` is scratch for n
    // values; the three results of every frame are written out.
    void processBlock (const Stereo* input, double* level, double* attackDiffs, double* sustainDiffs,
                       int* samplesSinceHits, int n) noexcept;

    double attackDiffDb = 0.0;
    double sustainDiffDb = 0.0;
    int samplesSinceHit = samplesSinceHitLimit;

    EnvelopeFollower fastEnv, slowEnv, tailEnv, bodyEnv;
    double sensFactor = 2.0;
    double hitPeak = 0.0;
    double hitDecay = 0.0;

private:
    void filterBand (const Stereo* input, double* level, int n) noexcept;
    void follow (double level) noexcept;

    // Detector band of both channels: a fourth-order high-pass made of two
    // sections, then a fourth-order low-pass made of two more.
    SvfSectionOf<Stereo> highPass1, highPass2, lowPass1, lowPass2;
};

} // namespace tolvo
