#pragma once

#include "dsp/Stereo.h"
#include "dsp/StereoPair.h"
#include "dsp/SvfSection.h"

#include <algorithm>
#include <cmath>

namespace tolvo
{

// The engine's two chains of filter sections, the detector band and the
// processing range's crossover, as pipelines over a block of n frames. A chain
// of sections is latency-bound: each section's state waits on its own last
// step, and every section of a frame waits on the one before it. A pipeline
// step runs the sections on different frames (the first on frame t, the next
// on t - 1, and so on), so the sections of a step are independent; and since
// the two chains read different inputs, the engine runs both in the same loop
// so that their steps overlap as well. Every section still sees its inputs in
// the same order, so the results are those of the sections run frame by frame.
//
// Use: begin(), step (t) for t = 3 .. n - 1, end(). The pipelines work on
// copies of the sections' states held in registers and store them in end().

// The detector band of both channels: a fourth-order high-pass of two sections
// (high1, high2), then a fourth-order low-pass of two more (low1, low2); each
// frame's level, the louder channel's magnitude, goes to levels. A step runs
// high1 on frame t beside high2 on t - 1, and low1 on t - 2 beside low2 on
// t - 3. The first and last three frames, and blocks shorter than four frames,
// run section by section.
template <typename Pack>
struct DetectorBandPipeline
{
    using Section = SvfSectionOf<Stereo>;

    Section &high1, &high2, &low1, &low2;
    const Stereo* input;
    double* levels;
    int n;
    // Carried into step t: h1 of frame t - 1, h2 of t - 2, l1 of t - 3.
    Stereo h1{}, h2{}, l1{};
    SvfSectionPair<Pack> highPair{ high1, high2 };
    SvfSectionPair<Pack> lowPair{ low1, low2 };

    [[gnu::always_inline]] static double level (Stereo band) noexcept
    {
        return std::max (std::fabs (band[0]), std::fabs (band[1]));
    }

    [[gnu::always_inline]] void begin() noexcept
    {
        if (n < 4)
        {
            for (int i = 0; i < n; ++i)
                levels[i] = level (low2.tick (low1.tick (high2.tick (high1.tick (input[i]).hp).hp).lp).lp);
            return;
        }
        h1 = high1.tick (input[0]).hp;
        h2 = high2.tick (h1).hp;
        h1 = high1.tick (input[1]).hp;
        l1 = low1.tick (h2).lp;
        h2 = high2.tick (h1).hp;
        h1 = high1.tick (input[2]).hp;
        highPair = SvfSectionPair<Pack> (high1, high2);
        lowPair = SvfSectionPair<Pack> (low1, low2);
    }

    [[gnu::always_inline]] void step (int t) noexcept
    {
        Pack lp, bp, hp;
        lowPair.tick (pack::join<Pack> (h2, l1), lp, bp, hp);
        levels[t - 3] = level (pack::second (lp));
        l1 = pack::first (lp);
        highPair.tick (pack::join<Pack> (input[t], h1), lp, bp, hp);
        h1 = pack::first (hp);
        h2 = pack::second (hp);
    }

    [[gnu::always_inline]] void end() noexcept
    {
        if (n < 4)
            return;
        highPair.storeStates (high1, high2);
        lowPair.storeStates (low1, low2);
        levels[n - 3] = level (low2.tick (l1).lp);
        l1 = low1.tick (h2).lp;
        h2 = high2.tick (h1).hp;
        levels[n - 2] = level (low2.tick (l1).lp);
        l1 = low1.tick (h2).lp;
        levels[n - 1] = level (low2.tick (l1).lp);
    }
};

// The processing range's crossover: L1 splits at the low edge; L2 (on its
// low-pass output) and L3 (on its high-pass output) finish the low band and
// what lies above it; H1 splits that at the high edge beside H4, the high
// edge's allpass for the low band; H2 and H3 finish the middle and the high
// band. Per frame it leaves the middle band in mid and the bands recombined
// without gain in ref. After L1 the sections run two by two, and a step moves
// frame t through L1, t - 1 through L2 and L3, t - 2 through H1 and H4 and
// t - 3 through H2 and H3, where it leaves. The first and last three steps
// find some levels empty.
template <typename Pack>
struct CrossoverPipeline
{
    using Section = SvfSectionOf<Stereo>;

    Section &l1, &l2, &l3, &h1, &h2, &h3, &h4;
    const Stereo* input;
    Stereo* mid;
    Stereo* ref;
    int n;
    Section split = l1;
    SvfSectionPair<Pack> lowBand{ l2, l3 }, highSplit{ h1, h4 }, highBands{ h2, h3 };
    double allpassScale = 2.0 * h4.k;
    Pack lowBandInput{}, highSplitInput{}, highBandsInput{};
    Stereo lowAligned{};

    [[gnu::always_inline]] void first (int t) noexcept
    {
        const auto outputs = split.tick (input[t]);
        lowBandInput = pack::join<Pack> (outputs.lp, outputs.hp);
    }

    [[gnu::always_inline]] void second() noexcept
    {
        Pack lp, bp, hp;
        lowBand.tick (lowBandInput, lp, bp, hp);
        highSplitInput = pack::join<Pack> (pack::second (hp), pack::first (lp)); // above, low
    }

    // The low band never passes the upper split, so it gets that split's
    // allpass on its own to stay in phase with mid + high.
    [[gnu::always_inline]] void third() noexcept
    {
        Pack lp, bp, hp;
        highSplit.tick (highSplitInput, lp, bp, hp);
        lowAligned = pack::second (highSplitInput) - allpassScale * pack::second (bp);
        highBandsInput = pack::join<Pack> (pack::first (lp), pack::first (hp));
    }

    [[gnu::always_inline]] void fourth (int frame) noexcept
    {
        Pack lp, bp, hp;
        highBands.tick (highBandsInput, lp, bp, hp);
        const Stereo middle = pack::first (lp);
        mid[frame] = middle;
        ref[frame] = lowAligned + pack::second (hp) + middle;
    }

    // A step with only the levels that hold one of the n frames.
    [[gnu::always_inline]] void partialStep (int t) noexcept
    {
        if (t >= 3)
            fourth (t - 3);
        if (t >= 2 && t - 2 < n)
            third();
        if (t >= 1 && t - 1 < n)
            second();
        if (t < n)
            first (t);
    }

    [[gnu::always_inline]] void begin() noexcept
    {
        for (int t = 0; t < std::min (n, 3); ++t)
            partialStep (t);
    }

    [[gnu::always_inline]] void step (int t) noexcept
    {
        fourth (t - 3);
        third();
        second();
        first (t);
    }

    [[gnu::always_inline]] void end() noexcept
    {
        for (int t = n; t < n + 3; ++t)
            partialStep (t);
        l1.s1 = split.s1;
        l1.s2 = split.s2;
        lowBand.storeStates (l2, l3);
        highSplit.storeStates (h1, h4);
        highBands.storeStates (h2, h3);
    }
};

} // namespace tolvo
