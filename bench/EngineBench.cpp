/*
 * Times whole passes of a drum loop through the engine, with default and with shaping settings.
 * Each benchmark's argument is an instruction path cast to an integer, which runEngine selects
 * before it builds anything. The closing reportFrames call sets the best available path again for
 * whatever runs next.
 */
#include "bench/BenchSupport.h"
#include "dsp/TransientEngine.h"
#include "tools/DrumLoop.h"

#include <algorithm>

namespace
{
using namespace tolvo;

constexpr std::size_t blockSize = 512;

EngineSettings shapingSettings()
{
    EngineSettings settings;
    settings.attackAmount = 0.5;
    settings.sustainAmount = -0.3;
    settings.levelMatchOn = true;
    settings.guardOn = true;
    return settings;
}

// Stereo 48 kHz drum loop through the whole engine, one host block at a time,
// the way the plug-in's audio callback drives it.
void runEngine (benchmark::State& state, const EngineSettings& settings, simd::Path path)
{
    if (!bench::choosePath (state, path))
        return;
    const auto loop = signals::makeDrumLoop (bench::referenceRate, 2.0);
    // These copies only size the buffers: processLoop refills them from the loop block by block,
    // so one pass's in-place output never feeds the next.
    std::vector<double> left = loop.left, right = loop.right;

    TransientEngine engine;
    engine.prepare (bench::referenceRate);
    engine.setSettings (settings);

    // Preparation stays outside the timing, and the engine's state carries over between passes.
    // Two seconds are 96000 frames: 187 full blocks and one of 256.
    for (auto _ : state)
        bench::processLoop (engine, loop, left, right, settings, blockSize);
    bench::reportFrames (state, static_cast<std::int64_t> (loop.frames()));
}

void BM_EngineDefault (benchmark::State& state)
{
    runEngine (state, EngineSettings{}, static_cast<simd::Path> (state.range (0)));
}

void BM_EngineShaping (benchmark::State& state)
{
    runEngine (state, shapingSettings(), static_cast<simd::Path> (state.range (0)));
}
} // namespace

BENCHMARK (BM_EngineDefault)
    ->ArgName ("path")
    ->Arg (static_cast<int> (tolvo::simd::Path::sse2))
    ->Arg (static_cast<int> (tolvo::simd::Path::avx2))
    ->Arg (static_cast<int> (tolvo::simd::Path::avx512))
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EngineShaping)
    ->ArgName ("path")
    ->Arg (static_cast<int> (tolvo::simd::Path::sse2))
    ->Arg (static_cast<int> (tolvo::simd::Path::avx2))
    ->Arg (static_cast<int> (tolvo::simd::Path::avx512))
    ->Unit (benchmark::kMillisecond);
