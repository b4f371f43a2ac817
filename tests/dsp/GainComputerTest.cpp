/*
 * Checks how GainComputer turns the two level differences and the hit counter into a gain. A tick
 * scales the differences by the amounts, clamps them, fades the attack part under PROTECT and
 * publishes both parts in dB at once; the gain it returns follows through a smoother. The tests
 * read the published values after a single tick where smoothing does not matter, and run several
 * ticks where it does. The last one feeds the same frames to processBlock() and to tick() and
 * demands equal results, signs of zero included.
 */
#include "dsp/GainComputer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace tolvo;

namespace
{
// Tests start from a computer that has been configured and then reset. The settings are passed
// again on each tick, so a test can change the amounts later without configuring anew.
GainComputer configured (const EngineSettings& settings, double sampleRate)
{
    GainComputer computer;
    computer.configure (settings, sampleRate);
    computer.reset();
    return computer;
}
} // namespace

TEST (GainComputer, ZeroAmountsGiveExactlyUnityGainFromTheFirstFrame)
{
    const EngineSettings settings; // ATTACK and SUSTAIN at 0
    auto computer = configured (settings, 48000.0);
    for (int i = 0; i < 1000; ++i)
    {
        // The differences and the hit counter vary, the attack difference from 10 to 16 dB for
        // instance, so an exact 1.0 shows that none of them leaks through a zero amount and that
        // the smoother starts at rest.
        const double gain = computer.tick (10.0 + i % 7, 3.0 * (i % 5), i % 300, settings);
        ASSERT_EQ (gain, 1.0) << "frame " << i;
        ASSERT_EQ (computer.attackGainDb, 0.0);
        ASSERT_EQ (computer.sustainGainDb, 0.0);
    }
}

TEST (GainComputer, EachComponentIsClampedToTwentyFourDecibels)
{
    struct Case
    {
        double attackAmount, sustainAmount, attackDb, sustainDb;
    };
    // With differences of 30 dB, full amounts ask for 30 dB and stop at 24, with the sign kept.
    // Half amounts ask for 15 dB and pass untouched, so the limit acts after the scaling.
    for (const auto& c :
         { Case{ 1.0, 1.0, 24.0, 24.0 }, Case{ -1.0, -1.0, -24.0, -24.0 }, Case{ 0.5, -0.5, 15.0, -15.0 } })
    {
        EngineSettings settings;
        settings.attackAmount = c.attackAmount;
        settings.sustainAmount = c.sustainAmount;
        auto computer = configured (settings, 48000.0);
        computer.tick (30.0, 30.0, 0, settings);
        EXPECT_EQ (computer.attackGainDb, c.attackDb) << "ATTACK " << c.attackAmount;
        EXPECT_EQ (computer.sustainGainDb, c.sustainDb) << "SUSTAIN " << c.sustainAmount;
    }
}

TEST (GainComputer, ProtectKeepsTheHitCoreAndFadesTheRestAt44100)
{
    // Attack time 10 ms: the correction is full for 3.5 ms (154.35 frames),
    // fades to 0 over the next 154.35 frames and stays 0.
    EngineSettings settings;
    settings.attackAmount = 1.0;
    settings.protectAmount = 1.0;
    settings.attackTimeMs = 10.0;
    auto computer = configured (settings, 44100.0);
    // 0.35 x 10 ms x 44.1 frames per ms. The boundary stays fractional, so frame 154 is still full
    // and frame 155 is the first to fade.
    ASSERT_DOUBLE_EQ (computer.protectStart, 154.35);

    struct Case
    {
        int samplesSinceHit;
        double expectedDb;
    };
    const double diff = 12.0;
    // By frame 231 the fade has covered 76.65 / 154.35 = 0.497 of its length, which leaves about
    // 6.04 dB of the 12. Frame 308 keeps about 0.05 dB, and at 309 the formula would turn
    // negative, so the result stops at 0.
    const Case cases[] = {
        { 0, diff },
        { 154, diff },
        { 155, diff * (1.0 - (155.0 - 154.35) / 154.35) },
        { 231, diff * (1.0 - (231.0 - 154.35) / 154.35) },
        { 308, diff * (1.0 - (308.0 - 154.35) / 154.35) },
        { 309, 0.0 },
        { 100000, 0.0 },
    };
    for (const auto& c : cases)
    {
        computer.tick (diff, 0.0, c.samplesSinceHit, settings);
        EXPECT_NEAR (computer.attackGainDb, c.expectedDb, 1e-12)
            << c.samplesSinceHit << " frames after the hit";
    }

    // PROTECT leaves the sustain alone, and at 0 % the hit timing is ignored.
    settings.sustainAmount = 1.0;
    // 100000 frames after the hit the attack part is fully faded, yet the sustain part must still
    // give its whole 5 dB.
    computer.tick (diff, 5.0, 100000, settings);
    EXPECT_EQ (computer.sustainGainDb, 5.0);
    settings.protectAmount = 0.0;
    computer.tick (diff, 0.0, 100000, settings);
    EXPECT_EQ (computer.attackGainDb, diff);
}

