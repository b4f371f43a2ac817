#pragma once

#include "dsp/EngineSettings.h"
#include "dsp/FilterPipelines.h"
#include "dsp/Simd.h"
#include "dsp/Stereo.h"
#include "dsp/SvfSection.h"

namespace tolvo
{

// Splits each channel into three bands with two fourth-order Linkwitz-Riley
// crossovers and puts the shaping gain on the middle one. The low band is sent
// through the upper crossover's allpass, so the recombined bands are the input
// through both allpasses: flat magnitude, no comb filter.
class ProcessingRange
{
public:
    // The lowest RANGE LOW setting moves the low edge below the audio band, the
    // highest RANGE HIGH setting moves the high edge to the top of it.
    static constexpr double lowOffBelowHz = 20.5;
    static constexpr double lowOffEdgeHz = 10.0;
    static constexpr double highOffFromHz = 19950.0;
    static constexpr double highOffEdgeRatio = 0.47;

    struct Result
    {
        Stereo wet; // with the gain on the middle band, scaled by MIX
        Stereo ref; // the same split recombined without gain
    };

    // Picks the instruction path for processBlock.
    void prepare() noexcept;
    void configure (const EngineSettings& settings, double sampleRate) noexcept;
    void reset() noexcept;
    Result tick (Stereo input, double gain, double mixAmount) noexcept;

    // n frames at once, exactly as n tick calls would.
    void processBlock (const Stereo* input, const double* gains, double mixAmount, Stereo* wet, Stereo* ref,
                       int n) noexcept;

    // processBlock in two parts, for a caller that runs the crossover beside
    // other filters: the crossover of n frames leaves the middle band in mid
    // and the bands recombined without gain in ref (see FilterPipelines.h);
    // applyGain then puts the gain on the middle band. wet may be mid.
    template <typename Pack>
    CrossoverPipeline<Pack> crossoverPipeline (const Stereo* input, Stereo* mid, Stereo* ref, int n) noexcept
    {
        return { low1, low2, low3, high1, high2, high3, high4, input, mid, ref, n };
    }
    static void applyGain (const Stereo* ref, const Stereo* mid, const double* gains, double mixAmount,
                           Stereo* wet, int n) noexcept;

    double lowEdgeHz() const noexcept { return lowEdge; }
    double highEdgeHz() const noexcept { return highEdge; }

private:
    template <typename Pack>
    void runBlock (const Stereo* input, const double* gains, double mixAmount, Stereo* wet, Stereo* ref,
                   int n) noexcept;
    void processBlockAvx (const Stereo* input, const double* gains, double mixAmount, Stereo* wet,
                          Stereo* ref, int n) noexcept;

    simd::Path simdPath = simd::Path::sse2;
    SvfSectionOf<Stereo> low1, low2, low3;
    SvfSectionOf<Stereo> high1, high2, high3, high4;
    double lowEdge = lowOffEdgeHz;
    double highEdge = 20000.0;
};

} // namespace tolvo
