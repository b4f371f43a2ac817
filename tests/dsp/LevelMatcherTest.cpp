#include "dsp/LevelMatcher.h"
#include "tests/support/SimdPathScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{

using tolvo::LevelMatcher;

// A music-like test signal: noise tilted toward the lows by a one-pole
// low-pass, plus a little of the white noise so the highs are not empty.
class PinkishNoise
{
public:
    explicit PinkishNoise (unsigned seed) : generator (seed) {}

    double next()
    {
        const double white = distribution (generator);
        lowPassed += (white - lowPassed) * 0.05;
        return 2.0 * lowPassed + 0.1 * white;
    }

private:
    std::mt19937 generator;
    std::uniform_real_distribution<double> distribution{ -0.5, 0.5 };
    double lowPassed = 0.0;
};

double sine (double frequency, double sampleRate, long frame)
{
    return std::sin (2.0 * std::numbers::pi * frequency * (double) frame / sampleRate);
}

double dbToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}

// Feeds a stereo reference and its processed version scaled by a constant, both
// channels from independent noise, for the given number of frames.
struct ScaledNoiseFeed
{
    PinkishNoise leftNoise{ 1 }, rightNoise{ 2 };
    double processedScale = 1.0;
    double lastGain = 1.0;

    void run (LevelMatcher& matcher, long frames, bool enabled)
    {
        for (long i = 0; i < frames; ++i)
        {
            const double l = leftNoise.next();
            const double r = rightNoise.next();
            lastGain = matcher.processSample (l, r, processedScale * l, processedScale * r, enabled);
        }
    }
};

TEST (LevelMatcher, SwitchedOffFromTheStartLeavesTheSignalUntouched)
{
    LevelMatcher matcher;
    matcher.prepare (48000.0);
    PinkishNoise noise{ 7 };

    for (long i = 0; i < 48000; ++i)
    {
        const double x = noise.next();
        const double u = matcher.processSample (x, -x, 3.0 * x, -3.0 * x, false);
        ASSERT_EQ (u, 1.0) << "frame " << i;
        ASSERT_EQ (matcher.correctionDb(), 0.0) << "frame " << i;
    }
}

struct LoudnessCase
{
    double sampleRate;
    bool useSine;
    double processedScale;
    double expectedDb;
};

void PrintTo (const LoudnessCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, " << (c.useSine ? "sine" : "noise") << " processed x" << c.processedScale;
}

class LevelMatcherSettling : public ::testing::TestWithParam<LoudnessCase>
{
};

// Wrong power integration, a wrong sign in the ratio or a missing clamp shows
// up as a correction away from the loudness difference.
TEST_P (LevelMatcherSettling, CorrectionSettlesOnTheLoudnessDifferenceWithinAFewSeconds)
{
    const LoudnessCase c = GetParam();
    LevelMatcher matcher;
    matcher.prepare (c.sampleRate);
    PinkishNoise leftNoise{ 3 }, rightNoise{ 4 };

    const long frames = std::lround (3.0 * c.sampleRate);
    double u = 1.0;
    for (long i = 0; i < frames; ++i)
    {
        const double l = c.useSine ? 0.3 * sine (1000.0, c.sampleRate, i) : leftNoise.next();
        const double r = c.useSine ? 0.3 * sine (1000.0, c.sampleRate, i + 11) : rightNoise.next();
        u = matcher.processSample (l, r, c.processedScale * l, c.processedScale * r, true);
    }

    EXPECT_NEAR (matcher.correctionDb(), c.expectedDb, 0.05)
        << "fs " << c.sampleRate << (c.useSine ? " sine" : " noise") << ", processed x" << c.processedScale;
    EXPECT_NEAR (u, dbToGain (c.expectedDb), 0.005) << "linear gain after 3 s";
}

