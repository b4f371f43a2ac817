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

void BM_TruePeakMeter (benchmark::State& state, tolvo::simd::Path path)
{
    const auto& input = noiseSecond();
    const tolvo::simd::Path saved = tolvo::simd::activePath();
    tolvo::simd::setActivePath (path);
    tolvo::TruePeakMeter meter;
    meter.prepare (benchRate);
    tolvo::simd::setActivePath (saved);

    float runningPeak = 0.0f;
    for (auto _ : state)
    {
        for (float s : input)
            runningPeak = std::max (runningPeak, meter.measure (s));
        benchmark::DoNotOptimize (runningPeak);
    }
    const auto samples = static_cast<double> (state.iterations()) * static_cast<double> (input.size());
    state.SetItemsProcessed (static_cast<std::int64_t> (samples));
    state.counters["realtime"] = benchmark::Counter (samples / benchRate, benchmark::Counter::kIsRate);
    state.SetLabel (tolvo::simd::pathName (meter.path()));
}

// Only the paths this processor can run are registered.
const bool registered = []
{
    for (auto path : { tolvo::simd::Path::sse2, tolvo::simd::Path::avx2 })
        if (tolvo::simd::isAvailable (path))
            benchmark::RegisterBenchmark (
                (std::string ("BM_TruePeakMeter/") + tolvo::simd::pathName (path)).c_str(), BM_TruePeakMeter,
                path);
    return true;
}();

} // namespace
