// The safety limiter is what stands between a shaping setting that has gone
// wild and the listener's speakers. Here it gets the signals that are hardest
// for a look-ahead true-peak limiter, driven far above full scale: noise,
// squares, lone impulses, tones next to Nyquist, drum hits. Whatever comes in,
// no output sample may leave above 1.0. The true peak of the output is measured
// independently with libebur128 and reported; it is a figure to watch, not a
// bar, since any estimator reads the peaks between samples a little
// differently.

#include "dsp/EngineSettings.h"
#include "dsp/TransientEngine.h"
#include "tools/DrumLoop.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace tolvo;

namespace
{
constexpr double seconds = 0.4;
constexpr int blockSize = 512;

// Both channels hold the same number of frames; the test reads them with one index.
struct TestSignal
{
    std::vector<double> left, right;
};

// One test signal with a peak sample magnitude of 1.0 before the drive.
struct SignalKind
{
    const char* name;
    std::function<TestSignal (double sampleRate, std::size_t frames)> make;
};

// The phase counts from the onset, so a phase other than 0 starts with a jump out of silence.
// Frames before the onset keep the zeros the vectors were made with. The right channel is the left
// one inverted.
TestSignal tone (double sampleRate, std::size_t frames, double frequency, double phase, double onsetSeconds)
{
    TestSignal s{ std::vector<double> (frames), std::vector<double> (frames) };
    const auto onset = static_cast<std::size_t> (onsetSeconds * sampleRate);
    for (std::size_t i = onset; i < frames; ++i)
    {
        const double value = std::sin (
            2.0 * std::numbers::pi * frequency * static_cast<double> (i - onset) / sampleRate + phase);
        s.left[i] = value;
        s.right[i] = -value;
    }
    return s;
}

// The first half of each cycle is +1: at 60 Hz and 44.1 kHz a cycle is 735 samples, of which 368
// are high. The right channel has half the level, so the two channels ask for different amounts of
// limiting.
TestSignal square (double sampleRate, std::size_t frames, double frequency)
{
    TestSignal s{ std::vector<double> (frames), std::vector<double> (frames) };
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double cycles = frequency * static_cast<double> (i) / sampleRate;
        const double value = cycles - std::floor (cycles) < 0.5 ? 1.0 : -1.0;
        s.left[i] = value;
        s.right[i] = 0.5 * value;
    }
    return s;
}

// Lone samples and pairs of opposite sign (the largest peak between two
// samples), on one channel or both, after silence each time.
TestSignal impulses (double sampleRate, std::size_t frames)
{
    TestSignal s{ std::vector<double> (frames), std::vector<double> (frames) };
    // At 48 kHz this is 1440 frames, so the 19200 frames of a run hold 13 impulses and each of the
    // four kinds comes at least three times.
    const auto spacing = static_cast<std::size_t> (0.03 * sampleRate);
    int kind = 0;
    // The bound leaves room for the last kind, which writes two frames past its start.
    for (std::size_t i = spacing; i + 2 < frames; i += spacing, ++kind)
    {
        switch (kind % 4)
        {
            case 0:
                s.left[i] = 1.0;
                break;
            case 1:
                s.right[i] = -1.0;
                break;
            case 2:
                s.left[i] = s.right[i] = 1.0;
                s.left[i + 1] = s.right[i + 1] = -1.0;
                break;
            default:
                // The right channel's impulse comes right after the left channel's pair, so the
                // peaks of the two channels do not fall together.
                s.left[i] = -1.0;
                s.left[i + 1] = 1.0;
                s.right[i + 2] = 1.0;
                break;
        }
    }
    return s;
}

// Each channel has its own generator with its own fixed seed, so the channels differ.
TestSignal noise (std::size_t frames)
{
    TestSignal s{ std::vector<double> (frames), std::vector<double> (frames) };
    signals::Noise left (0x1eff), right (0x7a11);
    for (std::size_t i = 0; i < frames; ++i)
    {
        s.left[i] = left.next();
        s.right[i] = right.next();
    }
    return s;
}

