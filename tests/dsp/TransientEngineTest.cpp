/*
 * These tests drive the audio engine with synthetic signals and compare its samples, published
 * gains and latency with values that can be stated in advance. A test either calls render with
 * input and settings, or holds its own engine and calls prepare, then setSettings, then processes
 * blocks. That order matters, because prepare clears state and the settings given before the first
 * block apply without a glide. Many checks compare two runs for exact equality instead of storing
 * reference audio, so a change in rounding between two paths counts as a failure. No state is
 * shared between tests.
 */
#include "dsp/TransientEngine.h"
#include "tests/dsp/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tolvo;
using namespace tolvo::testing;

namespace
{
// Attack and sustain are pushed in opposite directions and the other fields keep their defaults.
// The processed signal therefore differs from the dry one, which stops the bypass and delta tests
// from passing trivially.
EngineSettings punchy()
{
    EngineSettings settings;
    settings.attackAmount = 0.5;
    settings.sustainAmount = -0.3;
    return settings;
}
} // namespace

// The latency is not proportional to the sample rate: 241 samples at 44100 Hz is about 5.5 ms,
// while 487 at 192000 Hz is about 2.5 ms. That is why the expected values are listed rather than
// computed. One engine goes through all the cases, so each prepare must replace the latency left
// by the one before.
TEST (TransientEngine, LatencyFollowsTheTableForEveryRate)
{
    struct Case
    {
        double sampleRate;
        int latency;
    };
    // The last two rows are invalid rates, zero and negative. They must give the same 241 samples
    // as 44100 Hz.
    const Case cases[] = {
        { 44100.0, 241 },  { 48000.0, 251 },  { 88200.0, 255 }, { 96000.0, 275 },
        { 176400.0, 447 }, { 192000.0, 487 }, { 0.0, 241 },     { -1.0, 241 },
    };
    TransientEngine engine;
    // An engine that has not been prepared already reports a latency, the same 251 samples as the
    // 48000 Hz row.
    EXPECT_EQ (engine.latencySamples(), 251) << "before the first prepare";
    for (const auto& c : cases)
    {
        engine.prepare (c.sampleRate);
        EXPECT_EQ (engine.latencySamples(), c.latency) << "at " << c.sampleRate << " Hz";
    }
}

TEST (TransientEngine, NeutralSettingsKeepTheMagnitudeFlat)
{
    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        for (const double frequency : { 40.0, 1000.0, 12000.0 })
        {
            // Two seconds are rendered and the first is left out of the measurement, so the
            // start-up delay and any settling do not count. The remaining second holds a whole
            // number of cycles at each of the three frequencies, for example 40 cycles at 40 Hz.
            const auto frames = static_cast<std::size_t> (2 * sampleRate);
            const auto out = render (makeSine (sampleRate, frequency, 0.5, frames), neutralSettings());
            const double gain =
                toneAmplitude (out.audio.left, frames / 2, frames / 2, frequency, sampleRate) / 0.5;
            // The tolerance of 1e-6 dB is a relative error of roughly 1.2e-7 in amplitude, so even
            // a very slight ripple in the signal path fails.
            EXPECT_NEAR (toDb (gain), 0.0, 1e-6) << frequency << " Hz at " << sampleRate << " Hz";
        }
    }
}

// The comparison is exact, not approximate. At neutral settings the processed path and the dry
// path it is compared with must agree to the last bit, since any rounding difference would show up
// as a small residue in the delta.
TEST (TransientEngine, DeltaIsExactlyZeroAtNeutralSettings)
{
    auto settings = neutralSettings();
    settings.deltaOn = true;
    const auto out = render (signals::makeDrumLoop (48000.0, 1.0), settings);
    for (std::size_t i = 0; i < out.audio.frames(); ++i)
    {
        ASSERT_EQ (out.audio.left[i], 0.0) << "frame " << i;
        ASSERT_EQ (out.audio.right[i], 0.0) << "frame " << i;
    }
}

// The two runs differ by 20 dB in output gain, a factor of 10, and must still match sample for
// sample. Applying the gain anywhere in the delta path would break the equality.
TEST (TransientEngine, DeltaIgnoresTheOutputGain)
{
    auto settings = punchy();
    settings.deltaOn = true;
    const auto input = signals::makeDrumLoop (48000.0, 1.0);
    settings.outputDb = -10.0;
    const auto quiet = render (input, settings);
    settings.outputDb = 10.0;
    const auto loud = render (input, settings);
    EXPECT_EQ (quiet.audio.left, loud.audio.left);
    EXPECT_EQ (quiet.audio.right, loud.audio.right);
}

