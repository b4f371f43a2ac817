#pragma once

#include "dsp/Simd.h"
#include "dsp/Stereo.h"

namespace tolvo
{

// Keeps the processed signal as loud as the input: compares the K-weighted
// power of both over about 1.5 s and returns a correction of at most +-12 dB,
// updated every 32 frames and interpolated linearly in between.
class LevelMatcher
{
public:
    static constexpr int updateInterval = 32;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // reference: the input after the 1 ms delay, before the processing range;
    // processed: the processing range's output, before level match, output gain
    // and delta. Returns the linear gain for this frame.
    double processSample (double referenceLeft, double referenceRight, double processedLeft,
                          double processedRight, bool enabled) noexcept;

    // n frames at once, exactly as n processSample calls would; writes each
    // frame's gain.
    void processBlock (const Stereo* reference, const Stereo* processed, double* gains, int n,
                       bool enabled) noexcept;

    double correctionDb() const noexcept { return correction; }

private:
    template <typename Pack>
    struct BiquadPair;

    template <typename Pack>
    void runBlock (const Stereo* reference, const Stereo* processed, double* gains, int n,
                   bool enabled) noexcept;
    void processBlockAvx (const Stereo* reference, const Stereo* processed, double* gains, int n,
                          bool enabled) noexcept;
    double advance (bool enabled) noexcept;

    // One biquad in transposed direct form II.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        Stereo s1{}, s2{};

        Stereo tick (Stereo x) noexcept
        {
            const Stereo y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    // The BS.1770 pre-filter (high shelf) followed by the revised low-frequency
    // B-curve high-pass, for a left/right pair.
    struct KWeighting
    {
        Biquad shelf, highPass;

        Stereo tick (Stereo x) noexcept { return highPass.tick (shelf.tick (x)); }
        void clear() noexcept;
    };

    KWeighting referenceChain, processedChain;
    double powerRef = 0.0;
    double powerOut = 0.0;
    double powerCoef = 0.0;
    double dbCoef = 0.0;
    double correction = 0.0;
    double previousGain = 1.0;
    double targetGain = 1.0;
    int counter = 0;
    bool active = false;
    simd::Path simdPath = simd::Path::sse2;
};

} // namespace tolvo
