/*
 * Checks the filter section and the band stage built for the processing range, mostly by measuring
 * or comparing their output. The section tests cover the corner limits and the identity by which
 * low and high bands add up to an allpass. The ProcessingRange tests then look at its two outputs:
 * ref, which must stay flat, and wet, in which the range carries the gain. gainDbAt() drives a
 * process with a sine and reads the level once it has settled, so a stage has to be fresh for each
 * measurement. The last test holds processBlock() to the bits of tick().
 */
#include "dsp/ProcessingRange.h"
#include "dsp/SvfSection.h"
#include "tests/dsp/EngineTestSupport.h"
#include "tests/support/SimdPathScope.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tolvo;
using namespace tolvo::testing;

namespace
{
constexpr double fs = 48000.0;

// Steady-state gain of a mono process at one frequency, in dB: one second to
// settle, one second measured (whole cycles for integer frequencies).
template <typename Process>
double gainDbAt (double frequency, Process&& process)
{
    // 96000 frames, of which the second 48000 are measured. The input has amplitude 1, so the
    // measured amplitude is the gain itself, and correlating with both sine and cosine makes the
    // phase shift of the filters irrelevant.
    const auto frames = static_cast<std::size_t> (2 * fs);
    std::vector<double> out (frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = process (std::sin (2.0 * std::numbers::pi * frequency * static_cast<double> (i) / fs));
    return toDb (toneAmplitude (out, frames / 2, frames / 2, frequency, fs));
}

EngineSettings rangeSettings (double lowHz, double highHz)
{
    EngineSettings settings;
    settings.rangeLowHz = lowHz;
    settings.rangeHighHz = highHz;
    return settings;
}
} // namespace

TEST (SvfSection, CornerIsLimitedToFiveHertzAndJustBelowNyquist)
{
    struct Case
    {
        double requested, expected;
    };
    // The corner is held between 5 Hz and 0.49 x 48000 = 23520 Hz. The upper limit matters because
    // the tangent grows without bound as the corner nears 24000 Hz, where its argument reaches pi
    // / 2; a negative request lands on the lower limit.
    for (const auto [requested, expected] : { Case{ 1.0, 5.0 }, Case{ 5.0, 5.0 }, Case{ 1000.0, 1000.0 },
                                              Case{ 30000.0, 0.49 * fs }, Case{ -50.0, 5.0 } })
    {
        SvfSection section;
        section.design (requested, fs);
        EXPECT_DOUBLE_EQ (section.g, std::tan (expected * std::numbers::pi / fs))
            << "requested " << requested;
        EXPECT_DOUBLE_EQ (section.a, 1.0 / ((section.g + section.k) * section.g + 1.0));
    }
}

TEST (SvfSection, FourthOrderLowPlusHighEqualsSecondOrderAllpass)
{
    // Two low-pass sections plus two high-pass sections at one corner are the
    // allpass x - 2 k bp of a single section: the identity both crossovers
    // rely on to recombine without colouring.
    SvfSection lp1, lp2, hp1, hp2, allpass;
    for (auto* section : { &lp1, &lp2, &hp1, &hp2, &allpass })
        section->design (700.0, fs);

    signals::Noise noise;
    double worst = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        const double x = noise.next();
        // The second section of a pair takes the output of the first, and every section ticks once
        // per sample. An extra tick would advance its state and break the identity.
        const double low = lp2.tick (lp1.tick (x).lp).lp;
        const double high = hp2.tick (hp1.tick (x).hp).hp;
        const double expected = x - 2.0 * allpass.k * allpass.tick (x).bp;
        worst = std::max (worst, std::fabs (low + high - expected));
    }
    // Leaves room for rounding only: the two sides take different arithmetic routes to the same
    // value.
    EXPECT_LT (worst, 1e-12);
}

TEST (ProcessingRange, ReferenceIsFlatForAnyEdges)
{
    struct Case
    {
        double lowHz, highHz;
    };
    const Case cases[] = {
        { 20.0, 20000.0 }, // both edges OFF
        { 200.0, 2000.0 }, // an ordinary range
        { 3000.0, 500.0 }, // RANGE LOW above RANGE HIGH
        { 21.0, 19949.0 }, // just inside both OFF positions
        { 5000.0, 100.0 }, // both at the far ends, crossed
    };
    for (const auto& range : cases)
    {
        for (const double frequency : { 25.0, 150.0, 1000.0, 4000.0, 15000.0 })
        {
            // A new stage for every frequency, so nothing of the previous tone rings on into the
            // measurement.
            ProcessingRange stage;
            stage.configure (rangeSettings (range.lowHz, range.highHz), fs);
            // Reads ref on the left channel. The allpass may turn the phase of the tone, so the
            // level is compared and not the samples.
            const double gain =
                gainDbAt (frequency, [&] (double x) { return stage.tick (splat (x), 1.0, 1.0).ref[0]; });
            EXPECT_NEAR (gain, 0.0, 1e-6)
                << "range " << range.lowHz << " .. " << range.highHz << " Hz at " << frequency << " Hz";
        }
    }
}