TEST (TransientEngine, BypassFromTheFirstBlockIsTheInputDelayedByTheLatency)
{
    for (const double sampleRate : { 44100.0, 48000.0, 192000.0 })
    {
        auto settings = punchy();
        // Bypass is set before any audio runs, so the crossfade must start fully on the dry side.
        // A glide from the processed side would spoil the first frames.
        settings.bypassOn = true;
        // With bypass on, this gain must have no effect. If it leaked through, the output would be
        // about four times the delayed input.
        settings.outputDb = 12.0;
        const auto input = signals::makeDrumLoop (sampleRate, 0.5);
        TransientEngine engine;
        engine.prepare (sampleRate);
        engine.setSettings (settings);
        const auto latency = static_cast<std::size_t> (engine.latencySamples());
        const auto out = renderBlocks (engine, input, settings, 256);
        for (std::size_t i = 0; i < input.frames(); ++i)
        {
            // At 48000 Hz the first 251 frames are silence and frame 251 carries input frame 0.
            // The condition also keeps the unsigned subtraction from wrapping below zero. At
            // 192000 Hz the delay of 487 frames is longer than one 256-frame block, so the delay
            // must carry over between blocks.
            const double expectedL = i < latency ? 0.0 : input.left[i - latency];
            const double expectedR = i < latency ? 0.0 : input.right[i - latency];
            ASSERT_NEAR (out.audio.left[i], expectedL, 1e-12)
                << "frame " << i << " at " << sampleRate << " Hz";
            ASSERT_NEAR (out.audio.right[i], expectedR, 1e-12)
                << "frame " << i << " at " << sampleRate << " Hz";
        }
    }
}

TEST (TransientEngine, SwitchingBypassGlidesWithTheCrossfadeCoefficient)
{
    // In delta mode at neutral settings the processed path is exactly 0, so
    // the output is the dry signal times the crossfade position.
    constexpr double sampleRate = 48000.0;
    auto settings = neutralSettings();
    settings.deltaOn = true;
    StereoSignal constant;
    constant.sampleRate = sampleRate;
    constant.left.assign (4096, 0.5);
    constant.right.assign (4096, 0.5);

    TransientEngine engine;
    engine.prepare (sampleRate);
    engine.setSettings (settings);
    // This run, with bypass still off, fills the dry delay with the constant 0.5. Its 4096 frames
    // are far more than the 251 of latency. Without it the dry signal would still be zero when the
    // glide starts, and the position could not be read from the output.
    renderBlocks (engine, constant, settings, 512);
    settings.bypassOn = true;
    const auto out = renderBlocks (engine, constant, settings, 512);

    // The step is 1/60 at 48000 Hz, and each frame closes that fraction of the remaining distance.
    // After 1 frame the position is 0.0167 and the output 0.0083; after 60 frames the position is
    // about 0.635 and the output about 0.318.
    const double step = 800.0 / sampleRate;
    for (const int n : { 1, 2, 60, 300 })
    {
        const double position = 1.0 - std::pow (1.0 - step, n);
        // The n-th frame sits at index n - 1, so the very first frame after the switch has already
        // moved by one step.
        EXPECT_NEAR (out.audio.left[static_cast<std::size_t> (n - 1)], 0.5 * position, 1e-12)
            << "frame " << n;
    }
}

TEST (TransientEngine, NonFiniteInputIsTreatedAsSilence)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    auto poisoned = signals::makeDrumLoop (48000.0, 0.5);
    auto zeroed = poisoned;
    // Frames 5000 and 5001 are neighbours, so two bad samples in a row are covered as well as
    // isolated ones. On the left, the odd index gets NaN and the even ones infinity.
    for (const std::size_t i : { 100u, 5000u, 5001u, 12000u })
    {
        poisoned.left[i] = i % 2 ? nan : inf;
        poisoned.right[i] = -inf;
        zeroed.left[i] = zeroed.right[i] = 0.0;
    }
    for (const bool bypass : { false, true })
    {
        auto settings = punchy();
        settings.bypassOn = bypass;
        const auto a = render (poisoned, settings);
        const auto b = render (zeroed, settings);
        // Exact equality also catches a NaN that reaches the output, because NaN compares unequal
        // even to itself. Running both bypass states covers the dry path as well as the processed
        // one.
        EXPECT_EQ (a.audio.left, b.audio.left) << "bypass " << bypass;
        EXPECT_EQ (a.audio.right, b.audio.right) << "bypass " << bypass;
    }
}

