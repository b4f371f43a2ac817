#include "dsp/ProcessingRange.h"

#include "dsp/StereoPair.h"

#include <algorithm>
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

namespace
{
// The crossover's four levels as a pipeline. After the first section, the two
// sections of each further level take the same kind of input and run side by
// side: the low band's two (L2 on the low-pass, L3 on the high-pass output of
// L1), then H1 on what lies above the low edge next to the low band's allpass
// H4, then H2 and H3 on H1's two outputs. Each level hands its outputs to the
// next one through members; run from the last level to the first, one step
// moves four frames one level on each, and their chains of arithmetic
// overlap instead of waiting on one another.
template <typename Pack>
struct CrossoverPipeline
{
    SvfSectionOf<Stereo> split;
    SvfSectionPair<Pack> lowBand, highSplit, highBands;
    double allpassScale;
    Pack lowBandInput{}, highSplitInput{}, highBandsInput{};
    Stereo lowAligned{};

    [[gnu::always_inline]] void first (Stereo x) noexcept
    {
        const auto outputs = split.tick (x);
        lowBandInput = pack::join<Pack> (outputs.lp, outputs.hp);
    }

    [[gnu::always_inline]] void second() noexcept
    {
        Pack lp, bp, hp;
        lowBand.tick (lowBandInput, lp, bp, hp);
        highSplitInput = pack::join<Pack> (pack::second (hp), pack::first (lp)); // above, low
    }

    [[gnu::always_inline]] void third() noexcept
    {
        Pack lp, bp, hp;
        highSplit.tick (highSplitInput, lp, bp, hp);
        lowAligned = pack::second (highSplitInput) - allpassScale * pack::second (bp);
        highBandsInput = pack::join<Pack> (pack::first (lp), pack::first (hp));
    }

    [[gnu::always_inline]] void fourth (double gain, double mixAmount, Stereo& wet, Stereo& ref) noexcept
    {
        Pack lp, bp, hp;
        highBands.tick (highBandsInput, lp, bp, hp);
        const Stereo mid = pack::first (lp);
        const Stereo high = pack::second (hp);
        const Stereo recombined = lowAligned + high + mid;
        ref = recombined;
        wet = recombined + (gain - 1.0) * mixAmount * mid;
    }

    // One step with only the levels that hold a frame of the n.
    [[gnu::always_inline]] void step (int t, const Stereo* input, const double* gains, double mixAmount,
                                      Stereo* wet, Stereo* ref, int n) noexcept
    {
        if (t >= 3)
            fourth (gains[t - 3], mixAmount, wet[t - 3], ref[t - 3]);
        if (t >= 2 && t - 2 < n)
            third();
        if (t >= 1 && t - 1 < n)
            second();
        if (t < n)
            first (input[t]);
    }
};
} // namespace

template <typename Pack>
[[gnu::always_inline]] inline void ProcessingRange::runBlock (const Stereo* input, const double* gains,
                                                              double mixAmount, Stereo* wet, Stereo* ref,
                                                              int n) noexcept
{
    CrossoverPipeline<Pack> pipeline{
        low1, { low2, low3 }, { high1, high4 }, { high2, high3 }, 2.0 * high4.k
    };

    // Step t moves frame t into the first level, t - 1 into the second, t - 2
    // into the third and t - 3 through the fourth, where it leaves. The first
    // and last three steps find some levels empty.
    int t = 0;
    for (; t < std::min (n, 3); ++t)
        pipeline.step (t, input, gains, mixAmount, wet, ref, n);
    for (; t < n; ++t)
    {
        pipeline.fourth (gains[t - 3], mixAmount, wet[t - 3], ref[t - 3]);
        pipeline.third();
        pipeline.second();
        pipeline.first (input[t]);
    }
    for (; t < n + 3; ++t)
        pipeline.step (t, input, gains, mixAmount, wet, ref, n);

    low1.s1 = pipeline.split.s1;
    low1.s2 = pipeline.split.s2;
    pipeline.lowBand.storeStates (low2, low3);
    pipeline.highSplit.storeStates (high1, high4);
    pipeline.highBands.storeStates (high2, high3);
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
