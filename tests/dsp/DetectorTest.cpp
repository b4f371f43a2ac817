/*
 * Runs a TransientDetector over synthetic signals and checks what it leaves after a frame: the
 * attack difference, the sustain difference and the number of frames since the last hit. Several
 * tests pass a stereo signal through detect(), which feeds a fresh detector frame by frame, and
 * examine the recorded Trace. The hold test ticks a copied envelope follower, and the last test
 * compares processBlock() with the algorithm written out in scalar code. Frames have to go in
 * order after configure() and reset(), because the envelopes and the hit memory carry over from
 * one frame to the next.
 */
#include "dsp/EnvelopeFollower.h"
#include "dsp/TransientDetector.h"
#include "dsp/VectorMath.h"
#include "tests/dsp/EngineTestSupport.h"
#include "tests/support/SimdPathScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tolvo;
using namespace tolvo::testing;

namespace
{
// At this rate 48 frames make one millisecond, and also one cycle of the 1 kHz test tone; the
// frame counts below build on that.
constexpr double fs = 48000.0;

// The engine's logarithm (VectorMathTest holds it to the exact one).
double naturalLog (double x)
{
    // Works in place on a single value. The path is fixed to SSE2, so the expected figures come
    // from the same code whichever path is under test.
    vmath::naturalLogs (&x, &x, 1, simd::Path::sse2);
    return x;
}

struct Trace
{
    std::vector<double> attackDiffDb;
    std::vector<double> sustainDiffDb;
    std::vector<int> samplesSinceHit;

    // Needs a trace of at least one frame: for an empty range max_element returns end(), which
    // must not be dereferenced.
    double maxAttackDiff() const { return *std::max_element (attackDiffDb.begin(), attackDiffDb.end()); }
};

// Both channels are multiplied by the same scale before they reach the detector, so a caller can
// change the level without building a second signal. The detector is local, so no state passes
// from one call to the next.
Trace detect (const StereoSignal& input, const EngineSettings& settings = {}, double scale = 1.0)
{
    TransientDetector detector;
    detector.configure (settings, input.sampleRate);
    detector.reset();
    Trace trace;
    for (std::size_t i = 0; i < input.frames(); ++i)
    {
        detector.tick (scale * input.left[i], scale * input.right[i]);
        trace.attackDiffDb.push_back (detector.attackDiffDb);
        trace.sustainDiffDb.push_back (detector.sustainDiffDb);
        trace.samplesSinceHit.push_back (detector.samplesSinceHit);
    }
    return trace;
}

// Silence, then a 1 kHz tone from frame `onset` on.
StereoSignal toneStep (std::size_t onset, std::size_t frames, double amplitude = 0.5)
{
    StereoSignal signal;
    signal.sampleRate = fs;
    signal.left.assign (frames, 0.0);
    signal.right.assign (frames, 0.0);
    for (std::size_t i = onset; i < frames; ++i)
    {
        // Time counts from the onset, so the tone starts at phase zero and its first sample is 0.
        // The level therefore rises from the next frame on, without a click at the step.
        const double t = static_cast<double> (i - onset);
        signal.left[i] = signal.right[i] = amplitude * std::sin (2.0 * std::numbers::pi * 1000.0 * t / fs);
    }
    return signal;
}
} // namespace

TEST (TransientDetector, ResultsDoNotDependOnInputLevel)
{
    // A drum loop over a quiet noise bed keeps every envelope above the 1e-5
    // floor, where scaling the input must change nothing.
    auto signal = signals::makeDrumLoop (fs, 2.0);
    signals::Noise noise (42);
    // At the smallest scale below, 0.05, the noise factor is still 0.003 x 0.05 = 0.00015, fifteen
    // times the floor.
    for (std::size_t i = 0; i < signal.frames(); ++i)
    {
        signal.left[i] += 0.003 * noise.next();
        signal.right[i] += 0.003 * noise.next();
    }
    const auto reference = detect (signal);
    // The first 50 ms, 2400 frames, are left out of the comparison. The envelopes start from the
    // reset state there, where the floor can still decide the result and does not scale with the
    // input.
    const std::size_t settled = static_cast<std::size_t> (0.05 * fs);

    for (const double scale : { 0.05, 0.5, 8.0 })
    {
        const auto scaled = detect (signal, {}, scale);
        double worstAttack = 0.0, worstSustain = 0.0;
        std::size_t hitMismatches = 0;
        for (std::size_t i = settled; i < signal.frames(); ++i)
        {
            worstAttack =
                std::max (worstAttack, std::fabs (scaled.attackDiffDb[i] - reference.attackDiffDb[i]));
            worstSustain =
                std::max (worstSustain, std::fabs (scaled.sustainDiffDb[i] - reference.sustainDiffDb[i]));
            // The comparison yields 0 or 1, so this counts the frames whose hit counters differ.
            hitMismatches += scaled.samplesSinceHit[i] != reference.samplesSinceHit[i];
        }
        EXPECT_LT (worstAttack, 1e-9) << "scale " << scale;
        EXPECT_LT (worstSustain, 1e-9) << "scale " << scale;
        EXPECT_EQ (hitMismatches, 0u) << "scale " << scale;
    }
}

