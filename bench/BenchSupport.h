#pragma once

#include "dsp/Simd.h"
#include "dsp/TransientEngine.h"
#include "tools/DrumLoop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tolvo::bench
{

constexpr double referenceRate = 48000.0;

// Narrows the instruction path for one benchmark; skips it where the machine
// lacks the path. Returns false when skipped.
inline bool choosePath (benchmark::State& state, simd::Path path)
{
    if (!simd::isAvailable (path))
    {
        state.SkipWithError ("instruction path not available on this machine");
        return false;
    }
    simd::setActivePath (path);
    state.SetLabel (simd::pathName (path));
    return true;
}

// Frames per second and the realtime factor at 48 kHz.
inline void reportFrames (benchmark::State& state, std::int64_t framesPerIteration)
{
    const auto frames = static_cast<double> (state.iterations() * framesPerIteration);
    state.SetItemsProcessed (state.iterations() * framesPerIteration);
    state.counters["realtime"] = benchmark::Counter (frames / referenceRate, benchmark::Counter::kIsRate);
    simd::setActivePath (simd::bestAvailablePath());
}

// One pass of the loop through the engine in host-sized blocks, the way the
// audio callback drives it: fresh settings at every block, processing in place.
inline void processLoop (TransientEngine& engine, const signals::StereoSignal& loop,
                         std::vector<double>& left, std::vector<double>& right,
                         const EngineSettings& settings, std::size_t blockSize)
{
    for (std::size_t start = 0; start < loop.frames(); start += blockSize)
    {
        engine.setSettings (settings);
        const std::size_t n = std::min (loop.frames() - start, blockSize);
        std::copy_n (loop.left.data() + start, n, left.data() + start);
        std::copy_n (loop.right.data() + start, n, right.data() + start);
        benchmark::DoNotOptimize (
            engine.processBlock (left.data() + start, right.data() + start, static_cast<int> (n)));
    }
    benchmark::DoNotOptimize (left.data());
    benchmark::DoNotOptimize (right.data());
    benchmark::ClobberMemory();
}

} // namespace tolvo::bench
