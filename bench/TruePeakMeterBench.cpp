#include "dsp/Simd.h"
#include "dsp/TruePeakMeter.h"
#include "tools/DrumLoop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;

// One second of noise at 48 kHz; each iteration meters all of it, so the
// "realtime" counter reads directly as multiples of realtime for one channel.
const std::vector<float>& noiseSecond()
{
    static const std::vector<float> samples = []
    {
        tolvo::signals::Noise noise (2024);
        std::vector<float> out (static_cast<std::size_t> (benchRate));
        for (auto& s : out)
            s = static_cast<float> (0.8 * noise.next());
        return out;
    }();
    return samples;
}

tolvo::TruePeakMeter preparedMeter (tolvo::simd::Path path)
{
    const tolvo::simd::Path saved = tolvo::simd::activePath();
    tolvo::simd::setActivePath (path);
    tolvo::TruePeakMeter meter;
    meter.prepare (benchRate);
    tolvo::simd::setActivePath (saved);
    return meter;
}

void reportRate (benchmark::State& state, const tolvo::TruePeakMeter& meter, std::size_t perIteration)
{
    const auto samples = static_cast<double> (state.iterations()) * static_cast<double> (perIteration);
    state.SetItemsProcessed (static_cast<std::int64_t> (samples));
    state.counters["realtime"] = benchmark::Counter (samples / benchRate, benchmark::Counter::kIsRate);
    state.SetLabel (tolvo::simd::pathName (meter.path()));
}

// One measure call per sample, as the output meters use it.
void BM_TruePeakMeter (benchmark::State& state, tolvo::simd::Path path)
{
    const auto& input = noiseSecond();
    auto meter = preparedMeter (path);

    float runningPeak = 0.0f;
    for (auto _ : state)
    {
        for (float s : input)
            runningPeak = std::max (runningPeak, meter.measure (s));
        benchmark::DoNotOptimize (runningPeak);
    }
    reportRate (state, meter, input.size());
}

// measureBlock over blocks of 256 samples, the limiter's largest block. The
// readings are only kept, not scanned: the limiter reads them in its own loop.
void BM_TruePeakMeterBlock (benchmark::State& state, tolvo::simd::Path path)
{
    constexpr int blockLength = 256;
    const auto& input = noiseSecond();
    auto meter = preparedMeter (path);
    std::vector<float> peaks (blockLength);

    for (auto _ : state)
    {
        for (std::size_t start = 0; start < input.size(); start += blockLength)
        {
            const int length = static_cast<int> (std::min<std::size_t> (blockLength, input.size() - start));
            meter.measureBlock (input.data() + start, peaks.data(), length);
            benchmark::DoNotOptimize (peaks.data());
            benchmark::ClobberMemory();
        }
    }
    reportRate (state, meter, input.size());
}

// Only the paths this processor can run are registered.
const bool registered = []
{
    for (auto path : { tolvo::simd::Path::sse2, tolvo::simd::Path::avx2, tolvo::simd::Path::avx512 })
    {
        if (!tolvo::simd::isAvailable (path))
            continue;
        const std::string name = tolvo::simd::pathName (path);
        benchmark::RegisterBenchmark (("BM_TruePeakMeter/" + name).c_str(), BM_TruePeakMeter, path);
        benchmark::RegisterBenchmark (("BM_TruePeakMeterBlock/" + name).c_str(), BM_TruePeakMeterBlock, path);
    }
    return true;
}();

} // namespace