TEST (ProcessingRange, GainActsInsideTheRangeOnly)
{
    // Range 100 Hz .. 10 kHz with g = 2 (+6.02 dB) and MIX 50 %: the band gain
    // is 1 + (2 - 1) x 0.5 = 1.5 (+3.52 dB) well inside, 0 dB far outside.
    struct Case
    {
        double frequency, expectedDb, tolerance;
    };
    // 10 Hz lies a decade below the lower edge, but 22 kHz is just over an octave above the upper
    // one. A little more of the gain reaches it, hence the wider tolerance.
    const Case cases[] = {
        { 1000.0, 20.0 * std::log10 (1.5), 0.01 },
        { 10.0, 0.0, 0.01 },
        { 22000.0, 0.0, 0.05 },
    };
    for (const auto& c : cases)
    {
        ProcessingRange stage;
        stage.configure (rangeSettings (100.0, 10000.0), fs);
        // Reads wet on the right channel; splat() feeds the same sample to both.
        const double gain =
            gainDbAt (c.frequency, [&] (double x) { return stage.tick (splat (x), 2.0, 0.5).wet[1]; });
        EXPECT_NEAR (gain, c.expectedDb, c.tolerance) << "at " << c.frequency << " Hz";
    }
}

TEST (ProcessingRange, UnityGainOrZeroMixLeavesWetEqualToReference)
{
    ProcessingRange unity, dry;
    unity.configure (rangeSettings (100.0, 5000.0), fs);
    dry.configure (rangeSettings (100.0, 5000.0), fs);
    signals::Noise noise;
    for (int i = 0; i < 5000; ++i)
    {
        const Stereo x = makeStereo (noise.next(), noise.next());
        // Two ways to a band gain of exactly 1: 1 + (1 - 1) x 0.8 and 1 + (3 - 1) x 0. The wet
        // output must then match ref to the last bit, not just closely.
        const auto a = unity.tick (x, 1.0, 0.8);
        const auto b = dry.tick (x, 3.0, 0.0);
        ASSERT_EQ (a.wet[0], a.ref[0]);
        ASSERT_EQ (a.wet[1], a.ref[1]);
        ASSERT_EQ (b.wet[0], b.ref[0]);
        ASSERT_EQ (b.wet[1], b.ref[1]);
    }
}

TEST (ProcessingRange, OffPositionsMoveTheEdgesOutOfTheAudioBand)
{
    struct Case
    {
        double lowHz, highHz, sampleRate, expectedLow, expectedHigh;
    };
    // The OFF positions have some width: 20.5 Hz still counts as OFF and 21 Hz does not, 19950 Hz
    // does and 19949 Hz does not. The high edge then follows the sample rate, 22560 Hz at 48 kHz
    // and 45120 Hz at 96 kHz, while the low edge goes to 10 Hz at both.
    const Case cases[] = {
        { 20.0, 20000.0, 48000.0, 10.0, 0.47 * 48000.0 },
        { 20.5, 19950.0, 96000.0, 10.0, 0.47 * 96000.0 },
        { 21.0, 19949.0, 44100.0, 21.0, 19949.0 },
    };
    for (const auto& c : cases)
    {
        ProcessingRange stage;
        stage.configure (rangeSettings (c.lowHz, c.highHz), c.sampleRate);
        EXPECT_EQ (stage.lowEdgeHz(), c.expectedLow) << "RANGE LOW " << c.lowHz;
        EXPECT_EQ (stage.highEdgeHz(), c.expectedHigh) << "RANGE HIGH " << c.highHz;
    }
}

TEST (ProcessingRange, BlocksOnEveryInstructionPathComputeTheFrameByFrameBits)
{
    // The blocks run pairs of sections side by side, in 256-bit registers on
    // the AVX paths; a lane taken from the wrong section or a step rounded
    // differently shows here, in the last bit, where the golden figures would
    // let it pass.
    for (const auto path : { simd::Path::sse2, simd::Path::avx2, simd::Path::avx512 })
    {
        if (!simd::isAvailable (path))
            continue;
        // Lives until the end of this pass of the loop, so prepare(), configure() and the
        // processing all run with the path forced.
        testsupport::SimdPathScope scope (path);
        for (const auto& [lowHz, highHz] :
             { std::pair{ 20.0, 20000.0 }, std::pair{ 150.0, 3000.0 }, std::pair{ 5000.0, 400.0 } })
        {
            ProcessingRange single, blocked;
            blocked.prepare();
            for (auto* stage : { &single, &blocked })
                stage->configure (rangeSettings (lowHz, highHz), fs);

            signals::Noise noise;
            std::vector<Stereo> input (3000), wet (input.size()), ref (input.size());
            std::vector<double> gains (input.size());
            for (std::size_t i = 0; i < input.size(); ++i)
            {
                // The channels get different samples and the gain changes from frame to frame, so
                // a swapped lane or a gain taken from a neighbouring frame changes the output.
                input[i] = makeStereo (noise.next(), 0.5 * noise.next());
                gains[i] = 1.0 + 3.0 * std::fabs (noise.next());
            }
            // The lengths begin 1, 3, 9, 27, 81, 243, 215. Since 257 is prime and does not divide
            // 3, the remainder cannot become 0, so the loop keeps advancing.
            for (std::size_t start = 0, n = 1; start < input.size(); start += n, n = n * 3 % 257)
            {
                n = std::min (n, input.size() - start);
                blocked.processBlock (input.data() + start, gains.data() + start, 0.7, wet.data() + start,
                                      ref.data() + start, static_cast<int> (n));
            }
            for (std::size_t i = 0; i < input.size(); ++i)
            {
                // The single stage has its own filter state, so it can run after all the blocks
                // are done, as long as it sees the frames in the same order.
                const auto expected = single.tick (input[i], gains[i], 0.7);
                for (int c : { 0, 1 })
                {
                    ASSERT_EQ (wet[i][c], expected.wet[c])
                        << simd::pathName (path) << ", range " << lowHz << " .. " << highHz << " Hz, frame "
                        << i << ", channel " << c;
                    ASSERT_EQ (ref[i][c], expected.ref[c])
                        << simd::pathName (path) << ", range " << lowHz << " .. " << highHz << " Hz, frame "
                        << i << ", channel " << c;
                }
            }
        }
    }
}
