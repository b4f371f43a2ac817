#pragma once

#include <cstddef>
#include <string>

namespace tolvo::realtime
{

// What the calling thread did between arm() and disarm() that an audio
// callback must never do. The binary that links RealtimeCounter.cpp replaces
// the global operator new and delete, the C allocation functions and the
// pthread mutex and rwlock entry points; only calls made on an armed thread
// are counted, so the framework's own threads and the test's setup between
// blocks never show up.
struct Violations
{
    long allocations = 0;
    long frees = 0;
    long locks = 0;

    // The first offending call, so a failure can say what and where.
    const char* firstCall = nullptr;
    std::size_t firstSize = 0;
    const void* firstCaller = nullptr;

    // The first allocation or free, which locks taken before it would
    // otherwise hide.
    const char* firstMemoryCall = nullptr;
    std::size_t firstMemorySize = 0;
    const void* firstMemoryCaller = nullptr;

    bool any() const noexcept { return allocations + frees + locks > 0; }
};

// Clears the counts and starts counting on the calling thread.
void arm() noexcept;

// Stops counting on the calling thread and returns what was counted.
Violations disarm() noexcept;

// "1 allocation, 1 free, 2 locks; first: pthread_mutex_lock called from
// libfoo.so+0x1a00; first allocation or free: operator new (8 bytes) called
// from libfoo.so+0x1a2b". Call only while disarmed: it allocates.
std::string describe (const Violations& violations);

} // namespace tolvo::realtime