INSTANTIATE_TEST_SUITE_P (Cases, LevelMatcherSettling,
                          ::testing::Values (LoudnessCase{ 48000.0, false, 2.0, -6.0206 },
                                             LoudnessCase{ 48000.0, true, 2.0, -6.0206 },
                                             LoudnessCase{ 44100.0, false, 2.0, -6.0206 },
                                             LoudnessCase{ 192000.0, true, 2.0, -6.0206 },
                                             LoudnessCase{ 48000.0, false, 0.5, 6.0206 },
                                             LoudnessCase{ 48000.0, false, 10.0, -12.0 },
                                             LoudnessCase{ 48000.0, true, 0.1, 12.0 },
                                             LoudnessCase{ 96000.0, false, 10.0, -12.0 }));

// The reference is a 1 kHz sine, the processed signal a sine of the same level
// at another frequency, so the correction is the K-weighting curve's gain at
// 1 kHz (+0.69 dB) minus its gain there: a wrongly designed shelf or
// high-pass moves these.
TEST (LevelMatcher, KWeightingFollowsTheLoudnessCurve)
{
    struct Point
    {
        double frequency;
        double curveDb;
    };
    const double curveAt1kHz = 0.69;
    const Point points[] = { { 40.0, -5.57 }, { 100.0, -1.13 }, { 2000.0, 3.07 }, { 10000.0, 4.04 } };
    const double fs = 48000.0;

    for (const Point& p : points)
    {
        LevelMatcher matcher;
        matcher.prepare (fs);
        for (long i = 0; i < std::lround (5.0 * fs); ++i)
        {
            const double ref = 0.1 * sine (1000.0, fs, i);
            const double out = 0.1 * sine (p.frequency, fs, i);
            matcher.processSample (ref, ref, out, out, true);
        }
        EXPECT_NEAR (matcher.correctionDb(), curveAt1kHz - p.curveDb, 0.05) << "at " << p.frequency << " Hz";
    }
}

// After the music stops both paths fall to a noise floor far below any music,
// the processed one lower still (as behind a gate). The power ratio of the
// floors is meaningless and far from the music's; the held correction must not
// follow it.
TEST (LevelMatcher, QuietTailDoesNotMoveTheCorrection)
{
    const double fs = 48000.0;
    LevelMatcher matcher;
    matcher.prepare (fs);
    ScaledNoiseFeed feed;
    feed.processedScale = 2.0;
    feed.run (matcher, std::lround (4.0 * fs), true);
    const double afterMusic = matcher.correctionDb();
    ASSERT_NEAR (afterMusic, -6.02, 0.05);

    PinkishNoise referenceFloor{ 9 }, processedFloor{ 10 };
    double furthest = 0.0;
    for (long i = 0; i < std::lround (45.0 * fs); ++i)
    {
        const double ref = 1.0e-5 * referenceFloor.next();
        const double out = 1.0e-7 * processedFloor.next();
        matcher.processSample (ref, ref, out, out, true);
        furthest = std::max (furthest, std::abs (matcher.correctionDb() - afterMusic));
    }
    EXPECT_LT (furthest, 0.2) << "correction after music " << afterMusic << " dB, now "
                              << matcher.correctionDb();
}

// The powers integrate over about 1.5 s: when the processed level drops from
// +6 dB to -6 dB against the reference, the processed power falls as
// 0.25 + 3.75 exp (-t / 1.5 s) of the reference power, and the correction
// follows that with its 0.4 s smoothing. 1.5 s after the drop the target is
// -2.1 dB and the correction lags behind it; 9.5 s after it the memory of the
// louder past still keeps the correction about 0.15 dB short of +6.02 dB.
TEST (LevelMatcher, CorrectionFollowsALevelChangeWithTheIntegrationTime)
{
    const double fs = 48000.0;
    LevelMatcher matcher;
    matcher.prepare (fs);
    ScaledNoiseFeed feed;
    feed.processedScale = 2.0;
    feed.run (matcher, std::lround (6.0 * fs), true);

    feed.processedScale = 0.5;
    feed.run (matcher, std::lround (1.5 * fs), true);
    EXPECT_GT (matcher.correctionDb(), -4.0) << "1.5 s after the drop";
    EXPECT_LT (matcher.correctionDb(), -1.5) << "1.5 s after the drop";

    feed.run (matcher, std::lround (8.0 * fs), true);
    EXPECT_NEAR (matcher.correctionDb(), 5.86, 0.05) << "9.5 s after the drop";
}

