// The report's true peak is a measurement: sines whose peak falls between
// their samples read their amplitude, loud drums read as a slow reconstruction
// straight from the definition does, and the edges of the file, the channels,
// non-finite samples and the block size change nothing they should not.

#include "tools/render/OfflineTruePeakMeter.h"
#include "dsp/Simd.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/support/SimdPathScope.h"
#include "tools/render/Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace tolvo;
using namespace tolvo::render;
using namespace tolvo::rendertest;

namespace
{
using Channels = std::vector<std::vector<float>>;

constexpr double pi = std::numbers::pi;

double toDecibels (double linear)
{
    return 20.0 * std::log10 (linear);
}

double samplePeak (const Channels& channels)
{
    double peak = 0.0;
    for (const auto& channel : channels)
        for (float x : channel)
            peak = std::max (peak, static_cast<double> (std::abs (x)));
    return peak;
}

// The meter's reading of whole channels fed in blocks of blockSize.
double meterReading (const Channels& channels, int blockSize = 512)
{
    OfflineTruePeakMeter meter;
    meter.prepare (static_cast<int> (channels.size()), blockSize);
    const int length = static_cast<int> (channels.front().size());
    for (int start = 0; start < length; start += blockSize)
    {
        const std::array<const float*, 2> block{ channels.front().data() + start,
                                                 channels.back().data() + start };
        meter.add (block.data(), std::min (blockSize, length - start));
    }
    return meter.finish();
}

using testsupport::SimdPathScope;

std::vector<simd::Path> availablePaths()
{
    std::vector<simd::Path> paths{ simd::Path::sse2 };
    for (const auto path : { simd::Path::avx2, simd::Path::avx512 })
        if (simd::isAvailable (path))
            paths.push_back (path);
    return paths;
}

// The loudest sample at least `margin` frames from either end.
int loudestFrame (const std::vector<float>& x, int margin)
{
    const auto from = x.begin() + margin, to = x.end() - margin;
    return static_cast<int> (
        std::max_element (from, to, [] (float a, float b) { return std::abs (a) < std::abs (b); }) -
        x.begin());
}

// A raised-cosine ramp over `fade` samples at both ends, so that what is
// measured is the signal and not the ringing of a sudden start.
void fadeEnds (std::vector<float>& x, int fade)
{
    const int length = static_cast<int> (x.size());
    for (int i = 0; i < length; ++i)
    {
        const double place = std::min ({ 1.0, (i + 0.5) / fade, (length - i - 0.5) / fade });
        x[static_cast<size_t> (i)] *= static_cast<float> (0.5 - 0.5 * std::cos (pi * place));
    }
}

std::vector<float> fadedSine (int length, double cyclesPerSample, double phase, double amplitude)
{
    std::vector<float> x (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        x[static_cast<size_t> (i)] =
            static_cast<float> (amplitude * std::sin (2.0 * pi * cyclesPerSample * i + phase));
    fadeEnds (x, 2048);
    return x;
}

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term > 1.0e-18 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// The reconstruction straight from its definition, in double precision: every
// sample weighted by a 4096-tap Kaiser-windowed sinc (beta 10) at its distance
// from the point. First on a grid of 16 points per sample, with the kernel's
// values at sixteenths of a sample tabulated once; then, around the four
// largest local maxima of the grid, at 1/256-sample steps with the kernel
// evaluated anew for each tap. Slow, for excerpts of a few thousand samples:
// points more than 64 samples outside the excerpt are not looked at, so the
// excerpt must fade in and out.
double referencePeak (const std::vector<float>& x)
{
    constexpr int halfWidth = 2048;
    constexpr int grid = 16;
    constexpr int outside = 64;
    constexpr double beta = 10.0;
    const double windowScale = 1.0 / besselI0 (beta);
    const auto kernelAt = [windowScale] (double tau)
    {
        const double r = tau / halfWidth;
        if (std::abs (r) >= 1.0)
            return 0.0;
        const double window = besselI0 (beta * std::sqrt (1.0 - r * r)) * windowScale;
        return tau == 0.0 ? window : window * std::sin (pi * tau) / (pi * tau);
    };
    const int length = static_cast<int> (x.size());

    // table[p][k]: the kernel at k - halfWidth + p / 16, the weight of sample
    // n + halfWidth - k for the point n + p / 16.
    std::vector<std::vector<double>> table (grid, std::vector<double> (2 * halfWidth));
    for (int p = 0; p < grid; ++p)
        for (int k = 0; k < 2 * halfWidth; ++k)
            table[static_cast<size_t> (p)][static_cast<size_t> (k)] =
                kernelAt (k - halfWidth + static_cast<double> (p) / grid);
    std::vector<double> values;
    for (int n = -outside; n < length + outside; ++n)
        for (int p = 0; p < grid; ++p)
        {
            const auto& row = table[static_cast<size_t> (p)];
            double sum = 0.0;
            for (int m = std::max (0, n - halfWidth + 1); m <= std::min (length - 1, n + halfWidth); ++m)
                sum += row[static_cast<size_t> (n + halfWidth - m)] * x[static_cast<size_t> (m)];
            values.push_back (std::abs (sum));
        }

    std::vector<std::pair<double, int>> maxima;
    for (int i = 1; i + 1 < static_cast<int> (values.size()); ++i)
        if (values[static_cast<size_t> (i)] >= values[static_cast<size_t> (i - 1)] &&
            values[static_cast<size_t> (i)] >= values[static_cast<size_t> (i + 1)])
            maxima.emplace_back (values[static_cast<size_t> (i)], i);
    std::sort (maxima.rbegin(), maxima.rend());
    double peak = *std::max_element (values.begin(), values.end());
    for (size_t i = 0; i < std::min<size_t> (4, maxima.size()); ++i)
    {
        const double centre = static_cast<double> (maxima[i].second) / grid - outside;
        for (int step = -16; step <= 16; ++step)
        {
            const double t = centre + step / 256.0;
            double sum = 0.0;
            const auto whole = static_cast<int> (std::floor (t));
            for (int m = std::max (0, whole - halfWidth + 1); m <= std::min (length - 1, whole + halfWidth);
                 ++m)
                sum += kernelAt (t - m) * x[static_cast<size_t> (m)];
            peak = std::max (peak, std::abs (sum));
        }
    }
    return peak;
}

// The synthetic kit at +3 dBFS sample peak, as a loud drum file would be.
Channels loudDrums (double seconds)
{
    const auto loop = signals::makeDrumLoop (48000.0, seconds);
    double peak = 0.0;
    for (size_t i = 0; i < loop.frames(); ++i)
        peak = std::max ({ peak, std::abs (loop.left[i]), std::abs (loop.right[i]) });
    const double gain = std::pow (10.0, 3.0 / 20.0) / peak;
    Channels out (2);
    for (size_t i = 0; i < loop.frames(); ++i)
    {
        out[0].push_back (static_cast<float> (loop.left[i] * gain));
        out[1].push_back (static_cast<float> (loop.right[i] * gain));
    }
    return out;
}

juce::AudioBuffer<float> toBuffer (const Channels& channels)
{
    juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()),
                                     static_cast<int> (channels.front().size()));
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        std::copy (channels[static_cast<size_t> (c)].begin(), channels[static_cast<size_t> (c)].end(),
                   buffer.getWritePointer (c));
    return buffer;
}

