#include "dsp/ProcessingRange.h"

#include <initializer_list>

namespace tolvo
{

void ProcessingRange::prepare() noexcept
{
    simdPath = simd::activePath();
}

void ProcessingRange::configure (const EngineSettings& settings, double sampleRate) noexcept
{
    lowEdge = settings.rangeLowHz > lowOffBelowHz ? settings.rangeLowHz : lowOffEdgeHz;
    highEdge = settings.rangeHighHz >= highOffFromHz ? highOffEdgeRatio * sampleRate : settings.rangeHighHz;

    for (auto* section : { &low1, &low2, &low3 })
        section->design (lowEdge, sampleRate);
    for (auto* section : { &high1, &high2, &high3, &high4 })
        section->design (highEdge, sampleRate);
}

void ProcessingRange::reset() noexcept
{
    for (auto* section : { &low1, &low2, &low3, &high1, &high2, &high3, &high4 })
        section->reset();
}

ProcessingRange::Result ProcessingRange::tick (Stereo input, double gain, double mixAmount) noexcept
{
    const auto lowSplit = low1.tick (input);
    const Stereo low = low2.tick (lowSplit.lp).lp;
    const Stereo above = low3.tick (lowSplit.hp).hp;

    const auto highSplit = high1.tick (above);
    const Stereo mid = high2.tick (highSplit.lp).lp;
    const Stereo high = high3.tick (highSplit.hp).hp;

    // The low band never passes the upper crossover, so it gets that
    // crossover's allpass on its own to stay in phase with mid + high.
    const Stereo lowAligned = low - 2.0 * high4.k * high4.tick (low).bp;

    const Stereo ref = lowAligned + high + mid;
    // MIX blends the band gain itself between 1 and g; no delayed copy is
    // added, so nothing can comb.
    return { ref + (gain - 1.0) * mixAmount * mid, ref };
}

template <typename Pack>
[[gnu::always_inline]] inline void ProcessingRange::runBlock (const Stereo* input, const double* gains,
                                                              double mixAmount, Stereo* wet, Stereo* ref,
                                                              int n) noexcept
{
    // The middle band goes into wet, which then takes the gain in place.
    auto pipeline = crossoverPipeline<Pack> (input, wet, ref, n);
    pipeline.begin();
    for (int t = 3; t < n; ++t)
        pipeline.step (t);
    pipeline.end();
    applyGain (ref, wet, gains, mixAmount, wet, n);
}

void ProcessingRange::applyGain (const Stereo* ref, const Stereo* mid, const double* gains, double mixAmount,
                                 Stereo* wet, int n) noexcept
{
    // MIX blends the band gain itself between 1 and g; no delayed copy is
    // added, so nothing can comb.
    for (int i = 0; i < n; ++i)
        wet[i] = ref[i] + (gains[i] - 1.0) * mixAmount * mid[i];
}

__attribute__ ((target ("avx2"))) void ProcessingRange::processBlockAvx (const Stereo* input,
                                                                         const double* gains,
                                                                         double mixAmount, Stereo* wet,
                                                                         Stereo* ref, int n) noexcept
{
    runBlock<pack::Avx> (input, gains, mixAmount, wet, ref, n);
}

void ProcessingRange::processBlock (const Stereo* input, const double* gains, double mixAmount, Stereo* wet,
                                    Stereo* ref, int n) noexcept
{
    if (simdPath != simd::Path::sse2)
        processBlockAvx (input, gains, mixAmount, wet, ref, n);
    else
        runBlock<pack::Baseline> (input, gains, mixAmount, wet, ref, n);
}

} // namespace tolvo