TEST (TransientDetector, SilenceMarksNoHitAndCounterSaturates)
{
    StereoSignal silence;
    silence.sampleRate = fs;
    silence.left.assign (4800, 0.0);
    silence.right.assign (4800, 0.0);
    // With every envelope at the floor, the fast one cannot exceed the slow one, so the
    // differences are exactly 0 and not merely small. The counter must read its limit from frame 0
    // on, which means reset() starts it there and further frames leave it there.
    const auto trace = detect (silence);
    for (std::size_t i = 0; i < silence.frames(); ++i)
    {
        ASSERT_EQ (trace.attackDiffDb[i], 0.0) << "frame " << i;
        ASSERT_EQ (trace.sustainDiffDb[i], 0.0) << "frame " << i;
        ASSERT_EQ (trace.samplesSinceHit[i], TransientDetector::samplesSinceHitLimit) << "frame " << i;
    }
}

TEST (TransientDetector, ToneOnsetMarksOneHitAndTheDifferenceFadesAsTheSlowEnvelopeCatchesUp)
{
    const std::size_t onset = 4800;
    const auto trace = detect (toneStep (onset, 3 * 4800));

    // The hit is marked within the first millisecond of the tone and not again
    // while it sustains.
    std::size_t hitFrame = 0;
    // Keeps the last frame with a zero counter, so a second hit during the sustained tone would
    // move hitFrame past the 1 ms window. With no hit at all it stays 0 and fails the check
    // against the onset.
    for (std::size_t i = onset; i < trace.samplesSinceHit.size(); ++i)
        if (trace.samplesSinceHit[i] == 0)
            hitFrame = i;
    EXPECT_GE (hitFrame, onset);
    EXPECT_LT (hitFrame, onset + 48) << "last hit marked at frame " << hitFrame;
    // The counter is 0 on the hit frame and grows by one per frame. With 14400 frames and a hit at
    // 4810, for example, the last frame must read 14399 - 4810 = 9589.
    EXPECT_EQ (trace.samplesSinceHit.back(), static_cast<int> (trace.samplesSinceHit.size() - 1 - hitFrame));

    // The attack difference rises at the onset and is gone once the slow
    // envelope (10 ms attack) has caught up.
    EXPECT_GT (
        *std::max_element (trace.attackDiffDb.begin() + onset, trace.attackDiffDb.begin() + onset + 96), 6.0);
    // 50 ms after the onset, at frame 7200, five slow attack times have passed. From there the
    // comparison is exact, because a fast envelope that is not above the slow one gives 0.0
    // without taking a logarithm.
    const std::size_t caughtUp = onset + static_cast<std::size_t> (0.05 * fs);
    for (std::size_t i = caughtUp; i < trace.attackDiffDb.size(); ++i)
        ASSERT_EQ (trace.attackDiffDb[i], 0.0) << "frame " << i;
}

TEST (TransientDetector, SecondBurstAfterTheMemoryFadesIsANewHit)
{
    // Two bursts 400 ms apart: the hit memory (90 ms at the default attack
    // time) has faded, so the second onset counts as a hit again.
    auto signal = toneStep (2400, 48000);
    // Muting frames 9600 to 21599 leaves 250 ms of silence. The tone returns 19200 frames after
    // its onset, which is 400 whole cycles, so the second burst also starts at phase zero.
    for (std::size_t i = 9600; i < 21600; ++i)
        signal.left[i] = signal.right[i] = 0.0;
    const auto trace = detect (signal);
    const auto hitsIn = [&] (std::size_t from, std::size_t to)
    {
        int hits = 0;
        // A rising attack can mark several frames in a row, so a run of zeros counts as one hit,
        // at its first frame. The test for i == 0 keeps the lookup of the previous frame inside
        // the trace.
        for (std::size_t i = from; i < to; ++i)
            hits += trace.samplesSinceHit[i] == 0 && (i == 0 || trace.samplesSinceHit[i - 1] != 0);
        return hits;
    };
    EXPECT_GE (hitsIn (2400, 2400 + 48), 1);
    EXPECT_GE (hitsIn (21600, 21600 + 48), 1);
    // Starts 10 ms after the first onset, to leave that hit out, and ends just before the second.
    // The sustained tone, its end and the silence must not mark anything.
    EXPECT_EQ (hitsIn (2400 + 480, 21600), 0);
}