Channels toChannels (const juce::AudioBuffer<float>& buffer)
{
    Channels out (static_cast<size_t> (buffer.getNumChannels()));
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        out[static_cast<size_t> (c)].assign (buffer.getReadPointer (c),
                                             buffer.getReadPointer (c) + buffer.getNumSamples());
    return out;
}

// Excerpts of `length` frames around the loudest samples, at least `length`
// apart, faded in and out.
std::vector<std::pair<int, Channels>> loudestExcerpts (const Channels& channels, int count, int length)
{
    const int frames = static_cast<int> (channels.front().size());
    std::vector<std::pair<float, int>> loudest;
    for (int i = 0; i < frames; ++i)
        loudest.emplace_back (std::max (std::abs (channels[0][static_cast<size_t> (i)]),
                                        std::abs (channels[1][static_cast<size_t> (i)])),
                              i);
    std::sort (loudest.rbegin(), loudest.rend());
    std::vector<std::pair<int, Channels>> excerpts;
    for (const auto& [level, frame] : loudest)
    {
        const int start = std::clamp (frame - length / 2, 0, frames - length);
        if (std::any_of (excerpts.begin(), excerpts.end(),
                         [start, length] (const auto& e) { return std::abs (e.first - start) < length; }))
            continue;
        Channels excerpt (2);
        for (int c = 0; c < 2; ++c)
        {
            excerpt[static_cast<size_t> (c)].assign (channels[static_cast<size_t> (c)].begin() + start,
                                                     channels[static_cast<size_t> (c)].begin() + start +
                                                         length);
            fadeEnds (excerpt[static_cast<size_t> (c)], length / 8);
        }
        excerpts.emplace_back (start, std::move (excerpt));
        if (static_cast<int> (excerpts.size()) == count)
            break;
    }
    return excerpts;
}
} // namespace