// Switching on again measures afresh (old powers would describe a signal that
// is gone) while the correction continues from where its glide had brought it.
TEST (LevelMatcher, SwitchingOnAgainRestartsTheMeasurementButKeepsTheCorrection)
{
    const double fs = 48000.0;
    LevelMatcher matcher;
    matcher.prepare (fs);
    ScaledNoiseFeed feed;
    feed.processedScale = 2.0;
    feed.run (matcher, std::lround (4.0 * fs), true);
    feed.run (matcher, std::lround (0.4 * fs), false);
    const double whenSwitchedOn = matcher.correctionDb();

    feed.processedScale = 0.5;
    feed.run (matcher, LevelMatcher::updateInterval, true);
    EXPECT_NEAR (matcher.correctionDb(), whenSwitchedOn, 0.1) << "the correction jumped when switched on";

    feed.run (matcher, std::lround (0.4 * fs), true);
    const double expected = 6.02 + (whenSwitchedOn - 6.02) * std::exp (-1.0);
    EXPECT_NEAR (matcher.correctionDb(), expected, 0.3)
        << "0.4 s after switching on, from " << whenSwitchedOn << " dB toward +6 dB";
}

// Each update starts a straight line from the previous gain to the new one over
// the next 32 frames; a jump or an uneven ramp would be audible as zipper noise.
TEST (LevelMatcher, GainMovesInEqualStepsBetweenUpdates)
{
    const double fs = 48000.0;
    LevelMatcher matcher;
    matcher.prepare (fs);
    PinkishNoise noise{ 5 };

    const long segments = 200;
    std::vector<double> gains;
    std::vector<double> correctionAtSegmentEnd;
    for (long i = 0; i < segments * LevelMatcher::updateInterval; ++i)
    {
        const double x = noise.next();
        gains.push_back (matcher.processSample (x, x, 2.0 * x, 2.0 * x, true));
        if ((i + 1) % LevelMatcher::updateInterval == 0)
            correctionAtSegmentEnd.push_back (matcher.correctionDb());
    }

    int segmentsThatMoved = 0;
    for (long s = 1; s < segments; ++s)
    {
        const long first = s * LevelMatcher::updateInterval;
        const double start = gains[(size_t) first - 1];
        const double end = gains[(size_t) first + LevelMatcher::updateInterval - 1];
        const double step = (end - start) / LevelMatcher::updateInterval;
        if (step != 0.0)
            ++segmentsThatMoved;

        for (int k = 0; k < LevelMatcher::updateInterval; ++k)
        {
            const double previous = gains[(size_t) (first + k) - 1];
            const double delta = gains[(size_t) (first + k)] - previous;
            ASSERT_NEAR (delta, step, 1.0e-14) << "segment " << s << ", frame " << k << " of 32";
        }
        ASSERT_NEAR (end, dbToGain (correctionAtSegmentEnd[(size_t) s]), 1.0e-12)
            << "segment " << s << " does not end on the gain of its correction";
    }
    EXPECT_GT (segmentsThatMoved, segments / 2);
}