TestSignal drumHits (double sampleRate, std::size_t frames)
{
    // Asks for 10 ms more than needed, so that rounding the length to whole frames cannot leave
    // the loop shorter than the range copied below.
    const auto loop = signals::makeDrumLoop (sampleRate, static_cast<double> (frames) / sampleRate + 0.01);
    TestSignal s{ std::vector<double> (loop.left.begin(), loop.left.begin() + static_cast<long> (frames)),
                  std::vector<double> (loop.right.begin(), loop.right.begin() + static_cast<long> (frames)) };
    // One peak is taken over both channels, so scaling to 1.0 keeps the balance between left and
    // right.
    double peak = 0.0;
    for (std::size_t i = 0; i < frames; ++i)
        peak = std::max ({ peak, std::fabs (s.left[i]), std::fabs (s.right[i]) });
    for (std::size_t i = 0; i < frames; ++i)
    {
        s.left[i] /= peak;
        s.right[i] /= peak;
    }
    return s;
}

const std::vector<SignalKind>& signalKinds()
{
    // The tones aim at peaks that lie between samples. At fs/4 with a phase of 45 degrees the
    // samples after the onset sit at plus or minus 0.707 while the wave reaches 1.0, 3 dB higher.
    // At 0.499 fs the sign alternates under an envelope that swells once in 500 samples.
    static const std::vector<SignalKind> kinds{
        { "white noise", [] (double, std::size_t n) { return noise (n); } },
        { "square 60 Hz", [] (double fs, std::size_t n) { return square (fs, n, 60.0); } },
        { "square 3.1 kHz", [] (double fs, std::size_t n) { return square (fs, n, 3100.0); } },
        { "impulses", impulses },
        { "sine at 0.45 fs", [] (double fs, std::size_t n) { return tone (fs, n, 0.45 * fs, 0.3, 0.0); } },
        { "sine at 0.499 fs", [] (double fs, std::size_t n) { return tone (fs, n, 0.499 * fs, 1.1, 0.0); } },
        { "sine at fs/4, 45 degrees, abrupt onset",
          [] (double fs, std::size_t n) { return tone (fs, n, 0.25 * fs, std::numbers::pi / 4.0, 0.1); } },
        { "drum hits", drumHits },
    };
    return kinds;
}

struct Shaping
{
    const char* name;
    EngineSettings settings;
};

// The third setting starts as a copy of the second, so it keeps the full sustain and the +24 dB
// output and differs only in the attack's sign and in delta.
std::vector<Shaping> shapings()
{
    EngineSettings plain;
    plain.levelMatchOn = false;

    EngineSettings wild;
    wild.attackAmount = 1.0;
    wild.sustainAmount = 1.0;
    wild.outputDb = 24.0;
    wild.attackTimeMs = 1.0;
    wild.shapeIndex = shapeSharp;

    EngineSettings delta = wild;
    delta.attackAmount = -1.0;
    delta.deltaOn = true;

    return { { "no shaping", plain },
             { "attack and sustain +100 %, output +24 dB", wild },
             { "delta of attack -100 %", delta } };
}

// Owns one libebur128 state for two channels. The deleter is a lambda because ebur128_destroy
// takes the address of the pointer, which it sets to null.
struct TruePeakMeasurement
{
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state;

    explicit TruePeakMeasurement (double sampleRate)
        : state (ebur128_init (2, static_cast<unsigned long> (sampleRate), EBUR128_MODE_TRUE_PEAK),
                 [] (ebur128_state* s) { ebur128_destroy (&s); })
    {
    }

    // Takes left and right alternating, 2 * frames values in all; the length counts frames, not
    // samples.
    void add (const double* interleaved, std::size_t frames)
    {
        ebur128_add_frames_double (state.get(), interleaved, frames);
    }

    // The highest true peak of either channel over everything added so far, as a linear amplitude:
    // 1.0 is 0 dBTP.
    double peak()
    {
        double left = 0.0, right = 0.0;
        ebur128_true_peak (state.get(), 0, &left);
        ebur128_true_peak (state.get(), 1, &right);
        return std::max (left, right);
    }
};

struct Worst
{
    double truePeak = 0.0;
    std::string where;
};

// Gives for example "44100 Hz, impulses at +20 dBFS, no shaping". A longer text would be cut to
// fit the buffer.
std::string describe (double sampleRate, const SignalKind& kind, double driveDb, const Shaping& shaping)
{
    char text[256];
    std::snprintf (text, sizeof text, "%g Hz, %s at %+g dBFS, %s", sampleRate, kind.name, driveDb,
                   shaping.name);
    return text;
}
} // namespace