TEST (OfflineTruePeakMeter, SinesReadTheirAmplitudeWhereTheirSamplesMissTheCrest)
{
    // Frequencies and phases whose samples fall short of the crest: at a
    // quarter of the rate and 45 degrees every sample is at 0.7071 of the
    // amplitude, 3.01 dB under the true peak.
    struct Case
    {
        double cyclesPerSample;
        double phase;
    };
    const Case cases[] = { { 1.0 / 16.0, pi / 16.0 }, { 0.25, pi / 4.0 }, { 1.0 / 3.0, 0.0 },
                           { 0.375, pi / 8.0 },       { 0.4, 0.4 * pi },  { 0.45, pi / 20.0 } };
    constexpr double amplitude = 0.5;
    for (const auto path : availablePaths())
    {
        const SimdPathScope scope (path);
        for (const auto& c : cases)
        {
            const Channels tone{ fadedSine (16384, c.cyclesPerSample, c.phase, amplitude) };
            const double missedDb = toDecibels (samplePeak (tone) / amplitude);
            const double readDb = toDecibels (meterReading (tone) / amplitude);
            const std::string where = std::string (simd::pathName (path)) + ", " +
                                      std::to_string (c.cyclesPerSample) + " of the rate, phase " +
                                      std::to_string (c.phase);
            EXPECT_LT (missedDb, -0.1) << where << ": the samples should miss the crest";
            EXPECT_NEAR (readDb, 0.0, 0.002) << where << ": samples " << missedDb << " dB";
        }
    }
}

TEST (OfflineTruePeakMeter, IsolatedPulsesReadTheirPeakWhereverItFallsBetweenSamples)
{
    // A pulse a sinc(b (t - t0))^2 is band-limited to b cycles per sample and
    // peaks at a exactly at t0; samples of it reconstruct it. A lone crest has
    // only its own points to be found by: between the finest points of the
    // grid (t0 15/32 past a sample) only the parabola finds it. A pulse whose
    // peak lies midway between the coarse points, just above a pulse whose
    // peak sits on a sample, must still be looked at closely, whichever
    // comes first. A burst of a fast carrier, a cos(2 pi f (t - t0)) under a
    // wide Gaussian, peaks at a at t0 with crests so sharp that in the
    // interval before a sample only that sample comes near the peak: the
    // points before the sample must be looked at too.
    struct Pulse
    {
        double amplitude;
        double position;
    };
    struct Case
    {
        const char* what;
        double bandwidth; // of the sinc squared; 0 for bursts
        std::vector<Pulse> pulses;
        double carrier = 0.0; // of the bursts, cycles per sample
    };
    const Case cases[] = {
        { "between the finest points", 0.45, { { 0.5, 6000.0 + 15.0 / 32.0 } } },
        { "halfway between samples, narrow band", 0.2, { { 0.5, 6000.5 } } },
        { "beside a louder-looking pulse before it", 0.45, { { 1.0, 4000.0 }, { 1.005, 8000.125 } } },
        { "beside a louder-looking pulse after it", 0.45, { { 1.005, 4000.125 }, { 1.0, 8000.0 } } },
        { "a burst just before a sample", 0.0, { { 0.5, 6000.0 - 1.0 / 32.0 } }, 0.37 },
    };
    constexpr double burstWidth = 20.0; // the Gaussian's standard deviation, samples
    for (const auto path : availablePaths())
    {
        const SimdPathScope scope (path);
        for (const auto& c : cases)
        {
            std::vector<float> x (12000);
            double expected = 0.0;
            for (const auto& pulse : c.pulses)
            {
                expected = std::max (expected, pulse.amplitude);
                for (size_t n = 0; n < x.size(); ++n)
                {
                    const double t = static_cast<double> (n) - pulse.position;
                    const double u = pi * c.bandwidth * t;
                    const double sinc = u == 0.0 ? 1.0 : std::sin (u) / u;
                    const double shape = c.carrier > 0.0
                                             ? std::cos (2.0 * pi * c.carrier * t) *
                                                   std::exp (-0.5 * t * t / (burstWidth * burstWidth))
                                             : sinc * sinc;
                    x[n] += static_cast<float> (pulse.amplitude * shape);
                }
            }
            EXPECT_NEAR (toDecibels (meterReading (Channels{ x }) / expected), 0.0, 0.002)
                << simd::pathName (path) << ", " << c.what << ": samples "
                << toDecibels (samplePeak (Channels{ x }) / expected) << " dB";
        }
    }
}

