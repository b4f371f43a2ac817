#pragma once

#include "dsp/Simd.h"

#include <benchmark/benchmark.h>

#include <cstdint>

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

} // namespace tolvo::bench
