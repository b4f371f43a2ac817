// What the embedded view costs REAPER's interface thread. REAPER asks for
// optional paints on a timer: with nothing changed, such a paint is the
// signature text, the cache key and its hash, and nothing is drawn; the count
// of heap allocations it makes is reported with it. A mandatory paint renders
// the view and copies it into the host's bitmap: a 300 x 100 view at 150 %
// (450 x 150 pixels) and a 400 x 200 view at 100 %.

#include "fam/ReaperVista.h"
#include "processor/TolvoAudioProcessor.h"
#include "tests/support/HostBitmap.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> allocations{ 0 };
}

// Counts every allocation of this program; the count is read only around
// the optional paint. The compiler cannot see that the replaced new and
// delete below pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new (std::size_t size)
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete (void* memory) noexcept
{
    std::free (memory);
}

void operator delete (void* memory, std::size_t) noexcept
{
    std::free (memory);
}

namespace
{
using namespace reaper;

using Bitmap = tolvo::testsupport::HostBitmap;

Steinberg::TPtrInt paint (fam::ReaperVista& view, Bitmap& bitmap, bool optional)
{
    REAPER_FXEMBED_DrawInfo info{};
    info.width = bitmap.width;
    info.height = bitmap.height;
    info.flags = optional ? REAPER_FXEMBED_DRAWINFO_FLAG_PAINT_OPTIONAL : 0;
    return view.embedMessage (REAPER_FXEMBED_WM_PAINT, reinterpret_cast<Steinberg::TPtrInt> (&bitmap),
                              reinterpret_cast<Steinberg::TPtrInt> (&info));
}

void BM_EmbedOptionalPaintUnchanged (benchmark::State& state)
{
    tolvo::TolvoAudioProcessor processor;
    auto& view = dynamic_cast<fam::ReaperVista&> (*processor.getVST3ClientExtensions());
    Bitmap bitmap (450, 150, 450, false, 384);
    paint (view, bitmap, false);

    long drawn = 0;
    const auto before = allocations.load();
    for (auto _ : state)
        drawn += paint (view, bitmap, true);
    const auto made = allocations.load() - before;

    if (drawn != 0)
        state.SkipWithError ("an optional paint with nothing changed drew");
    state.counters["allocations"] =
        benchmark::Counter (static_cast<double> (made), benchmark::Counter::kAvgIterations);
}

void BM_EmbedPaint (benchmark::State& state)
{
    tolvo::TolvoAudioProcessor processor;
    auto& view = dynamic_cast<fam::ReaperVista&> (*processor.getVST3ClientExtensions());
    const auto width = static_cast<int> (state.range (0));
    Bitmap bitmap (width, static_cast<int> (state.range (1)), width, false,
                   static_cast<int> (state.range (2)));

    for (auto _ : state)
        benchmark::DoNotOptimize (paint (view, bitmap, false));
}

BENCHMARK (BM_EmbedOptionalPaintUnchanged)->Unit (benchmark::kMicrosecond);
// Bitmap width and height in pixels, advisory scaling (384 = 150 %).
BENCHMARK (BM_EmbedPaint)
    ->ArgNames ({ "width", "height", "advisory" })
    ->Args ({ 450, 150, 384 })
    ->Args ({ 400, 200, 0 })
    ->Unit (benchmark::kMillisecond);
} // namespace