TEST (OfflineTruePeakMeter, APeakAtTheStartOrEndOfTheFileReadsAsInTheMiddle)
{
    // A hit cut off on its loudest samples at either end of the file: the
    // silence assumed around the file and the flush at the end give the same
    // reading as the same samples with real silence around them (but for the
    // single-precision rounding of the long filter, whose frames fall
    // elsewhere in the padded file).
    const auto drums = loudDrums (1.0);
    const int loudestAt = loudestFrame (drums[0], 1000);
    const std::vector<float> endsOnPeak (drums[0].begin() + loudestAt - 700,
                                         drums[0].begin() + loudestAt + 2);
    const std::vector<float> startsOnPeak (drums[0].begin() + loudestAt - 1,
                                           drums[0].begin() + loudestAt + 700);
    std::vector<float> silence (3000, 0.0f);

    auto padded = [&silence] (const std::vector<float>& x)
    {
        std::vector<float> out = silence;
        out.insert (out.end(), x.begin(), x.end());
        out.insert (out.end(), silence.begin(), silence.end());
        return Channels{ out };
    };
    for (const auto* x : { &endsOnPeak, &startsOnPeak })
    {
        const double alone = meterReading (Channels{ *x });
        EXPECT_NEAR (toDecibels (meterReading (padded (*x))), toDecibels (alone), 1.0e-5);
        EXPECT_GT (alone, samplePeak (Channels{ *x })) << "the cut edge rings above the samples";
    }
}

TEST (OfflineTruePeakMeter, TheLouderChannelGivesTheReadingWhicheverItIs)
{
    const auto drums = loudDrums (1.0);
    std::vector<float> quieter = drums[0];
    for (auto& x : quieter)
        x *= 0.5f;
    const double alone = meterReading (Channels{ drums[0] });
    EXPECT_EQ (meterReading (Channels{ drums[0], quieter }), alone);
    EXPECT_EQ (meterReading (Channels{ quieter, drums[0] }), alone);
}

TEST (OfflineTruePeakMeter, ASampleThatIsNotFiniteReadsAsTheFiniteSampleBeforeIt)
{
    // On the loudest samples, where any other stand-in would show.
    const auto drums = loudDrums (1.0);
    const auto loudest = static_cast<size_t> (loudestFrame (drums[0], 1000));
    auto damaged = drums[0];
    auto held = drums[0];
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (size_t i = 0; i < 3; ++i)
    {
        damaged[loudest + 2 * i] = bad[i];
        held[loudest + 2 * i] = held[loudest + 2 * i - 1];
    }
    damaged[0] = bad[0]; // before any finite sample: silence
    held[0] = 0.0f;
    EXPECT_EQ (meterReading (Channels{ damaged }), meterReading (Channels{ held }));
}

TEST (OfflineTruePeakMeter, TheReadingDoesNotDependOnTheBlockSize)
{
    const auto drums = loudDrums (0.5);
    const double whole = meterReading (drums, 48000);
    for (int blockSize : { 1, 17, 512 })
        EXPECT_EQ (meterReading (drums, blockSize), whole) << "blocks of " << blockSize;
}