TEST (TransientEngine, NoInputWhateverItsSizeMakesTheOutputNonFinite)
{
    // Finite but absurd samples would overflow the level matcher's powers and
    // poison its state for good if they were not bounded on the way in.
    constexpr double big = std::numeric_limits<double>::max();
    auto input = signals::makeDrumLoop (48000.0, 2.0);
    // The list mixes values whose squares overflow, such as 1e300, with 1e150, whose square still
    // fits but whose fourth power does not. It also holds the subnormal 1e-310 and the plainly
    // non-finite values.
    const double junk[] = { 1e300,
                            -big,
                            big,
                            1e-310,
                            -1e150,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            3e5 };
    for (std::size_t i = 0; i < 4800; ++i)
    {
        input.left[10000 + i] = junk[i % std::size (junk)];
        // The offset of 3 gives the channels different junk in the same frame. At i = 0 the left
        // gets 1e300 and the right 1e-310; at i = 5 the left gets NaN and the right 1e300.
        input.right[10000 + i] = junk[(i + 3) % std::size (junk)];
    }
    for (const bool guard : { true, false })
    {
        auto settings = punchy();
        settings.attackAmount = 1.0;
        settings.sustainAmount = 1.0;
        settings.outputDb = 24.0;
        settings.guardOn = guard;
        const auto out = render (input, settings);
        for (std::size_t i = 0; i < input.frames(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.audio.left[i]) && std::isfinite (out.audio.right[i]))
                << "frame " << i << ", guard " << guard;
            ASSERT_TRUE (std::isfinite (out.published[i].levelMatchGainDb)) << "frame " << i;
            // The ceiling of 1.0 is asserted only with the guard on. With it off, the output must
            // be finite but may exceed full scale.
            if (guard)
            {
                ASSERT_LE (std::max (std::fabs (out.audio.left[i]), std::fabs (out.audio.right[i])), 1.0)
                    << "frame " << i;
            }
        }
        // The drum loop after the junk still comes through as sound.
        EXPECT_GT (std::fabs (out.audio.left.back()) + std::fabs (out.audio.left[out.audio.frames() - 2000]),
                   0.0);
    }
}

TEST (TransientEngine, SafetyKeepsEverySampleUnderFullScaleAndOffLetsPeaksThrough)
{
    auto settings = punchy();
    settings.attackAmount = 1.0;
    settings.outputDb = 18.0;
    const auto input = signals::makeDrumLoop (44100.0, 2.0);

    settings.guardOn = true;
    const auto guarded = render (input, settings);
    double peak = 0.0, deepest = 0.0;
    for (std::size_t i = 0; i < input.frames(); ++i)
    {
        peak = std::max ({ peak, std::fabs (guarded.audio.left[i]), std::fabs (guarded.audio.right[i]) });
        deepest = std::min (deepest, guarded.published[i].limiterGainDb);
    }
    EXPECT_LE (peak, 1.0);
    // A limit of 1.0 would mean little if the signal never came near it. Requiring more than 6 dB
    // of reduction shows that the material would have gone to about twice full scale or beyond.
    EXPECT_LT (deepest, -6.0) << "the limiter must actually have worked";

    settings.guardOn = false;
    TransientEngine engine;
    engine.prepare (44100.0);
    engine.setSettings (settings);
    // Turning the guard off must not shorten the latency: it stays at the 241 samples expected for
    // 44100 Hz.
    EXPECT_EQ (engine.latencySamples(), 241);
    const auto open = renderBlocks (engine, input, settings, 512);
    peak = 0.0;
    for (std::size_t i = 0; i < input.frames(); ++i)
    {
        peak = std::max (peak, std::fabs (open.audio.left[i]));
        ASSERT_EQ (open.published[i].limiterGainDb, 0.0) << "frame " << i;
    }
    EXPECT_GT (peak, 2.0);
}

TEST (TransientEngine, OutputDoesNotDependOnTheBlockSize)
{
    auto settings = punchy();
    settings.protectAmount = 0.4;
    settings.mixAmount = 0.8;
    settings.rangeLowHz = 80.0;
    settings.outputDb = 9.0;
    const auto input = signals::makeDrumLoop (48000.0, 1.5);
    const auto reference = render (input, settings, 512);
    // Both sizes are odd cases for the engine: single frames, and 17, which does not line up with
    // the 512 of the reference. Any state updated once per block instead of once per frame would
    // make the samples differ.
    for (const std::size_t blockSize : { 1u, 17u })
    {
        const auto out = render (input, settings, blockSize);
        EXPECT_EQ (out.audio.left, reference.audio.left) << "block size " << blockSize;
        EXPECT_EQ (out.audio.right, reference.audio.right) << "block size " << blockSize;
    }
}

