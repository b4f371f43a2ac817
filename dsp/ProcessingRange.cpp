#include "dsp/ProcessingRange.h"

#include "dsp/StereoPair.h"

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

// The crossover of one block. After the first section, the two sections of
// each further level take the same kind of input and run side by side: the
// low band's two (L2 on the low-pass, L3 on the high-pass output of L1), then
// H1 on what lies above the low edge next to the low band's allpass H4, then
// H2 and H3 on H1's two outputs.
template <typename Pack>
[[gnu::always_inline]] inline void ProcessingRange::runBlock (const Stereo* input, const double* gains,
                                                              double mixAmount, Stereo* wet, Stereo* ref,
                                                              int n) noexcept
{
    SvfSectionOf<Stereo> split = low1;
    SvfSectionPair<Pack> lowBand (low2, low3);
    SvfSectionPair<Pack> highSplit (high1, high4);
    SvfSectionPair<Pack> highBands (high2, high3);
    const double allpassScale = 2.0 * high4.k;

    for (int i = 0; i < n; ++i)
    {
        const auto lowSplit = split.tick (input[i]);
        Pack lp, bp, hp;
        lowBand.tick (pack::join<Pack> (lowSplit.lp, lowSplit.hp), lp, bp, hp);
        const Stereo low = pack::first (lp);
        const Stereo above = pack::second (hp);

        highSplit.tick (pack::join<Pack> (above, low), lp, bp, hp);
        const Stereo lowAligned = low - allpassScale * pack::second (bp);

        highBands.tick (pack::join<Pack> (pack::first (lp), pack::first (hp)), lp, bp, hp);
        const Stereo mid = pack::first (lp);
        const Stereo high = pack::second (hp);

        const Stereo recombined = lowAligned + high + mid;
        ref[i] = recombined;
        wet[i] = recombined + (gains[i] - 1.0) * mixAmount * mid;
    }

    low1.s1 = split.s1;
    low1.s2 = split.s2;
    lowBand.storeStates (low2, low3);
    highSplit.storeStates (high1, high4);
    highBands.storeStates (high2, high3);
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