TEST (OfflineTruePeakMeter, EveryInstructionPathGivesTheSameReading)
{
    // Loud drums, and a full-scale tone whose every crest is searched finely.
    std::vector<float> tone (48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] =
            static_cast<float> (0.891 * std::sin (2.0 * pi * 997.0 / 48000.0 * static_cast<double> (i)));
    fadeEnds (tone, 480);
    for (const auto& [what, signal] :
         { std::pair{ "drums", loudDrums (1.0) }, std::pair{ "tone", Channels{ tone } } })
    {
        double sse2 = 0.0;
        {
            const SimdPathScope scope (simd::Path::sse2);
            sse2 = meterReading (signal);
        }
        for (const auto path : availablePaths())
        {
            const SimdPathScope scope (path);
            EXPECT_EQ (meterReading (signal), sse2) << what << " on " << simd::pathName (path);
        }
    }
}

TEST (OfflineTruePeakMeter, LoudDrumsReadAsTheReconstructionFromItsDefinition)
{
    // The input, and the outputs at the default settings and with ATTACK
    // +100 %, SAFETY on in both: the limiter holds its own short detector at
    // 0 dBTP and leaves overs in content near Nyquist, where that detector
    // reads up to 0.16 dB low on these excerpts. Excerpts around the loudest
    // samples, compared with the slow reconstruction; both see the same faded
    // excerpt. Near Nyquist, reconstructions of 4096 taps and longer still
    // differ among themselves by a few thousandths of a decibel.
    const ScratchFolder folder;
    const auto input = loudDrums (8.0);
    writeAudio (folder.file ("loud.wav"), toBuffer (input), 48000.0, "wav", 32);
    const auto render = [&folder] (const char* name, std::vector<ParameterSetting> settings)
    {
        settings.push_back ({ ids::guard, "on" });
        const auto report = renderOne (folder.file ("loud.wav"), folder.file (name), settings);
        EXPECT_TRUE (report.ok) << report.error;
        return toChannels (readAudio (folder.file (name)).buffer);
    };
    const auto neutral = render ("neutral.wav", {});
    const auto attack = render ("attack.wav", { { ids::attack, "100" } });

    for (const auto& [name, signal] : { std::pair{ "input", &input }, std::pair{ "default output", &neutral },
                                        std::pair{ "ATTACK +100 % output", &attack } })
        for (const auto& [start, excerpt] : loudestExcerpts (*signal, 4, 1024))
        {
            const double reference = std::max (referencePeak (excerpt[0]), referencePeak (excerpt[1]));
            EXPECT_NEAR (toDecibels (meterReading (excerpt)), toDecibels (reference), 0.02)
                << name << " from frame " << start;
        }
}

TEST (OfflineTruePeakMeter, TheReportShowsItsReadingsOfTheInputAndTheOutput)
{
    // Through the renderer: a tone whose samples all miss the crest by 3 dB,
    // and loud drums whose output the limiter has just held.
    const ScratchFolder folder;
    const auto tone = fadedSine (48000, 0.25, pi / 4.0, 0.5);
    writeAudio (folder.file ("tone.wav"), toBuffer (Channels{ tone, tone }), 48000.0, "wav", 32);
    const auto toneReport = renderOne (folder.file ("tone.wav"), folder.file ("tone-out.wav"), {});
    ASSERT_TRUE (toneReport.ok) << toneReport.error;
    EXPECT_NEAR (toneReport.in.samplePeakDb, toDecibels (0.5) - 3.01, 0.01);
    EXPECT_NEAR (toneReport.in.truePeakDb, toDecibels (0.5), 0.002);

    const auto drums = loudDrums (2.0);
    writeAudio (folder.file ("loud.wav"), toBuffer (drums), 48000.0, "wav", 32);
    const auto report = renderOne (folder.file ("loud.wav"), folder.file ("out.wav"), {});
    ASSERT_TRUE (report.ok) << report.error;
    const auto output = toChannels (readAudio (folder.file ("out.wav")).buffer);
    EXPECT_DOUBLE_EQ (report.in.truePeakDb, toDecibels (meterReading (drums)));
    EXPECT_DOUBLE_EQ (report.out.truePeakDb, toDecibels (meterReading (output)));
}