TEST (GainComputer, StepReachesOneMinusOneOverEAfterOneShapeTimeConstant)
{
    // At 100 kHz the three time constants are whole frame counts: 10, 30, 150.
    struct Case
    {
        int shape;
        int frames;
    };
    // After as many frames as the time constant, a one-pole smoother has covered 1 - 1/e, or 63.2
    // %, of the step: about 7.585 dB of 12, a gain of about 2.395.
    for (const auto& c : { Case{ shapeSharp, 10 }, Case{ shapeNatural, 30 }, Case{ shapeRound, 150 } })
    {
        EngineSettings settings;
        settings.shapeIndex = c.shape;
        settings.attackAmount = 1.0;
        auto computer = configured (settings, 100000.0);
        double gain = 1.0;
        for (int i = 0; i < c.frames; ++i)
            gain = computer.tick (12.0, 0.0, 0, settings);
        // The published value jumps at once; the applied gain glides.
        EXPECT_EQ (computer.attackGainDb, 12.0);
        EXPECT_NEAR (computer.smoothedDb, 12.0 * (1.0 - std::exp (-1.0)), 1e-9) << "shape " << c.shape;
        EXPECT_NEAR (gain, std::pow (10.0, computer.smoothedDb / 20.0), 1e-12);
    }
}

TEST (GainComputer, NonFiniteSmoothedGainFallsBackToZeroDecibels)
{
    EngineSettings settings;
    settings.attackAmount = 1.0;
    auto computer = configured (settings, 48000.0);
    // Puts the NaN straight into the smoother state. The state itself must be replaced and not
    // just the returned gain, since the next tick builds on it and would carry the NaN along.
    computer.smoothedDb = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (computer.tick (0.0, 0.0, 0, settings), 1.0);
    EXPECT_EQ (computer.smoothedDb, 0.0);
}

TEST (GainComputer, BlocksGiveTheGainsAndExtremesOfSingleTicks)
{
    // Blocks skip the protect ramp where PROTECT is off, take the exp in a pass
    // of their own and pass settled neutral blocks straight through. Through
    // settings that switch the amounts to zero and back (with the gain still
    // gliding, then settled), and PROTECT on and off, blocks must give every
    // gain, the last published values and the extremes of single ticks.
    struct Step
    {
        double attackAmount, sustainAmount, protectAmount;
    };
    // Every step lasts five blocks. Two zero steps in a row give the gain time to glide to rest
    // and then stay there, and the -0.0 amounts compare equal to zero but can leave a negative
    // zero in the results.
    const Step steps[] = { { 0.5, -0.3, 0.0 }, { 0.0, 0.0, 0.0 },  { 0.0, 0.0, 0.0 },  { -0.8, 0.0, 0.6 },
                           { 0.0, 0.4, 1.0 },  { -0.0, 0.0, 0.3 }, { 0.0, -0.0, 0.0 }, { 1.0, 1.0, 0.2 } };
    EngineSettings settings;
    auto single = configured (settings, 48000.0);
    auto blocked = configured (settings, 48000.0);
    std::vector<double> attackDiffs (300), sustainDiffs (300), gains (300);
    std::vector<int> sinceHits (300);
    int frame = 0;
    for (int block = 0; block < 40; ++block)
    {
        const Step& step = steps[block / 5];
        settings.attackAmount = step.attackAmount;
        settings.sustainAmount = step.sustainAmount;
        settings.protectAmount = step.protectAmount;
        // Evaluates as 1 + ((block * 71) % 300), so the lengths run 1, 72, 143, 214, 285, 56 and
        // so on, within 1 to 300, the size of the buffers.
        const int n = 1 + block * 71 % 300;
        for (int i = 0; i < n; ++i, ++frame)
        {
            // The frame number runs on across blocks, so the patterns do not restart with each
            // one. Both differences include stretches at exactly 0, and the hit counter moves in
            // steps of 3 up to 699, to reach different parts of the protect ramp.
            attackDiffs[(size_t) i] = frame % 7 != 0 ? 0.37 * (frame % 61) : 0.0;
            sustainDiffs[(size_t) i] = frame % 53 < 40 ? 0.21 * (frame % 53) : 0.0;
            sinceHits[(size_t) i] = frame * 3 % 700;
        }
        // Both start fresh for each block, so they hold the extremes of this block alone. The
        // expected ones collect the published values after each single tick.
        GainExtremes expected, measured;
        blocked.processBlock (attackDiffs.data(), sustainDiffs.data(), sinceHits.data(), settings,
                              gains.data(), measured, n);
        for (int i = 0; i < n; ++i)
        {
            const auto k = (size_t) i;
            const double gain = single.tick (attackDiffs[k], sustainDiffs[k], sinceHits[k], settings);
            expected.includeShaping (single.attackGainDb, single.sustainGainDb);
            ASSERT_EQ (gains[k], gain) << "block " << block << ", frame " << i;
        }
        ASSERT_EQ (blocked.smoothedDb, single.smoothedDb) << "block " << block;
        for (const auto& [a, b] : { std::pair{ blocked.attackGainDb, single.attackGainDb },
                                    std::pair{ blocked.sustainGainDb, single.sustainGainDb },
                                    std::pair{ measured.attackMax, expected.attackMax },
                                    std::pair{ measured.attackMin, expected.attackMin },
                                    std::pair{ measured.sustainMax, expected.sustainMax },
                                    std::pair{ measured.sustainMin, expected.sustainMin } })
        {
            ASSERT_EQ (a, b) << "block " << block;
            // ASSERT_EQ takes -0.0 and 0.0 as equal, so the signs are compared separately.
            ASSERT_EQ (std::signbit (a), std::signbit (b)) << "block " << block;
        }
    }
}
