#include "dsp/SafetyLimiter.h"
#include "dsp/TruePeakMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <iomanip>
#include <numbers>
#include <random>
#include <vector>

namespace
{

using tolvo::SafetyLimiter;

struct StereoSignal
{
    std::vector<double> left, right;

    explicit StereoSignal (size_t frames = 0) : left (frames, 0.0), right (frames, 0.0) {}
    size_t size() const { return left.size(); }
};

struct LimiterRun
{
    StereoSignal output;
    std::vector<double> reportedDb;
};

// The engine's fixed operating values: no drive, 0 dBFS ceiling, 100 ms
// release, 1.5 ms look-ahead, channels fully linked.
void resetAsTheEngineDoes (SafetyLimiter& limiter)
{
    limiter.reset();
    limiter.configure (0.0, 0.0, 100.0, 1.5, 1.0);
}

void prepareAsTheEngineDoes (SafetyLimiter& limiter, double sampleRate)
{
    limiter.prepare (sampleRate);
    resetAsTheEngineDoes (limiter);
}

LimiterRun run (SafetyLimiter& limiter, const StereoSignal& input, bool bypass)
{
    LimiterRun result{ StereoSignal (input.size()), std::vector<double> (input.size()) };
    for (size_t i = 0; i < input.size(); ++i)
    {
        double l = input.left[i];
        double r = input.right[i];
        result.reportedDb[i] = limiter.processSample (l, r, bypass);
        result.output.left[i] = l;
        result.output.right[i] = r;
    }
    return result;
}

double sine (double amplitude, double frequency, double sampleRate, size_t frame, double phase = 0.0)
{
    return amplitude * std::sin (2.0 * std::numbers::pi * frequency * (double) frame / sampleRate + phase);
}

StereoSignal sineSignal (size_t frames, double sampleRate, double amplitudeL, double amplitudeR,
                         double frequency)
{
    StereoSignal s (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        s.left[i] = sine (amplitudeL, frequency, sampleRate, i);
        s.right[i] = sine (amplitudeR, frequency, sampleRate, i, 0.3);
    }
    return s;
}

double largestMagnitude (const StereoSignal& s)
{
    double peak = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
        peak = std::max ({ peak, std::abs (s.left[i]), std::abs (s.right[i]) });
    return peak;
}

// The gain a channel received in frame i, from the input that frame carries.
double appliedGain (const std::vector<double>& in, const std::vector<double>& out, size_t i, int delay)
{
    return out[i] / in[i - (size_t) delay];
}

struct RateCase
{
    double sampleRate;
    int window;
    int meterDelay;
};

void PrintTo (const RateCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, W " << c.window << ", T " << c.meterDelay;
}

class SafetyLimiterRates : public ::testing::TestWithParam<RateCase>
{
};

// The engine reports W + T as part of its latency; any other delay would put the
// limited wet path out of line with the dry path. Both with SAFETY off (signals
// far over 0 dBFS pass) and on (a signal under the ceiling is not touched) the
// output must be the input shifted by exactly that many frames.
TEST_P (SafetyLimiterRates, OutputIsTheInputDelayedByWindowPlusMeterDelay)
{
    const RateCase c = GetParam();
    SafetyLimiter limiter;
    prepareAsTheEngineDoes (limiter, c.sampleRate);
    const int delay = c.window + c.meterDelay;
    ASSERT_EQ (limiter.maxWindowLength(), c.window);
    ASSERT_EQ (limiter.windowLength(), c.window);
    ASSERT_EQ (limiter.delaySamples(), delay);

    std::mt19937 generator (1);
    std::uniform_real_distribution<double> loud (-8.0, 8.0);
    StereoSignal hot (4096);
    for (size_t i = 0; i < hot.size(); ++i)
    {
        hot.left[i] = loud (generator);
        hot.right[i] = loud (generator);
    }
    const StereoSignal quiet = sineSignal (4096, c.sampleRate, 0.9, 0.7, 1000.0);

    for (const bool bypass : { true, false })
    {
        const StereoSignal& input = bypass ? hot : quiet;
        resetAsTheEngineDoes (limiter);
        const LimiterRun r = run (limiter, input, bypass);
        for (size_t i = 0; i < input.size(); ++i)
        {
            const double expectedL = i < (size_t) delay ? 0.0 : input.left[i - (size_t) delay];
            const double expectedR = i < (size_t) delay ? 0.0 : input.right[i - (size_t) delay];
            ASSERT_EQ (r.output.left[i], expectedL) << (bypass ? "bypassed" : "active") << ", frame " << i;
            ASSERT_EQ (r.output.right[i], expectedR) << (bypass ? "bypassed" : "active") << ", frame " << i;
            ASSERT_EQ (r.reportedDb[i], 0.0) << (bypass ? "bypassed" : "active") << ", frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (SampleRates, SafetyLimiterRates,
                          ::testing::Values (RateCase{ 44100.0, 66, 131 }, RateCase{ 48000.0, 72, 131 },
                                             RateCase{ 88200.0, 132, 35 }, RateCase{ 96000.0, 144, 35 },
                                             RateCase{ 176400.0, 264, 7 }, RateCase{ 192000.0, 288, 7 }));

// A steady sine with twice the allowed true peak must come out at half its
// level on both channels, and no sample may cross the ceiling on the way.
TEST (SafetyLimiter, SteadyLoudSineSettlesAtHalfGainWithoutOvers)
{
    const double fs = 44100.0;
    SafetyLimiter limiter;
    prepareAsTheEngineDoes (limiter, fs);
    const int delay = limiter.delaySamples();
    const StereoSignal input = sineSignal (22050, fs, 2.0, 2.0, 1000.0);
    const LimiterRun r = run (limiter, input, false);

    EXPECT_LE (largestMagnitude (r.output), 1.0);
    EXPECT_NEAR (r.reportedDb.back(), -6.0206, 0.05);

    for (size_t i = input.size() / 2; i < input.size(); ++i)
    {
        if (std::abs (input.left[i - (size_t) delay]) > 0.5)
        {
            ASSERT_NEAR (appliedGain (input.left, r.output.left, i, delay), 0.5, 0.005)
                << "left, frame " << i;
        }
        if (std::abs (input.right[i - (size_t) delay]) > 0.5)
        {
            ASSERT_NEAR (appliedGain (input.right, r.output.right, i, delay), 0.5, 0.005)
                << "right, frame " << i;
        }
    }
}

// An abrupt crest after silence is the hardest case for look-ahead: the
// reduction must be complete before the first crest leaves the delay.
TEST (SafetyLimiter, AbruptBurstAfterSilenceNeverCrossesTheCeiling)
{
    const double fs = 44100.0;
    for (const double startPhase : { 0.0, 0.5 * std::numbers::pi, 2.0, std::numbers::pi })
    {
        SafetyLimiter limiter;
        prepareAsTheEngineDoes (limiter, fs);
        StereoSignal input (8820);
        for (size_t i = 2205; i < input.size(); ++i)
        {
            input.left[i] = sine (2.0, 200.0, fs, i - 2205, startPhase);
            input.right[i] = input.left[i];
        }
        const LimiterRun r = run (limiter, input, false);

        double peak = 0.0;
        size_t where = 0;
        for (size_t i = 0; i < r.output.size(); ++i)
            if (std::abs (r.output.left[i]) > peak)
            {
                peak = std::abs (r.output.left[i]);
                where = i;
            }
        EXPECT_LE (peak, 1.0) << "burst starting at phase " << startPhase << ": peak at frame " << where;
        EXPECT_GT (peak, 0.9) << "burst starting at phase " << startPhase
                              << " was reduced far below the ceiling";
    }
}

// A step in the required reduction is turned into a ramp by the two moving
// averages: it spans W - 1 frames (two averages of W / 2) and reaches its bottom
// just before the crest that caused it leaves the delay. A single average would
// make the ramp half as long and the gain change audibly harsher.
TEST (SafetyLimiter, ReductionRampsInOverTheWindowBeforeTheCrestLeaves)
{
    for (const double fs : { 44100.0, 96000.0 })
    {
        SafetyLimiter limiter;
        prepareAsTheEngineDoes (limiter, fs);
        const int window = limiter.windowLength();
        const size_t burstStart = 1000;
        StereoSignal input (burstStart + 2000);
        for (size_t i = burstStart; i < input.size(); ++i)
        {
            input.left[i] = sine (2.0, 200.0, fs, i - burstStart, 0.5 * std::numbers::pi);
            input.right[i] = input.left[i];
        }
        const LimiterRun r = run (limiter, input, false);

        size_t rampStart = 0;
        while (rampStart < input.size() && r.reportedDb[rampStart] == 0.0)
            ++rampStart;
        size_t bottom = rampStart;
        for (size_t i = rampStart; i < burstStart + (size_t) limiter.delaySamples() + 50; ++i)
            if (r.reportedDb[i] < r.reportedDb[bottom])
                bottom = i;

        EXPECT_NEAR ((double) (bottom - rampStart), window - 1.0, 1.0)
            << "fs " << fs << ", ramp from frame " << rampStart << " to " << bottom;
        EXPECT_LT (bottom, burstStart + (size_t) limiter.delaySamples())
            << "fs " << fs << ": reduction incomplete when the first crest leaves";
    }
}

// A look-ahead shorter than the largest one shortens the hold and the ramp but
// not the audio delay (the latency the host knows); the gain is delayed by the
// difference so the reduction still lines up with the crest.
TEST (SafetyLimiter, ShorterLookAheadKeepsTheDelayAndStillCatchesTheCrest)
{
    const double fs = 48000.0;
    for (const double lookaheadMs : { 1.0, 0.5 })
    {
        SafetyLimiter limiter;
        prepareAsTheEngineDoes (limiter, fs);
        const int fullDelay = limiter.delaySamples();
        limiter.configure (0.0, 0.0, 100.0, lookaheadMs, 1.0);
        EXPECT_EQ (limiter.windowLength(), 2 * std::lround (lookaheadMs * 0.5e-3 * fs));
        EXPECT_EQ (limiter.delaySamples(), fullDelay);

        const size_t burstStart = 1000;
        StereoSignal input (burstStart + 4000);
        for (size_t i = burstStart; i < input.size(); ++i)
        {
            input.left[i] = sine (2.0, 200.0, fs, i - burstStart, 0.5 * std::numbers::pi);
            input.right[i] = 0.5 * input.left[i];
        }
        const LimiterRun r = run (limiter, input, false);

        EXPECT_EQ (r.output.left[burstStart + (size_t) fullDelay - 1], 0.0) << "look-ahead " << lookaheadMs;
        EXPECT_NE (r.output.left[burstStart + (size_t) fullDelay], 0.0) << "look-ahead " << lookaheadMs;
        // The running sums of the moving averages may leave the ramp's bottom a
        // few units in the last place above the required gain.
        const double peak = largestMagnitude (r.output);
        EXPECT_LE (peak, 1.0 + 1.0e-12)
            << std::setprecision (17) << "peak " << peak << ", look-ahead " << lookaheadMs;
        EXPECT_GT (peak, 0.95) << "look-ahead " << lookaheadMs;
    }
}

// A loud channel alone must pull the quiet one down by the same gain when the
// channels are linked, so the stereo image does not lean; unlinked, the quiet
// channel passes untouched. Either channel may be the loud one.
TEST (SafetyLimiter, LinkDecidesWhetherALoudChannelReducesTheOther)
{
    const double fs = 48000.0;
    for (const double link : { 1.0, 0.0 })
    {
        for (const bool loudLeft : { true, false })
        {
            SafetyLimiter limiter;
            limiter.prepare (fs);
            limiter.reset();
            limiter.configure (0.0, 0.0, 100.0, 1.5, link);
            const int delay = limiter.delaySamples();
            StereoSignal input = sineSignal (24000, fs, 2.0, 0.3, 1000.0);
            if (!loudLeft)
                std::swap (input.left, input.right);
            const LimiterRun r = run (limiter, input, false);
            const auto& loudIn = loudLeft ? input.left : input.right;
            const auto& quietIn = loudLeft ? input.right : input.left;
            const auto& loudOut = loudLeft ? r.output.left : r.output.right;
            const auto& quietOut = loudLeft ? r.output.right : r.output.left;
            const char* const where = loudLeft ? "loud left" : "loud right";

            EXPECT_LE (largestMagnitude (r.output), 1.0) << where << ", link " << link;
            EXPECT_NEAR (r.reportedDb.back(), -6.0206, 0.05) << where << ", link " << link;

            for (size_t i = (size_t) delay; i < input.size(); ++i)
            {
                if (std::abs (loudIn[i - (size_t) delay]) < 0.1 ||
                    std::abs (quietIn[i - (size_t) delay]) < 0.05)
                    continue;
                const double loudGain = appliedGain (loudIn, loudOut, i, delay);
                const double quietGain = appliedGain (quietIn, quietOut, i, delay);
                const double expected = link == 1.0 ? loudGain : 1.0;
                ASSERT_NEAR (quietGain, expected, 1.0e-12) << where << ", link " << link << ", frame " << i;
            }
        }
    }
}

// After a loud passage the reduction is held while the loud audio is still in
// the delay, then released with a 100 ms one-pole. A release without hold lets
// the tail cross the ceiling; a wrong coefficient changes the time constant.
TEST (SafetyLimiter, ReleaseHoldsForTheWindowThenReturnsWithA100msTimeConstant)
{
    for (const double fs : { 44100.0, 96000.0 })
    {
        SafetyLimiter limiter;
        prepareAsTheEngineDoes (limiter, fs);
        const int window = limiter.windowLength();
        const int delay = limiter.delaySamples();

        // Loud until loudEnd, then the same sine well below the ceiling.
        const size_t loudEnd = (size_t) std::lround (0.3 * fs);
        StereoSignal input (loudEnd + (size_t) std::lround (0.6 * fs));
        for (size_t i = 0; i < input.size(); ++i)
        {
            input.left[i] = sine (i < loudEnd ? 2.0 : 0.25, 1000.0, fs, i);
            input.right[i] = input.left[i];
        }
        const LimiterRun r = run (limiter, input, false);
        std::vector<double> gain (r.reportedDb.size());
        for (size_t i = 0; i < gain.size(); ++i)
            gain[i] = std::pow (10.0, r.reportedDb[i] / 20.0);

        EXPECT_LE (largestMagnitude (r.output), 1.0) << "fs " << fs;

        // Frame at which the last loud input frame leaves the delay: the full
        // reduction must still be held there and be released right after.
        const size_t loudLeaves = loudEnd - 1 + (size_t) delay;
        const double held = gain[loudLeaves - (size_t) window];
        EXPECT_LT (gain[loudLeaves], held + 0.001)
            << "fs " << fs << ": reduction released before the loud audio left";
        EXPECT_GT (gain[loudLeaves + (size_t) window], gain[loudLeaves] + 0.002)
            << "fs " << fs << ": reduction still held " << window << " frames after the loud audio left";

        // Once the averages are filled with the exponential, 1 - gain decays
        // with the release time constant.
        const size_t t1 = loudLeaves + (size_t) std::lround (0.05 * fs);
        const size_t t2 = loudLeaves + (size_t) std::lround (0.25 * fs);
        const double measuredMs =
            1000.0 * (double) (t2 - t1) / fs / std::log ((1.0 - gain[t1]) / (1.0 - gain[t2]));
        EXPECT_NEAR (measuredMs, 100.0, 1.0) << "fs " << fs;
    }
}

// A reset must forget everything: audio in the delay, meter history and held
// reduction, so a restarted transport sounds like a fresh instance.
TEST (SafetyLimiter, ResetForgetsThePreviousSignal)
{
    const double fs = 48000.0;
    SafetyLimiter fresh;
    prepareAsTheEngineDoes (fresh, fs);
    SafetyLimiter used;
    prepareAsTheEngineDoes (used, fs);

    run (used, sineSignal (4000, fs, 3.0, 3.0, 700.0), false);
    resetAsTheEngineDoes (used);

    const StereoSignal input = sineSignal (4000, fs, 1.5, 0.5, 300.0);
    const LimiterRun expected = run (fresh, input, false);
    const LimiterRun measured = run (used, input, false);
    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_EQ (measured.output.left[i], expected.output.left[i]) << "frame " << i;
        ASSERT_EQ (measured.output.right[i], expected.output.right[i]) << "frame " << i;
        ASSERT_EQ (measured.reportedDb[i], expected.reportedDb[i]) << "frame " << i;
    }
}

// The limiter written out frame by frame, as plainly as it is defined, with
// meters of its own. The limiter under test keeps its state in other shapes and
// skips work where the outcome is known; it must still compute the same bits.
class DefinitionLimiter
{
public:
    DefinitionLimiter (double fs, double driveDb, double releaseMs, double lookaheadMs, double newLink)
        : link (newLink)
    {
        for (auto& meter : meters)
            meter.prepare (fs);
        maxWindow = 2 * (int) std::max (4L, std::lround (0.00075 * fs));
        window = std::min (2 * (int) std::max (4L, std::lround (lookaheadMs * 0.0005 * fs)), maxWindow);
        delayFrames = (size_t) (maxWindow + meters[0].detectionDelay());
        driveTarget = driveSmoothed = std::pow (10.0, driveDb / 20.0);
        releaseCoef = 1.0 - std::exp (-1.0 / (std::max (0.1, releaseMs) * 0.001 * fs));
        for (auto& path : paths)
            path = Path (window, maxWindow);
    }

    double process (double& left, double& right, bool bypass)
    {
        driveSmoothed += (driveTarget - driveSmoothed) * 0.002;
        const double drive = bypass ? 1.0 : driveSmoothed;
        const double x[2] = { drive * left, drive * right };
        double required[2];
        for (int c = 0; c < 2; ++c)
        {
            const double bound = (1.0 + 0x1.0p-23) * meters[c].measure ((float) x[c]);
            required[c] = !bypass && bound > 1.0 ? 1.0 / bound : 1.0;
        }
        const double lowestRequired = std::min (required[0], required[1]);
        const double gainL = paths[0].tick (required[0] + (lowestRequired - required[0]) * link, releaseCoef);
        const double gainR =
            link > 0.999 ? gainL
                         : paths[1].tick (required[1] + (lowestRequired - required[1]) * link, releaseCoef);

        audio.push_back ({ x[0], x[1] });
        if (audio.size() <= delayFrames)
        {
            left = right = 0.0;
        }
        else
        {
            left = gainL * audio.front()[0];
            right = gainR * audio.front()[1];
            audio.pop_front();
        }
        const double lowest = std::min (gainL, gainR);
        return lowest >= 1.0 ? 0.0 : 20.0 * std::log10 (std::max (1.0e-9, lowest));
    }

private:
    struct Path
    {
        Path() = default;
        Path (int w, int maxW)
            : window (w)
            , maxWindow (maxW)
            , averages1 ((size_t) (w / 2), 1.0)
            , averages2 (averages1)
            , sum1 (w / 2)
            , sum2 (w / 2)
            , delayed ((size_t) (maxW - w), 1.0)
        {
        }

        double tick (double required, double releaseCoef)
        {
            while (!queue.empty() && queue.back().first >= required)
                queue.pop_back();
            queue.emplace_back (required, time);
            if (queue.front().second <= time - window)
                queue.pop_front();
            const double minimum = queue.front().first;
            ++time;
            if (minimum >= envelope)
                envelope += (minimum - envelope) * releaseCoef;
            else
                envelope = minimum;
            const double scale = 1.0 / (double) averages1.size();
            sum1 += envelope - averages1[position];
            averages1[position] = envelope;
            const double average1 = sum1 * scale;
            sum2 += average1 - averages2[position];
            averages2[position] = average1;
            const double average2 = scale * sum2;
            position = (position + 1) % averages1.size();
            delayed.push_back (std::min (1.0, average2));
            const double gain = delayed.front();
            delayed.pop_front();
            return gain;
        }

        int window = 8;
        int maxWindow = 8;
        std::deque<std::pair<double, std::int64_t>> queue;
        std::int64_t time = 0;
        double envelope = 1.0;
        std::vector<double> averages1, averages2;
        double sum1 = 0.0, sum2 = 0.0;
        size_t position = 0;
        std::deque<double> delayed;
    };

    double link;
    int maxWindow = 8, window = 8;
    size_t delayFrames = 0;
    double driveTarget = 1.0, driveSmoothed = 1.0, releaseCoef = 0.0;
    tolvo::TruePeakMeter meters[2];
    Path paths[2];
    std::deque<std::array<double, 2>> audio;
};

// Loud bursts between rests of growing length, so that the gain comes back all
// the way from deep reductions (and settles where its release rounds away)
// between some of them. Every frame must match the definition to the bit, both
// frame by frame and in blocks, for the engine's operating values and for a
// shorter look-ahead (gain delay), partial link (two gain paths) and a drive
// that still glides.
TEST (SafetyLimiter, EveryFrameFollowsTheDefinitionThroughLoudPassagesAndLongRests)
{
    struct Case
    {
        double driveDb, releaseMs, lookaheadMs, link, seconds;
    };
    const double fs = 48000.0;
    for (const Case c : { Case{ 0.0, 100.0, 1.5, 1.0, 5.0 }, Case{ 3.0, 10.0, 0.5, 0.6, 2.0 } })
    {
        StereoSignal input ((size_t) (c.seconds * fs));
        size_t start = 0;
        for (int burst = 0; start < input.size(); ++burst)
        {
            const size_t loud = 500 + 300 * (size_t) (burst % 3);
            const size_t rest = 2000 * (size_t) (1 << std::min (burst, 7));
            for (size_t i = start; i < std::min (input.size(), start + loud + rest); ++i)
            {
                const double amplitude = i < start + loud ? 2.5 : 0.3;
                input.left[i] = sine (amplitude, 700.0, fs, i);
                input.right[i] = sine (0.8 * amplitude, 450.0, fs, i, 1.0);
            }
            start += loud + rest;
        }

        const std::string where = "drive " + std::to_string (c.driveDb) + " dB, release " +
                                  std::to_string (c.releaseMs) + " ms, link " + std::to_string (c.link);
        DefinitionLimiter definition (fs, c.driveDb, c.releaseMs, c.lookaheadMs, c.link);
        SafetyLimiter single, blocked;
        for (SafetyLimiter* limiter : { &single, &blocked })
        {
            limiter->prepare (fs);
            limiter->reset();
            limiter->configure (c.driveDb, 0.0, c.releaseMs, c.lookaheadMs, c.link);
        }

        std::vector<tolvo::Stereo> block (SafetyLimiter::maxBlock), expected (SafetyLimiter::maxBlock);
        const size_t blockSizes[] = { 256, 1, 97, 200, 13 };
        int reductions = 0;
        for (size_t blockStart = 0, k = 0; blockStart < input.size(); ++k)
        {
            const size_t n = std::min (blockSizes[k % std::size (blockSizes)], input.size() - blockStart);
            double lowestDb = 0.0, lastDb = 0.0;
            for (size_t i = 0; i < n; ++i)
            {
                const size_t frame = blockStart + i;
                double left = input.left[frame], right = input.right[frame];
                lastDb = definition.process (left, right, false);
                expected[i] = tolvo::makeStereo (left, right);
                lowestDb = std::min (lowestDb, lastDb);
                reductions += lastDb < 0.0 ? 1 : 0;

                left = input.left[frame];
                right = input.right[frame];
                const double reportedDb = single.processSample (left, right, false);
                ASSERT_EQ (left, expected[i][0]) << where << ", frame " << frame;
                ASSERT_EQ (right, expected[i][1]) << where << ", frame " << frame;
                ASSERT_EQ (reportedDb, lastDb) << where << ", frame " << frame;
                block[i] = tolvo::makeStereo (input.left[frame], input.right[frame]);
            }

            const auto gains = blocked.processBlock (block.data(), (int) n, false);
            ASSERT_EQ (gains.lowestDb, lowestDb) << where << ", block from frame " << blockStart;
            ASSERT_EQ (gains.lastDb, lastDb) << where << ", block from frame " << blockStart;
            for (size_t i = 0; i < n; ++i)
            {
                ASSERT_EQ (block[i][0], expected[i][0])
                    << where << ", frame " << blockStart + i << " in a block";
                ASSERT_EQ (block[i][1], expected[i][1])
                    << where << ", frame " << blockStart + i << " in a block";
            }
            blockStart += n;
        }
        EXPECT_GT (reductions, 1000) << where;
    }
}

} // namespace