TEST (TransientDetector, SensitivityOffsetsTheAttackDifferenceByTwelveDecibelsPerStep)
{
    // The slow envelope is raised by 12 dB x (1 - sensitivity), so the peak
    // attack difference drops by exactly that much (while it stays positive).
    const auto signal = toneStep (2400, 9600);
    EngineSettings settings;
    settings.sensitivity = 1.0;
    // At sensitivity 1 the slow envelope is not raised, so this peak is the base for the others:
    // 0.5 must lower it by 6 dB and 0.25 by 9 dB.
    const double full = detect (signal, settings).maxAttackDiff();
    for (const double sensitivity : { 0.5, 0.25 })
    {
        settings.sensitivity = sensitivity;
        EXPECT_NEAR (full - detect (signal, settings).maxAttackDiff(), 12.0 * (1.0 - sensitivity), 1e-9)
            << "sensitivity " << sensitivity;
    }
    settings.sensitivity = 0.0;
    // A difference stops at 0, so a peak of 10 dB would come out as 0 at sensitivity 0, not as -2,
    // and the subtraction below would no longer hold.
    EXPECT_GT (full, 12.0)
        << "the onset must stand out by more than 12 dB for the next check to mean anything";
    EXPECT_NEAR (detect (signal, settings).maxAttackDiff(), full - 12.0, 1e-9);
}

TEST (TransientDetector, EnvelopesHoldForTheirHoldTimeBeforeReleasing)
{
    TransientDetector detector;
    detector.configure ({}, fs);
    // 10 ms for the attack pair, 15 ms for the sustain pair.
    EXPECT_EQ (detector.fastEnv.holdSamples, 480);
    EXPECT_EQ (detector.slowEnv.holdSamples, 480);
    EXPECT_EQ (detector.tailEnv.holdSamples, 720);
    EXPECT_EQ (detector.bodyEnv.holdSamples, 720);

    // A copy keeps the configured hold and release but has its own state, so ticking it leaves the
    // detector alone.
    EnvelopeFollower envelope = detector.bodyEnv;
    envelope.reset();
    for (int i = 0; i < 200; ++i)
        envelope.tick (1.0);
    const double held = envelope.value;
    int framesHeld = 0;
    // The condition ticks before it compares, so the tick that ends the loop has already released
    // once. That is why 720 equal frames are counted and the value afterwards is the held one
    // times a single release factor.
    while (envelope.tick (0.0) == held)
        ++framesHeld;
    EXPECT_EQ (framesHeld, 720);
    EXPECT_DOUBLE_EQ (envelope.value, held * envelope.releaseCoef);
}

TEST (TransientDetector, OnlyTheLouderChannelDrivesDetection)
{
    auto left = toneStep (2400, 9600);
    // Copied before the right channel is cleared, so mono keeps the tone on both sides. Equal
    // results show that the louder channel sets the level; a sum of the channels would give mono
    // twice the level.
    auto mono = left;
    for (auto& sample : left.right)
        sample = 0.0;
    const auto oneSided = detect (left);
    const auto both = detect (mono);
    EXPECT_EQ (oneSided.attackDiffDb, both.attackDiffDb);
    EXPECT_EQ (oneSided.samplesSinceHit, both.samplesSinceHit);
}

