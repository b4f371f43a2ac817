#include "dsp/TruePeakMeter.h"
#include "dsp/Simd.h"
#include "tests/support/SimdPathScope.h"
#include "tools/DrumLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace tolvo
{
namespace
{
constexpr double pi = std::numbers::pi;

// The meter written out sequentially, one tap and one point at a time: the
// oracle for the SIMD paths.
struct ReferenceMeter
{
    bool longStage = true;
    int phases = 4;
    int longTaps = 256;
    int longWrite = 0;
    int shortWrite = 0;
    float longKernel[256]{};
    float phaseKernels[4][16]{};
    float longDelay[512]{};
    float shortDelay[32]{};
    float prev1 = 0.0f;
    float prev2 = 0.0f;
    float peak = 0.0f;
    // Set when a local-maximum decision in the last call compared magnitudes so
    // close that rounding differences in the points could reverse it.
    bool closeCall = false;

    void prepare (double fs)
    {
        longStage = fs <= 100000.0;
        phases = fs > 100000.0 ? 2 : 4;
        longTaps = fs <= 50000.0 ? 256 : 64;
        const int half = longTaps / 2;

        double h[256]{};
        double sum = 0.0;
        for (int i = 0; i < longTaps; ++i)
        {
            const double t = (i - half + 0.5) * pi;
            h[i] = 0.5 * (1.0 + std::cos (t / half)) * std::sin (t) / t;
            sum += h[i];
        }
        for (int i = 0; i < longTaps; ++i)
            longKernel[i] = static_cast<float> (h[i] / sum);

        for (int p = 1; p < phases; ++p)
        {
            double v[16];
            double phaseSum = 0.0;
            for (int j = 0; j < 16; ++j)
            {
                const double t = (j - 8 + static_cast<double> (p) / phases) * pi;
                v[j] = (0.5 + 0.5 * std::cos (t / 9.0)) * std::sin (t) / t;
                phaseSum += v[j];
            }
            for (int j = 0; j < 16; ++j)
                phaseKernels[p][15 - j] = static_cast<float> (v[j] / phaseSum);
        }
    }

    float measure (float s)
    {
        peak = 0.0f;
        closeCall = false;
        if (longStage)
        {
            const int n = longTaps;
            const int w = longWrite;
            longDelay[w + n] = s;
            longDelay[w] = s;
            longWrite = (w + 1) % n;
            float y = 0.0f;
            for (int m = 0; m < n; ++m)
                y += longKernel[m] * longDelay[w + 1 + m];
            const float c = longDelay[w + n - n / 2];
            push (c);
            push (y);
        }
        else
        {
            push (s);
        }
        return peak;
    }

    void push (float v)
    {
        const int j = shortWrite;
        shortDelay[j + 16] = v;
        shortDelay[j] = v;
        shortWrite = (j + 1) % 16;
        examine (shortDelay[j + 8]);
        for (int p = 1; p < phases; ++p)
        {
            float x = 0.0f;
            for (int m = 0; m < 16; ++m)
                x += phaseKernels[p][m] * shortDelay[j + 1 + m];
            examine (x);
        }
    }

    void examine (float x)
    {
        // The SIMD points agree with these to about one part in a million.
        const float a1 = std::abs (prev1);
        const float margin = 1e-5f * a1;
        closeCall = closeCall || (a1 > 0.0f && (std::abs (a1 - std::abs (prev2)) <= margin ||
                                                std::abs (a1 - std::abs (x)) <= margin));
        if (std::abs (prev1) >= std::abs (prev2) && std::abs (prev1) >= std::abs (x))
        {
            const float d = prev2 - 2.0f * prev1 + x;
            if (d != 0.0f)
                peak = std::max (peak, std::abs (prev1 - (x - prev2) * (x - prev2) * 0.125f / d));
        }
        peak = std::max (peak, std::abs (x));
        prev2 = prev1;
        prev1 = x;
    }
};

using testsupport::SimdPathScope;

std::vector<float> sine (double fs, double hz, double amplitude, double phase, int length)
{
    std::vector<float> out (static_cast<std::size_t> (length));
    for (int n = 0; n < length; ++n)
        out[static_cast<std::size_t> (n)] =
            static_cast<float> (amplitude * std::sin (2.0 * pi * hz / fs * n + phase));
    return out;
}

std::vector<float> measureAll (TruePeakMeter& meter, const std::vector<float>& input)
{
    std::vector<float> out;
    out.reserve (input.size());
    for (float x : input)
        out.push_back (meter.measure (x));
    return out;
}

float maxFrom (const std::vector<float>& values, std::size_t start)
{
    return *std::max_element (values.begin() + static_cast<std::ptrdiff_t> (start), values.end());
}

// Noise, sines whose peaks fall between points, a gliding tone, and isolated
// impulses of both signs, all within full scale.
std::vector<float> mixedProgramme (double fs)
{
    const int length = static_cast<int> (fs);
    std::vector<float> signal;
    signals::Noise noise (12345);
    for (int n = 0; n < length; ++n)
        signal.push_back (static_cast<float> (noise.next()));
    for (double hz : { 997.0, 5511.0, 0.23 * fs, 0.41 * fs })
    {
        const auto tone = sine (fs, hz, 0.9, 0.3, length / 4);
        signal.insert (signal.end(), tone.begin(), tone.end());
    }
    double phase = 0.0;
    for (int n = 0; n < length / 2; ++n)
    {
        phase += 2.0 * pi * (20.0 + 0.45 * fs * n / (length / 2)) / fs;
        signal.push_back (static_cast<float> (0.7 * std::sin (phase)));
    }
    for (int k = 0; k < 40; ++k)
    {
        signal.push_back (k % 2 == 0 ? 1.0f : -1.0f);
        signal.insert (signal.end(), static_cast<std::size_t> (37 + 11 * k), 0.0f);
    }
    for (int n = 0; n < length / 2; ++n)
        signal.push_back (static_cast<float> (0.05 * noise.next()));
    return signal;
}

struct RateCase
{
    double sampleRate;
    bool longStage;
    int taps;
    int phases;
    int detectionDelay;
};

class TruePeakMeterRates : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (TruePeakMeterRates, ConfigurationAndDetectionDelayFollowTheSampleRate)
{
    const RateCase c = GetParam();
    TruePeakMeter meter;
    meter.prepare (c.sampleRate);
    EXPECT_EQ (meter.usesLongStage(), c.longStage);
    EXPECT_EQ (meter.longTapCount(), c.taps);
    EXPECT_EQ (meter.phaseCount(), c.phases);
    EXPECT_EQ (meter.detectionDelay(), c.detectionDelay);
}

TEST_P (TruePeakMeterRates, KernelsAreSymmetricAndPassDcAtUnity)
{
    const RateCase c = GetParam();
    TruePeakMeter meter;
    meter.prepare (c.sampleRate);

    const int taps = meter.longTapCount();
    const float* h = meter.longKernelTaps();
    double sum = 0.0;
    for (int i = 0; i < taps; ++i)
    {
        ASSERT_EQ (h[i], h[taps - 1 - i]) << "long kernel tap " << i << " vs " << taps - 1 - i;
        sum += h[i];
    }
    EXPECT_NEAR (sum, 1.0, 1e-6) << "long kernel sum";

    for (int p = 1; p < meter.phaseCount(); ++p)
    {
        double phaseSum = 0.0;
        for (int m = 0; m < TruePeakMeter::shortTaps; ++m)
            phaseSum += meter.phaseKernelTaps (p)[m];
        EXPECT_NEAR (phaseSum, 1.0, 1e-6) << "phase " << p << " kernel sum";
    }
}

TEST_P (TruePeakMeterRates, SilenceMeasuresExactlyZero)
{
    TruePeakMeter meter;
    meter.prepare (GetParam().sampleRate);
    const auto readings = measureAll (meter, std::vector<float> (2000, 0.0f));
    EXPECT_EQ (maxFrom (readings, 0), 0.0f);
}

// The points examined in call k start detectionDelay() + 1 frames back, so a
// unit impulse at frame 0 reads its full height at call detectionDelay() + 1 and
// nowhere earlier or later reads more.
TEST_P (TruePeakMeterRates, ImpulseReadsUnityAtThePredictedCall)
{
    TruePeakMeter meter;
    meter.prepare (GetParam().sampleRate);
    std::vector<float> input (400, 0.0f);
    input[0] = 1.0f;
    const auto readings = measureAll (meter, input);

    const auto peakAt = std::max_element (readings.begin(), readings.end()) - readings.begin();
    EXPECT_EQ (peakAt, meter.detectionDelay() + 1);
    EXPECT_NEAR (readings[static_cast<std::size_t> (peakAt)], 1.0f, 0.005f) << "at call " << peakAt;
}

// Samples of a quarter-rate sine with a 45 degree offset all sit at +-0.707;
// the reconstruction must find the crests in between.
TEST_P (TruePeakMeterRates, QuarterRateSineAt45DegreesReadsFullScale)
{
    const double fs = GetParam().sampleRate;
    TruePeakMeter meter;
    meter.prepare (fs);
    const auto input = sine (fs, fs / 4.0, 1.0, pi / 4.0, 4000);
    const float measured = maxFrom (measureAll (meter, input), 1000);
    EXPECT_NEAR (measured, 1.0f, 0.01f) << "sample peak is " << std::abs (input[1000]);
}

INSTANTIATE_TEST_SUITE_P (
    SampleRates, TruePeakMeterRates,
    ::testing::Values (RateCase{ 44100.0, true, 256, 4, 131 }, RateCase{ 48000.0, true, 256, 4, 131 },
                       RateCase{ 88200.0, true, 64, 4, 35 }, RateCase{ 96000.0, true, 64, 4, 35 },
                       RateCase{ 176400.0, false, 64, 2, 7 }, RateCase{ 192000.0, false, 64, 2, 7 }),
    [] (const auto& info) { return std::to_string (static_cast<int> (info.param.sampleRate)); });

TEST (TruePeakMeter, UnpreparedMeterHasThe48kConfigurationAndZeroKernels)
{
    TruePeakMeter meter;
    EXPECT_TRUE (meter.usesLongStage());
    EXPECT_EQ (meter.longTapCount(), 256);
    EXPECT_EQ (meter.phaseCount(), 4);
    EXPECT_EQ (meter.detectionDelay(), 131);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (meter.longKernelTaps()[i], 0.0f) << "tap " << i;
}

// Sines whose period is a whole number of samples put every crest at the same
// place between the examined points (spaced 1/8 sample). A crest 1/16 sample
// from the nearest point is where the parabola has the most to add: without it
// a 16 kHz sine would read 0.86 % low.
TEST (TruePeakMeter, SineCrestsBetweenPointsReadTheAmplitudeAt48k)
{
    const double fs = 48000.0;
    const double amplitude = 0.8;
    for (int period : { 3, 5, 7, 12, 48 })
    {
        for (double crestOffset : { 0.0, 1.0 / 16.0, 0.37 })
        {
            TruePeakMeter meter;
            meter.prepare (fs);
            const double phase = pi / 2.0 - 2.0 * pi * crestOffset / period;
            const auto readings = measureAll (meter, sine (fs, fs / period, amplitude, phase, 4800));
            const double ratio = maxFrom (readings, 1000) / amplitude;
            EXPECT_NEAR (ratio, 1.0, 0.002)
                << fs / period << " Hz, crest " << crestOffset << " sample after a frame";
        }
    }
}

class TruePeakMeterPaths : public ::testing::TestWithParam<simd::Path>
{
};

// On dense signals the dot products round differently from the sequential sum,
// so readings agree within rounding. Where a point and its neighbour are equal
// within that rounding, whether the first counts as a local maximum can flip
// and its parabola is then fitted once more or once less; such calls are
// skipped, and they must stay rare.
TEST_P (TruePeakMeterPaths, DenseSignalsReadAsTheSequentialDefinitionWithinRounding)
{
    const simd::Path path = GetParam();
    if (!simd::isAvailable (path))
        GTEST_SKIP() << simd::pathName (path) << " is not available on this machine";
    SimdPathScope scope (path);

    for (double fs : { 0.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        TruePeakMeter meter;
        ReferenceMeter reference;
        if (fs > 0.0)
        {
            meter.prepare (fs);
            reference.prepare (fs);
        }
        const auto input = mixedProgramme (fs > 0.0 ? fs : 48000.0);

        float worst = 0.0f;
        std::size_t worstAt = 0;
        std::size_t skipped = 0;
        for (std::size_t n = 0; n < input.size(); ++n)
        {
            const float expected = reference.measure (input[n]);
            const float measured = meter.measure (input[n]);
            if (reference.closeCall)
            {
                ++skipped;
                continue;
            }
            if (std::abs (measured - expected) > worst)
            {
                worst = std::abs (measured - expected);
                worstAt = n;
            }
        }
        const std::string where =
            std::string (simd::pathName (path)) + " at " + std::to_string (fs) + " Hz (0 = unprepared)";
        EXPECT_LE (worst, 1e-5f) << where << ": call " << worstAt << " of " << input.size();
        EXPECT_LT (skipped, input.size() / 1000) << where;
    }
}

// An isolated impulse walks through every tap of both kernels, and while it is
// near the ends of the long window the readings are tiny: compared relatively,
// a tap that the paired dot product drops or misplaces shows at once.
TEST_P (TruePeakMeterPaths, IsolatedImpulsesReadAsTheSequentialDefinitionAtEveryTap)
{
    const simd::Path path = GetParam();
    if (!simd::isAvailable (path))
        GTEST_SKIP() << simd::pathName (path) << " is not available on this machine";
    SimdPathScope scope (path);

    for (double fs : { 48000.0, 96000.0, 192000.0 })
    {
        TruePeakMeter meter;
        ReferenceMeter reference;
        meter.prepare (fs);
        reference.prepare (fs);

        signals::Noise noise (99);
        std::vector<float> input;
        for (int k = 0; k < 60; ++k)
        {
            input.push_back (static_cast<float> (noise.next()));
            input.insert (input.end(), 300, 0.0f);
        }
        float worst = 0.0f;
        std::size_t worstAt = 0;
        for (std::size_t n = 0; n < input.size(); ++n)
        {
            const float expected = reference.measure (input[n]);
            const float measured = meter.measure (input[n]);
            if (reference.closeCall)
                continue;
            const float relative = expected > 0.0f ? std::abs (measured - expected) / expected
                                                   : (measured == 0.0f ? 0.0f : 1.0f);
            if (relative > worst)
            {
                worst = relative;
                worstAt = n;
            }
        }
        EXPECT_LE (worst, 2e-5f) << simd::pathName (path) << " at " << fs << " Hz: relative error at call "
                                 << worstAt;
    }
}

// The limiter meters whole blocks; its output must not depend on whether it
// does so through measureBlock or sample by sample. Blocks of odd sizes, blocks
// longer than one internal pass, single calls in between and readings written
// over the input all have to read as the single calls do, to the bit, and a
// stray NaN or infinity has to pass through both alike.
TEST_P (TruePeakMeterPaths, BlocksReadBitForBitAsSingleCalls)
{
    const simd::Path path = GetParam();
    if (!simd::isAvailable (path))
        GTEST_SKIP() << simd::pathName (path) << " is not available on this machine";
    SimdPathScope scope (path);

    // Block lengths in turn; 0 stands for one single measure call.
    const int splits[] = { 17, 0, 256, 1, 300, 0, 0, 5, 513, 64, 2, 1000, 0, 7, 255 };
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (bool inPlace : { false, true })
        {
            TruePeakMeter single;
            TruePeakMeter blocked;
            single.prepare (fs);
            blocked.prepare (fs);
            auto input = mixedProgramme (fs);
            for (float bad :
                 { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
            {
                input.push_back (bad);
                const auto tone = sine (fs, 1000.0, 0.5, 0.0, 600);
                input.insert (input.end(), tone.begin(), tone.end());
            }
            const auto expected = measureAll (single, input);

            std::vector<float> measured (input.size());
            std::size_t n = 0;
            for (std::size_t k = 0; n < input.size(); ++k)
            {
                const int split = splits[k % std::size (splits)];
                if (split == 0)
                {
                    measured[n] = blocked.measure (input[n]);
                    ++n;
                    continue;
                }
                const int length = static_cast<int> (
                    std::min<std::size_t> (static_cast<std::size_t> (split), input.size() - n));
                if (inPlace)
                {
                    std::copy_n (input.begin() + static_cast<std::ptrdiff_t> (n), length,
                                 measured.begin() + static_cast<std::ptrdiff_t> (n));
                    blocked.measureBlock (measured.data() + n, measured.data() + n, length);
                }
                else
                {
                    blocked.measureBlock (input.data() + n, measured.data() + n, length);
                }
                n += static_cast<std::size_t> (length);
            }

            const auto mismatch = std::mismatch (expected.begin(), expected.end(), measured.begin(),
                                                 [] (float a, float b)
                                                 { return a == b || (std::isnan (a) && std::isnan (b)); });
            const auto at = mismatch.first - expected.begin();
            EXPECT_EQ (mismatch.first, expected.end())
                << simd::pathName (path) << " at " << fs << " Hz" << (inPlace ? ", in place" : "")
                << ": call " << at << " reads " << measured[static_cast<std::size_t> (at)]
                << ", single calls read " << expected[static_cast<std::size_t> (at)];
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Paths, TruePeakMeterPaths,
                          ::testing::Values (simd::Path::sse2, simd::Path::avx2, simd::Path::avx512),
                          [] (const auto& info) { return std::string (simd::pathName (info.param)); });

} // namespace
} // namespace tolvo