// Switching off lets the correction glide back with a 0.4 s time constant and
// end on exactly 0 dB, so a switched-off matcher is transparent again.
TEST (LevelMatcher, SwitchingOffGlidesBackAndEndsOnExactlyUnity)
{
    const double fs = 48000.0;
    LevelMatcher matcher;
    matcher.prepare (fs);
    ScaledNoiseFeed feed;
    feed.processedScale = 2.0;
    feed.run (matcher, std::lround (4.0 * fs), true);
    const double settled = matcher.correctionDb();
    ASSERT_NEAR (settled, -6.02, 0.05);

    feed.run (matcher, std::lround (0.4 * fs), false);
    EXPECT_NEAR (matcher.correctionDb(), settled * std::exp (-1.0), 0.05) << "0.4 s after switching off";

    double lastNonZero = matcher.correctionDb();
    long snappedAt = -1;
    for (long i = 0; i < std::lround (10.0 * fs); ++i)
    {
        feed.run (matcher, 1, false);
        const double c = matcher.correctionDb();
        if (c != 0.0)
        {
            ASSERT_EQ (snappedAt, -1) << "correction left 0 dB again at frame " << i;
            ASSERT_LE (std::abs (c), std::abs (lastNonZero)) << "glide is not monotonic at frame " << i;
            lastNonZero = c;
        }
        else if (snappedAt < 0)
        {
            snappedAt = i;
        }

        if (snappedAt >= 0 && i >= snappedAt + LevelMatcher::updateInterval)
        {
            ASSERT_EQ (feed.lastGain, 1.0) << "frame " << i << ", snapped at " << snappedAt;
        }
    }

    ASSERT_GE (snappedAt, 0) << "correction never reached exactly 0 dB; last value " << lastNonZero;
    EXPECT_GE (std::abs (lastNonZero), 1.0e-4) << "snapped too early";
    EXPECT_LT (std::abs (lastNonZero), 1.0e-4 / std::exp (-80.0 / fs) * 1.0001) << "snapped too late";
}

// Blocks run both K-weighting chains side by side, in 256-bit registers on the
// AVX paths. On every path, blocks of any length, with level match switched
// off and on again between them, must give the gains of single frames on the
// baseline to the bit.
TEST (LevelMatcher, BlocksOnEveryInstructionPathGiveTheSingleFrameGains)
{
    const double fs = 48000.0;
    for (const auto path : { tolvo::simd::Path::sse2, tolvo::simd::Path::avx2, tolvo::simd::Path::avx512 })
    {
        if (!tolvo::simd::isAvailable (path))
            continue;
        LevelMatcher single, blocked;
        {
            tolvo::testsupport::SimdPathScope baseline (tolvo::simd::Path::sse2);
            single.prepare (fs);
        }
        {
            tolvo::testsupport::SimdPathScope scope (path);
            blocked.prepare (fs);
        }

        PinkishNoise leftNoise (3), rightNoise (4);
        std::vector<tolvo::Stereo> reference (4096), processed (reference.size());
        std::vector<double> gains (reference.size());
        long frame = 0;
        for (int block = 0; frame < 3 * (long) fs; ++block)
        {
            const int n = 1 + block * 37 % 600;
            const bool enabled = block % 11 != 5;
            for (int i = 0; i < n; ++i)
            {
                const double l = leftNoise.next();
                const double r = rightNoise.next();
                // The processed signal wanders between 6 dB quieter and louder.
                const double scale = dbToGain (6.0 * sine (0.7, fs, frame + i));
                reference[(size_t) i] = tolvo::makeStereo (l, r);
                processed[(size_t) i] = tolvo::makeStereo (scale * l, 0.8 * scale * r);
            }
            blocked.processBlock (reference.data(), processed.data(), gains.data(), n, enabled);
            for (int i = 0; i < n; ++i)
            {
                const auto& x = reference[(size_t) i];
                const auto& y = processed[(size_t) i];
                const double expected = single.processSample (x[0], x[1], y[0], y[1], enabled);
                ASSERT_EQ (gains[(size_t) i], expected) << tolvo::simd::pathName (path) << ", frame "
                                                        << frame + i << (enabled ? "" : ", switched off");
            }
            ASSERT_EQ (blocked.correctionDb(), single.correctionDb()) << tolvo::simd::pathName (path);
            frame += n;
        }
        EXPECT_GT (std::abs (single.correctionDb()), 0.5) << "the correction never moved";
    }
}

} // namespace
