// The realtime tests can only pass honestly if the counter really sees what an
// audio callback might do: an allocation through any route, a free, a lock.
// If the interposition were lost (a link order, a toolchain change) these fail
// instead of the callback tests passing silently.

#include "RealtimeCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace realtime = tolvo::realtime;

namespace
{
// Results pass through here so the compiler cannot drop a paired allocation
// and release.
void* volatile sink = nullptr;

// One route to check and the exact counts its action must produce. The action runs whole while the
// thread is armed, so destructors of its local objects count too.
struct Probe
{
    const char* what;
    std::function<void()> action;
    long allocations, frees, locks;
};

// The action is passed by reference and was built before arm(), so a heap block its std::function
// may hold is not counted. Its locals are gone before disarm(), so their frees are.
realtime::Violations countOnThisThread (const std::function<void()>& action)
{
    realtime::arm();
    action();
    return realtime::disarm();
}
} // namespace

TEST (RealtimeCounter, SeesEveryAllocationFreeAndLockRoute)
{
    // Built before the first probe arms the thread, and used by this thread alone. A lock row
    // expects 1 although its guard also unlocks: releasing a lock is not counted.
    std::mutex mutex;
    std::shared_mutex sharedMutex;
    juce::CriticalSection criticalSection;
    static const char text[] = "counted";

    // The order of the first two rows matters: "delete" frees the int that "new int" left in sink,
    // so a row between them that writes sink would hand delete the wrong pointer.
    const Probe probes[] = {
        { "new int", [] { sink = new int (1); }, 1, 0, 0 },
        { "delete", [] { delete static_cast<int*> (sink); }, 0, 1, 0 },
        { "new[] and delete[]",
          []
          {
              sink = new char[100];
              delete[] static_cast<char*> (sink);
          },
          1, 1, 0 },
        { "over-aligned new",
          []
          {
              // An alignment of 64 is above what plain operator new guarantees on common
              // platforms, so this pair goes through the overloads that take std::align_val_t.
              struct alignas (64) Wide
              {
                  float lanes[16];
              };
              auto* wide = new Wide;
              sink = wide;
              delete wide;
          },
          1, 1, 0 },
        { "std::vector growth",
          []
          {
              // Sized at construction, the vector allocates once for all 1000 values and frees
              // them at the closing brace, still armed.
              std::vector<double> values (1000);
              sink = values.data();
          },
          1, 1, 0 },
        { "std::string beyond its small buffer",
          []
          {
              std::string s (64, 'x');
              sink = s.data();
          },
          1, 1, 0 },
        { "malloc and free",
          []
          {
              sink = std::malloc (16);
              std::free (sink);
          },
          1, 1, 0 },
        { "calloc",
          []
          {
              sink = std::calloc (4, 4);
              std::free (sink);
          },
          1, 1, 0 },
        { "realloc",
          []
          {
              // A null pointer makes realloc act as malloc: one allocation, and nothing freed
              // until the next line.
              sink = std::realloc (nullptr, 32);
              std::free (sink);
          },
          1, 1, 0 },
        { "posix_memalign",
          []
          {
              void* p = nullptr;
              if (::posix_memalign (&p, 64, 128) == 0)
                  sink = p;
              std::free (sink);
          },
          1, 1, 0 },
        { "aligned_alloc",
          []
          {
              sink = std::aligned_alloc (64, 128);
              std::free (sink);
          },
          1, 1, 0 },
        { "strdup inside libc",
          []
          {
              sink = ::strdup (text);
              std::free (sink);
          },
          1, 1, 0 },
        { "juce::String",
          []
          {
              const juce::String copy (text);
              sink = const_cast<char*> (copy.toRawUTF8());
          },
          1, 1, 0 },
        { "std::mutex", [&] { const std::scoped_lock lock (mutex); }, 0, 0, 1 },
        { "std::shared_mutex, shared", [&] { const std::shared_lock lock (sharedMutex); }, 0, 0, 1 },
        { "std::shared_mutex, exclusive", [&] { const std::unique_lock lock (sharedMutex); }, 0, 0, 1 },
        { "juce::CriticalSection", [&] { const juce::ScopedLock lock (criticalSection); }, 0, 0, 1 },
        { "juce::CriticalSection try", [&] { const juce::ScopedTryLock lock (criticalSection); }, 0, 0, 1 },
    };

    for (const auto& probe : probes)
    {
        const auto counted = countOnThisThread (probe.action);
        // Equality catches a route counted twice as well as one missed: a new counted again in a
        // malloc beneath it would give 2. describe() allocates, which is fine here because the
        // thread is disarmed again.
        EXPECT_EQ (counted.allocations, probe.allocations)
            << probe.what << ": " << realtime::describe (counted);
        EXPECT_EQ (counted.frees, probe.frees) << probe.what << ": " << realtime::describe (counted);
        EXPECT_EQ (counted.locks, probe.locks) << probe.what << ": " << realtime::describe (counted);
    }
}
