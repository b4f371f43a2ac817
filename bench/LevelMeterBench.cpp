// The report's meter in tolvo-render: sample peak, true peak and integrated
// loudness of stereo 48 kHz audio fed in the renderer's 512-frame blocks. Each
// iteration meters the 8-second drum loop (or 8 s of another signal) from a
// fresh meter to its result, as a short file would be; "realtime" is seconds
// of stereo audio metered per second, "cost" its inverse, the time per second
// of audio. The true peak's cost depends on the signal: a steady full-scale tone
// has a crest near the file's peak in every cycle, a drum loop only at its
// loudest hits.

#include "tools/DrumLoop.h"
#include "tools/render/LevelMeter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr double benchSeconds = 8.0;
constexpr int blockSize = 512;

struct Stereo
{
    std::vector<float> left, right;
};

enum class Signal
{
    demoDrums, // the demo loop, peaking at -6 dBFS
    loudDrums, // the same loop at +3 dBFS sample peak
    tone,      // a 997 Hz sine at -1 dBFS
    noise      // uniform noise at -6 dBFS
};

Stereo makeSignal (Signal signal)
{
    Stereo out;
    const auto frames = static_cast<std::size_t> (benchRate * benchSeconds);
    if (signal == Signal::demoDrums || signal == Signal::loudDrums)
    {
        const auto loop = tolvo::signals::makeDrumLoop (benchRate, benchSeconds);
        double peak = 0.0;
        for (std::size_t i = 0; i < loop.frames(); ++i)
            peak = std::max ({ peak, std::abs (loop.left[i]), std::abs (loop.right[i]) });
        const double target = signal == Signal::demoDrums ? 0.5011872336272722 : 1.4125375446227544;
        for (std::size_t i = 0; i < loop.frames(); ++i)
        {
            out.left.push_back (static_cast<float> (loop.left[i] * target / peak));
            out.right.push_back (static_cast<float> (loop.right[i] * target / peak));
        }
        return out;
    }
    tolvo::signals::Noise noise (7);
    for (std::size_t i = 0; i < frames; ++i)
    {
        // The tone fades in over 10 ms: a sine switched on at full level
        // overshoots once, far above its crests, which would hide them.
        const double phase = 2.0 * std::numbers::pi * 997.0 * static_cast<double> (i) / benchRate;
        const double fade = std::min (1.0, static_cast<double> (i) / (0.01 * benchRate));
        const double left = signal == Signal::tone ? 0.891 * fade * std::sin (phase) : 0.5 * noise.next();
        const double right = signal == Signal::tone ? 0.891 * fade * std::cos (phase) : 0.5 * noise.next();
        out.left.push_back (static_cast<float> (left));
        out.right.push_back (static_cast<float> (right));
    }
    return out;
}

void BM_LevelMeter (benchmark::State& state, Signal signal)
{
    const auto audio = makeSignal (signal);
    const int frames = static_cast<int> (audio.left.size());
    tolvo::render::LevelMeter meter;

    for (auto _ : state)
    {
        meter.prepare (benchRate, 2, blockSize, true);
        for (int start = 0; start < frames; start += blockSize)
        {
            const std::array<const float*, 2> block{ audio.left.data() + start, audio.right.data() + start };
            meter.add (block.data(), std::min (blockSize, frames - start));
        }
        benchmark::DoNotOptimize (meter.finish());
    }
    const auto seconds = static_cast<double> (state.iterations()) * benchSeconds;
    state.SetItemsProcessed (state.iterations() * frames);
    state.counters["realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
    // The inverse: seconds of CPU per second of audio.
    state.counters["cost"] =
        benchmark::Counter (seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE (BM_LevelMeter, demoDrums, Signal::demoDrums)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_LevelMeter, loudDrums, Signal::loudDrums)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_LevelMeter, tone, Signal::tone)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_LevelMeter, noise, Signal::noise)->Unit (benchmark::kMillisecond);

} // namespace