TEST (TransientEngine, BlockProcessingEqualsFrameByFrameProcessing)
{
    // processBlock runs each stage over many frames before the next stage; it
    // must give the same samples, the same last published values and the
    // extremes of the per-frame values, for blocks shorter and longer than its
    // internal run.
    auto settings = punchy();
    settings.outputDb = 12.0;
    settings.protectAmount = 0.5;
    const auto input = signals::makeDrumLoop (48000.0, 1.0);
    // The reference uses the same 700-frame blocks as the loop below, so settings arrive at the
    // same frames in both runs and only the way of processing differs.
    const auto reference = render (input, settings, 700);

    TransientEngine engine;
    engine.prepare (48000.0);
    engine.setSettings (settings);
    // processBlock overwrites its buffers, so it works on a copy and the input stays intact.
    StereoSignal out = input;
    for (std::size_t start = 0; start < input.frames(); start += 700)
    {
        engine.setSettings (settings);
        const auto n = std::min<std::size_t> (700, input.frames() - start);
        const auto extremes =
            engine.processBlock (out.left.data() + start, out.right.data() + start, static_cast<int> (n));

        // The expected extremes start afresh for each block, so a value carried over from an
        // earlier block by processBlock would be noticed.
        GainExtremes expected;
        for (std::size_t i = start; i < start + n; ++i)
        {
            expected.includeShaping (reference.published[i].attackGainDb,
                                     reference.published[i].sustainGainDb);
            expected.includeLimiter (reference.published[i].limiterGainDb);
        }
        ASSERT_EQ (extremes.attackMax, expected.attackMax) << "block at " << start;
        ASSERT_EQ (extremes.attackMin, expected.attackMin) << "block at " << start;
        ASSERT_EQ (extremes.sustainMax, expected.sustainMax) << "block at " << start;
        ASSERT_EQ (extremes.sustainMin, expected.sustainMin) << "block at " << start;
        ASSERT_EQ (extremes.limiterMin, expected.limiterMin) << "block at " << start;

        // After a block the getters must report its last frame, index start + n - 1. The loop
        // condition guarantees n is at least 1, so this index cannot fall before the block.
        const auto& last = reference.published[start + n - 1];
        ASSERT_EQ (engine.attackGainDb(), last.attackGainDb);
        ASSERT_EQ (engine.sustainGainDb(), last.sustainGainDb);
        ASSERT_EQ (engine.levelMatchGainDb(), last.levelMatchGainDb);
        ASSERT_EQ (engine.limiterGainDb(), last.limiterGainDb);
    }
    EXPECT_EQ (out.left, reference.audio.left);
    EXPECT_EQ (out.right, reference.audio.right);
}

TEST (TransientEngine, PublishedGainsStayWithinTheirBounds)
{
    auto settings = punchy();
    settings.attackAmount = 1.0;
    settings.sustainAmount = 1.0;
    settings.outputDb = 24.0;
    const auto out = render (signals::makeDrumLoop (48000.0, 2.0), settings);
    for (const auto& p : out.published)
    {
        ASSERT_GE (p.attackGainDb, -24.0);
        ASSERT_LE (p.attackGainDb, 24.0);
        ASSERT_GE (p.sustainGainDb, -24.0);
        ASSERT_LE (p.sustainGainDb, 24.0);
        ASSERT_LE (std::fabs (p.levelMatchGainDb), 12.0);
        ASSERT_LE (p.limiterGainDb, 0.0);
    }
}

TEST (TransientEngine, PrepareClearsStateAndRestartsWithoutAFade)
{
    auto settings = punchy();
    const auto input = signals::makeDrumLoop (48000.0, 0.5);
    TransientEngine engine;
    engine.prepare (48000.0);
    engine.setSettings (settings);
    const auto first = renderBlocks (engine, input, settings, 512);
    // The engine still holds the end of the loop at this point. If prepare kept the delayed audio
    // or the gain state, the second run would begin with remnants of the first and the comparison
    // would fail.
    engine.prepare (48000.0);
    engine.setSettings (settings);
    const auto second = renderBlocks (engine, input, settings, 512);
    EXPECT_EQ (first.audio.left, second.audio.left);
}