// Runs 3 rates, 8 signals, 4 drives and 3 shapings, 288 combinations, each through a fresh engine
// in blocks as a host would send them. The bar on samples applies to each run; the depth of
// limiting and the worst true peak are collected over all of them.
TEST (LimiterTorture, NoSampleEverLeavesAboveFullScaleWhateverIsDrivenIntoIt)
{
    Worst worst;
    double deepestReductionDb = 0.0;

    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto frames = static_cast<std::size_t> (seconds * sampleRate);
        for (const auto& kind : signalKinds())
        {
            // Made once for each rate and kind and only read afterwards, so the drive does not
            // build up from one run to the next.
            const auto signal = kind.make (sampleRate, frames);
            for (const double driveDb : { 0.0, 10.0, 20.0, 30.0 })
            {
                // Decibels to a factor: 20 dB is 10, 30 dB about 31.6.
                const double drive = std::pow (10.0, driveDb / 20.0);
                for (const auto& shaping : shapings())
                {
                    const auto where = describe (sampleRate, kind, driveDb, shaping);
                    // A new engine for each run keeps the gain and delay lines of one case out of
                    // the next.
                    TransientEngine engine;
                    engine.prepare (sampleRate);
                    engine.setSettings (shaping.settings);
                    TruePeakMeasurement measurement (sampleRate);

                    std::vector<double> left (blockSize), right (blockSize), interleaved (2 * blockSize);
                    double samplePeak = 0.0;
                    std::size_t worstFrame = 0;
                    for (std::size_t start = 0; start < frames; start += blockSize)
                    {
                        // The last block is usually short: 17640 frames at 44.1 kHz are 34 full
                        // blocks and one of 232 frames.
                        const int n = static_cast<int> (std::min<std::size_t> (blockSize, frames - start));
                        for (int i = 0; i < n; ++i)
                        {
                            left[static_cast<std::size_t> (i)] =
                                drive * signal.left[start + static_cast<std::size_t> (i)];
                            right[static_cast<std::size_t> (i)] =
                                drive * signal.right[start + static_cast<std::size_t> (i)];
                        }
                        engine.setSettings (shaping.settings);
                        // Works in place: left and right hold the input before the call and the
                        // output after it.
                        const auto extremes = engine.processBlock (left.data(), right.data(), n);
                        // Reduction is negative in dB, so the minimum is the deepest.
                        deepestReductionDb = std::min (deepestReductionDb, extremes.limiterMin);
                        for (int i = 0; i < n; ++i)
                        {
                            const auto k = static_cast<std::size_t> (i);
                            const double magnitude = std::max (std::fabs (left[k]), std::fabs (right[k]));
                            // The strict comparison keeps the first frame that reached the peak,
                            // which is the one the failure message names.
                            if (magnitude > samplePeak)
                            {
                                samplePeak = magnitude;
                                worstFrame = start + k;
                            }
                            interleaved[2 * k] = left[k];
                            interleaved[2 * k + 1] = right[k];
                        }
                        measurement.add (interleaved.data(), static_cast<std::size_t> (n));
                    }

                    // Exactly 1.0 passes. A failure ends the whole test here, since later runs
                    // would only bury the first case that broke.
                    ASSERT_LE (samplePeak, 1.0)
                        << where << ": sample peak " << samplePeak << " (" << 20.0 * std::log10 (samplePeak)
                        << " dBFS) at frame " << worstFrame;
                    const double truePeak = measurement.peak();
                    if (truePeak > worst.truePeak)
                        worst = { truePeak, where };
                }
            }
        }
    }

    // Loud enough to have made the limiter work hard, or the run proves little.
    EXPECT_LT (deepestReductionDb, -40.0);

    // The worst true peak may lie above 0 dBTP without failing the test: 1.05 would print as about
    // 0.424.
    const double worstDb = 20.0 * std::log10 (worst.truePeak);
    std::printf ("[ FIGURE   ] worst output true peak (libebur128): %.3f dBTP (%.5f), %s\n", worstDb,
                 worst.truePeak, worst.where.c_str());
    // Puts the figure and its case into GoogleTest's report file as well, where they can be
    // compared between runs.
    RecordProperty ("worstTruePeakDbtp", std::to_string (worstDb));
    RecordProperty ("worstTruePeakCase", worst.where);
}