TEST (TransientDetector, BlocksOnEveryInstructionPathFollowTheDefinitionToTheBit)
{
    // The detector runs its envelopes two at a time without branches, and on
    // the AVX paths in code compiled for them. Written out frame by frame with
    // scalar sections and envelope followers, the definition must give the
    // same bits on every path, for blocks of any length, through hits, holds,
    // releases and silence.
    EngineSettings settings;
    settings.sensitivity = 0.7;
    settings.attackTimeMs = 15.0;
    settings.sustainTimeMs = 120.0;
    settings.detectorHpHz = 80.0;
    settings.detectorLpHz = 9000.0;
    StereoSignal input = signals::makeDrumLoop (fs, 1.0);
    // About 417 ms of silence follow the loop, so the comparison also covers the long release and
    // frames without input.
    input.left.resize (input.frames() + 20000, 0.0);
    input.right.resize (input.left.size(), 0.0);

    for (const auto path : { simd::Path::sse2, simd::Path::avx2, simd::Path::avx512 })
    {
        if (!simd::isAvailable (path))
            continue;
        // One detector asked for every difference, one for none: the second
        // takes its attack differences only where they may mark a hit, and
        // must mark the same hits.
        TransientDetector detector, unasked;
        for (auto* d : { &detector, &unasked })
        {
            {
                // The path is forced only while prepare() runs and the scope ends before the
                // blocks are processed, so the test relies on prepare() to settle which code they
                // use.
                testsupport::SimdPathScope scope (path);
                d->prepare();
            }
            d->configure (settings, fs);
            d->reset();
        }

        // Two high-pass sections followed by two low-pass sections per channel. Each channel has
        // its own four, since a section carries state from sample to sample.
        SvfSection sections[2][4];
        for (auto& channel : sections)
        {
            channel[0].design (settings.detectorHpHz, fs);
            channel[1].design (settings.detectorHpHz, fs);
            channel[2].design (settings.detectorLpHz, fs);
            channel[3].design (settings.detectorLpHz, fs);
        }
        // The copies must be taken after configure() and reset() and before the first block, so
        // that they start with the detector's coefficients and state and then advance on their
        // own.
        EnvelopeFollower fast = detector.fastEnv, slow = detector.slowEnv, tail = detector.tailEnv,
                         body = detector.bodyEnv;
        double hitPeak = 0.0;
        int sinceHit = TransientDetector::samplesSinceHitLimit;

        std::vector<Stereo> block (700);
        std::vector<double> attackDiffs (block.size()), sustainDiffs (block.size());
        std::vector<int> sinceHits (block.size()), unaskedSinceHits (block.size());
        int hits = 0;
        // The lengths run 1, 8, 43, 218, 393, 568 and then return to 43, so they stay above 0 and
        // within the 700 frames of the buffers. start advances by the old n before the next one is
        // computed.
        for (std::size_t start = 0, n = 1; start < input.frames(); start += n, n = (n * 5 + 3) % 700)
        {
            n = std::min (n, input.frames() - start);
            for (std::size_t i = 0; i < n; ++i)
                block[i] = makeStereo (input.left[start + i], input.right[start + i]);
            unasked.processBlock (block.data(), attackDiffs.data(), sustainDiffs.data(), sinceHits.data(),
                                  static_cast<int> (n), { false, false });
            for (std::size_t i = 0; i < n; ++i)
            {
                ASSERT_EQ (attackDiffs[i], 0.0);
                ASSERT_EQ (sustainDiffs[i], 0.0);
                // Saved at once, because the second detector writes into the same output buffers.
                unaskedSinceHits[i] = sinceHits[i];
            }
            detector.processBlock (block.data(), attackDiffs.data(), sustainDiffs.data(), sinceHits.data(),
                                   static_cast<int> (n));
            for (std::size_t i = 0; i < n; ++i)
            {
                double level = 0.0;
                for (int c = 0; c < 2; ++c)
                {
                    const double x = c == 0 ? input.left[start + i] : input.right[start + i];
                    const double band =
                        sections[c][3]
                            .tick (
                                sections[c][2].tick (sections[c][1].tick (sections[c][0].tick (x).hp).hp).lp)
                            .lp;
                    level = std::max (level, std::fabs (band));
                }
                // The floor comes before the sensitivity factor, and the factor applies to the
                // slow envelope alone. Swapping the two would change the result in quiet passages.
                const double e1 = std::max (fast.tick (level), 1e-5);
                const double e2 = std::max (slow.tick (level), 1e-5) * detector.sensFactor;
                const double e3 = std::max (tail.tick (level), 1e-5);
                const double e4 = std::max (body.tick (level), 1e-5);
                const double attackDiff =
                    e1 > e2 ? TransientDetector::nepersToDb * naturalLog (e1 / e2) : 0.0;
                const double sustainDiff =
                    e3 > e4 ? TransientDetector::nepersToDb * naturalLog (e3 / e4) : 0.0;
                // The remembered peak decays before the comparison, on hit frames too. If it has
                // fallen to 11.4 dB, a difference must exceed 11.9 dB to mark a hit; while an
                // attack climbs faster than that margin, frame after frame is marked and the
                // counter stays at 0.
                hitPeak *= detector.hitDecay;
                if (attackDiff > hitPeak + 0.5)
                {
                    hitPeak = attackDiff;
                    sinceHit = 0;
                    ++hits;
                }
                else if (sinceHit < TransientDetector::samplesSinceHitLimit)
                {
                    ++sinceHit;
                }
                const std::string where =
                    std::string (simd::pathName (path)) + ", frame " + std::to_string (start + i);
                ASSERT_EQ (attackDiffs[i], attackDiff) << where;
                ASSERT_EQ (sustainDiffs[i], sustainDiff) << where;
                ASSERT_EQ (sinceHits[i], sinceHit) << where;
                ASSERT_EQ (unaskedSinceHits[i], sinceHit) << where << ", no difference asked for";
            }
        }
        // Counts marked frames, not separate onsets. It guards against a run that agrees merely
        // because the input hardly triggered the hit logic.
        EXPECT_GT (hits, 4) << simd::pathName (path);
        EXPECT_EQ (detector.samplesSinceHit, sinceHit) << simd::pathName (path);
    }
}