TEST (TransientEngine, EveryChangedSettingTakesEffectAtTheNextBlock)
{
    // The engine skips recomputing its coefficients when a block brings the
    // same snapshot again. Changing any one field must still take effect: an
    // engine handed `before`, then `after`, must sound like one handed
    // `before`, then another snapshot for a block of no frames, then `after`.
    struct Change
    {
        const char* field;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*apply) (EngineSettings&);
    };
    // Each row changes one field of the starting snapshot. A field without a row is not checked,
    // so a new setting needs a row here and, unless it is a flag, a distinct value in the detour
    // snapshot below.
    const Change changes[] = {
        { "attackAmount", [] (EngineSettings& s) { s.attackAmount = 0.9; } },
        { "sustainAmount", [] (EngineSettings& s) { s.sustainAmount = 0.4; } },
        { "outputDb", [] (EngineSettings& s) { s.outputDb = -3.0; } },
        { "sensitivity", [] (EngineSettings& s) { s.sensitivity = 0.9; } },
        { "attackTimeMs", [] (EngineSettings& s) { s.attackTimeMs = 30.0; } },
        { "sustainTimeMs", [] (EngineSettings& s) { s.sustainTimeMs = 80.0; } },
        { "mixAmount", [] (EngineSettings& s) { s.mixAmount = 0.4; } },
        { "shapeIndex", [] (EngineSettings& s) { s.shapeIndex = shapeRound; } },
        { "protectAmount", [] (EngineSettings& s) { s.protectAmount = 0.7; } },
        { "deltaOn", [] (EngineSettings& s) { s.deltaOn = true; } },
        { "detectorHpHz", [] (EngineSettings& s) { s.detectorHpHz = 300.0; } },
        { "detectorLpHz", [] (EngineSettings& s) { s.detectorLpHz = 3000.0; } },
        { "rangeLowHz", [] (EngineSettings& s) { s.rangeLowHz = 400.0; } },
        { "rangeHighHz", [] (EngineSettings& s) { s.rangeHighHz = 2000.0; } },
        { "levelMatchOn", [] (EngineSettings& s) { s.levelMatchOn = false; } },
        { "guardOn", [] (EngineSettings& s) { s.guardOn = false; } },
        { "bypassOn", [] (EngineSettings& s) { s.bypassOn = true; } },
    };
    const auto input = signals::makeDrumLoop (48000.0, 0.5);
    const EngineSettings before = punchy();
    // Every field that can differ from both before and after does, so the
    // detour recomputes whatever the comparison of snapshots looks at.
    EngineSettings between;
    between.attackAmount = -0.2;
    between.sustainAmount = 0.1;
    between.outputDb = 1.0;
    between.sensitivity = 0.3;
    between.attackTimeMs = 3.0;
    between.sustainTimeMs = 500.0;
    between.mixAmount = 0.6;
    between.shapeIndex = shapeSharp;
    between.protectAmount = 0.2;
    between.detectorHpHz = 40.0;
    between.detectorLpHz = 12000.0;
    between.rangeLowHz = 50.0;
    between.rangeHighHz = 9000.0;
    for (const auto& change : changes)
    {
        EngineSettings after = before;
        change.apply (after);
        Rendered outputs[2];
        for (const bool detour : { false, true })
        {
            TransientEngine engine;
            engine.prepare (input.sampleRate);
            StereoSignal out = input;
            // The switch point is 10240 frames, a whole number of 256-frame blocks, so a block
            // begins exactly there and the equality test for the detour is met.
            const std::size_t half = 40 * 256;
            for (std::size_t start = 0; start < input.frames(); start += 256)
            {
                if (detour && start == half)
                {
                    engine.setSettings (between);
                    // A block of no frames leaves the audio and its timing alone but lets the
                    // engine take in the detour snapshot. The next snapshot then differs in many
                    // fields, which forces the recomputation that the direct run must achieve
                    // through one changed field.
                    engine.processBlock (out.left.data() + start, out.right.data() + start, 0);
                }
                engine.setSettings (start < half ? before : after);
                const auto n = std::min<std::size_t> (256, input.frames() - start);
                engine.processBlock (out.left.data() + start, out.right.data() + start, static_cast<int> (n));
            }
            outputs[detour ? 1 : 0].audio = out;
        }
        for (const bool left : { true, false })
        {
            const auto& direct = left ? outputs[0].audio.left : outputs[0].audio.right;
            const auto& detoured = left ? outputs[1].audio.left : outputs[1].audio.right;
            // Both vectors are copies of the same input, so they have equal length, as this form
            // of mismatch needs. Finding the first differing frame gives a short failure message
            // that names the field and the position.
            const auto [at, _] = std::mismatch (direct.begin(), direct.end(), detoured.begin());
            EXPECT_EQ (at, direct.end())
                << change.field << ": frame " << (at - direct.begin()) << " reads "
                << (at == direct.end() ? 0.0 : *at) << ", with the detour "
                << (at == direct.end() ? 0.0 : detoured[static_cast<std::size_t> (at - direct.begin())]);
        }
    }
}
