/*
 * Counts the heap and lock calls one thread makes between arm() and disarm(), by defining the C++
 * allocation operators, the C allocator and the pthread lock functions in the test executable
 * itself. Each hook notes its call through record(), then forwards to glibc, so the program
 * behaves as usual whether or not it is being counted. Counts live in a thread-local state, so
 * other threads neither disturb them nor appear in them. A caller arms, runs the code under test,
 * disarms, and only then passes the result to describe(), which allocates.
 */
#include "RealtimeCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <sstream>
#include <unistd.h>

// glibc's own allocator under its exported internal names. Defining malloc and
// friends in the executable interposes them for every library in the process
// (glibc 2.34 dropped the malloc hooks); forwarding here keeps one heap, so
// memory may be allocated on one side of the interposition and freed on the
// other.
extern "C"
{
    // The hooks must call these names: calling plain malloc here would enter the hook below again
    // and recurse without end.
    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* pointer, std::size_t size);
    void __libc_free (void* pointer);
    // Every aligned form below allocates through this one. Its blocks go back through __libc_free
    // like any other, so aligned deletes need no path of their own.
    void* __libc_memalign (std::size_t alignment, std::size_t size);
}

namespace tolvo::realtime
{
namespace
{
// Allocations and releases together are the memory calls; record() keeps locks apart from them
// when it notes the first memory call.
enum class Kind
{
    allocation,
    release,
    lock
};

struct ThreadState
{
    // False on every new thread, so a thread that has not called arm() pays for one test per hook
    // and records nothing.
    bool armed = false;
    Violations counts;
};

// Constant-initialised thread-local data of the executable itself: it lives in
// the static TLS block, so the allocator can look at it on every call without
// allocating.
constinit thread_local ThreadState threadState;

// Runs inside malloc and the lock functions, so it must not allocate or lock. It stores the name
// pointer without copying the text, so call has to outlive the report; the hooks pass string
// literals.
void record (Kind kind, const char* call, std::size_t size, const void* caller) noexcept
{
    auto& state = threadState;
    if (!state.armed)
        return;
    auto& counts = state.counts;
    switch (kind)
    {
        case Kind::allocation:
            ++counts.allocations;
            break;
        case Kind::release:
            ++counts.frees;
            break;
        case Kind::lock:
            ++counts.locks;
            break;
    }
    // Only the first call keeps its details; later ones just raise the totals.
    if (counts.firstCall == nullptr)
    {
        counts.firstCall = call;
        counts.firstSize = size;
        counts.firstCaller = caller;
    }
    // A lock may come first and hide the allocation behind it, so the first memory call is kept as
    // well. After a pthread_mutex_lock and then a malloc of 64 bytes, firstCall names the lock and
    // firstMemoryCall the malloc with its 64 bytes.
    if (kind != Kind::lock && counts.firstMemoryCall == nullptr)
    {
        counts.firstMemoryCall = call;
        counts.firstMemorySize = size;
        counts.firstMemoryCaller = caller;
    }
}

void* allocateOrThrow (std::size_t size, const char* call, const void* caller)
{
    record (Kind::allocation, call, size, caller);
    // Goes to glibc directly, not through the malloc hook, so one new counts as one allocation. A
    // size of 0 becomes 1 because operator new must return a non-null pointer even for an empty
    // request.
    if (void* pointer = __libc_malloc (size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment, const char* call,
                              const void* caller)
{
    record (Kind::allocation, call, size, caller);
    if (void* pointer = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

// Shared by free and every form of delete. The caller's address comes in as a parameter, since
// taking it here would yield a place inside the hook.
void release (void* pointer, const char* call, const void* caller) noexcept
{
    // Deleting a null pointer does nothing, so it is no fault.
    if (pointer == nullptr)
        return;
    record (Kind::release, call, 0, caller);
    __libc_free (pointer);
}

// The next definitions of the lock functions (glibc's), found once. dlsym
// takes glibc's internal loader lock, not the interposed pthread_mutex_lock,
// so resolving from inside a hook cannot recurse.
template <typename Function>
Function nextDefinition (std::atomic<Function>& slot, const char* name) noexcept
{
    // Two threads may both find the slot empty and both look the name up; they store the same
    // address, so the race changes nothing. Each slot must always be used with the same name.
    auto function = slot.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        // RTLD_NEXT starts searching after this object, so it skips the hook of the same name;
        // finding the hook instead would make it call itself.
        function = reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
        slot.store (function, std::memory_order_release);
    }
    return function;
}

using MutexFunction = int (*) (pthread_mutex_t*);
using TimedMutexFunction = int (*) (pthread_mutex_t*, const timespec*);
using RwlockFunction = int (*) (pthread_rwlock_t*);

// Constant-initialised to null, so a lock taken by another static initialiser before locksResolved
// runs finds an empty slot and resolves it on the spot.
std::atomic<MutexFunction> nextMutexLock{ nullptr };
std::atomic<MutexFunction> nextMutexTrylock{ nullptr };
std::atomic<TimedMutexFunction> nextMutexTimedlock{ nullptr };
std::atomic<RwlockFunction> nextRwlockRdlock{ nullptr };
std::atomic<RwlockFunction> nextRwlockWrlock{ nullptr };

// Resolved before main, ahead of any thread the tests start.
[[maybe_unused]] const bool locksResolved = []
{
    // Looking the names up early also keeps dlsym, and any memory it may need, out of an armed
    // section.
    nextDefinition (nextMutexLock, "pthread_mutex_lock");
    nextDefinition (nextMutexTrylock, "pthread_mutex_trylock");
    nextDefinition (nextMutexTimedlock, "pthread_mutex_timedlock");
    nextDefinition (nextRwlockRdlock, "pthread_rwlock_rdlock");
    nextDefinition (nextRwlockWrlock, "pthread_rwlock_wrlock");
    return true;
}();
} // namespace

// Affects the calling thread only. Sections do not nest: a second arm() discards what the first
// has counted.
void arm() noexcept
{
    threadState.counts = {};
    threadState.armed = true;
}

// Must run on the thread that called arm(). Counting stops before the copy is made, and the counts
// stay in place until the next arm().
Violations disarm() noexcept
{
    threadState.armed = false;
    return threadState.counts;
}

namespace
{
void describeCall (std::ostringstream& text, const char* call, std::size_t size, const void* caller)
{
    text << call;
    // Locks and releases are recorded with size 0, so they print without a byte count.
    if (size > 0)
        text << " (" << size << " bytes)";
    // If the address is missing or belongs to no loaded object, the text ends after the name and
    // size.
    Dl_info where{};
    if (caller != nullptr && ::dladdr (caller, &where) != 0)
    {
        const auto address = reinterpret_cast<std::uintptr_t> (caller);
        // Prefers the nearest symbol the dynamic linker knows: a caller at 0x5010 in a function
        // starting at 0x5000 prints as its name and +0x10. Without a symbol it gives the module
        // and the offset from its load address, which addr2line can resolve. The stream returns to
        // decimal because describe() may use it again; a later size of 64 would otherwise read 40.
        if (where.dli_sname != nullptr)
            text << " called from " << where.dli_sname << "+0x" << std::hex
                 << address - reinterpret_cast<std::uintptr_t> (where.dli_saddr) << std::dec;
        else
            text << " called from " << (where.dli_fname != nullptr ? where.dli_fname : "?") << "+0x"
                 << std::hex << address - reinterpret_cast<std::uintptr_t> (where.dli_fbase) << std::dec;
    }
}
} // namespace

std::string describe (const Violations& violations)
{
    std::ostringstream text;
    text << violations.allocations << (violations.allocations == 1 ? " allocation, " : " allocations, ")
         << violations.frees << (violations.frees == 1 ? " free, " : " frees, ") << violations.locks
         << (violations.locks == 1 ? " lock" : " locks");
    // record() sets firstCall on any counted call, so null means all three totals are zero.
    if (violations.firstCall == nullptr)
        return text.str();

    text << "; first: ";
    describeCall (text, violations.firstCall, violations.firstSize, violations.firstCaller);
    // Comparing pointers is enough here: when the first call was a memory call, record() filled
    // both sets from the same arguments. This keeps the same call from being printed twice.
    const bool firstWasMemory = violations.firstMemoryCall == violations.firstCall &&
                                violations.firstMemoryCaller == violations.firstCaller;
    if (violations.firstMemoryCall != nullptr && !firstWasMemory)
    {
        text << "; first allocation or free: ";
        describeCall (text, violations.firstMemoryCall, violations.firstMemorySize,
                      violations.firstMemoryCaller);
    }
    return text.str();
}

} // namespace tolvo::realtime

using tolvo::realtime::allocateAlignedOrThrow;
using tolvo::realtime::allocateOrThrow;
using tolvo::realtime::Kind;
using tolvo::realtime::record;
using tolvo::realtime::release;

// A macro rather than a function, so the address is taken in the hook's own frame and points to
// the code that called the hook.
#define TOLVO_CALLER __builtin_return_address (0)

// The replaceable global allocation functions, every form.
void* operator new (std::size_t size)
{
    return allocateOrThrow (size, "operator new", TOLVO_CALLER);
}

void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size, "operator new[]", TOLVO_CALLER);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment, "aligned operator new", TOLVO_CALLER);
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment, "aligned operator new[]", TOLVO_CALLER);
}

// The nothrow forms report failure by returning null, so they bypass allocateOrThrow and call
// glibc themselves.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    record (Kind::allocation, "nothrow operator new", size, TOLVO_CALLER);
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    record (Kind::allocation, "nothrow operator new[]", size, TOLVO_CALLER);
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    record (Kind::allocation, "nothrow aligned operator new", size, TOLVO_CALLER);
    return __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    record (Kind::allocation, "nothrow aligned operator new[]", size, TOLVO_CALLER);
    return __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size);
}

void operator delete (void* pointer) noexcept
{
    release (pointer, "operator delete", TOLVO_CALLER);
}

void operator delete[] (void* pointer) noexcept
{
    release (pointer, "operator delete[]", TOLVO_CALLER);
}

// The size passed by the compiler is not needed: glibc finds the block's size from the pointer.
void operator delete (void* pointer, std::size_t) noexcept
{
    release (pointer, "sized operator delete", TOLVO_CALLER);
}

void operator delete[] (void* pointer, std::size_t) noexcept
{
    release (pointer, "sized operator delete[]", TOLVO_CALLER);
}

void operator delete (void* pointer, std::align_val_t) noexcept
{
    release (pointer, "aligned operator delete", TOLVO_CALLER);
}

void operator delete[] (void* pointer, std::align_val_t) noexcept
{
    release (pointer, "aligned operator delete[]", TOLVO_CALLER);
}

void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept
{
    release (pointer, "sized aligned operator delete", TOLVO_CALLER);
}

void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept
{
    release (pointer, "sized aligned operator delete[]", TOLVO_CALLER);
}

void operator delete (void* pointer, const std::nothrow_t&) noexcept
{
    release (pointer, "nothrow operator delete", TOLVO_CALLER);
}

void operator delete[] (void* pointer, const std::nothrow_t&) noexcept
{
    release (pointer, "nothrow operator delete[]", TOLVO_CALLER);
}

void operator delete (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (pointer, "nothrow aligned operator delete", TOLVO_CALLER);
}

void operator delete[] (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (pointer, "nothrow aligned operator delete[]", TOLVO_CALLER);
}

// The C allocator, as every library in the process (libc's own strdup and
// fopen included) reaches it.
extern "C"
{
    void* malloc (std::size_t size) noexcept
    {
        record (Kind::allocation, "malloc", size, TOLVO_CALLER);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        // The product serves only the report; __libc_calloc receives both factors and makes its
        // own overflow check.
        record (Kind::allocation, "calloc", count * size, TOLVO_CALLER);
        return __libc_calloc (count, size);
    }

    // Counts as one allocation whatever glibc then does: grow the block in place, move it, or free
    // it when the size is 0.
    void* realloc (void* pointer, std::size_t size) noexcept
    {
        record (Kind::allocation, "realloc", size, TOLVO_CALLER);
        return __libc_realloc (pointer, size);
    }

    void* reallocarray (void* pointer, std::size_t count, std::size_t size) noexcept
    {
        record (Kind::allocation, "reallocarray", count * size, TOLVO_CALLER);
        std::size_t bytes = 0;
        // With a 64-bit size_t, 2^62 elements of 8 bytes would wrap to 0, and realloc with size 0
        // frees the block. Failing here leaves the old block valid and still owned by the caller.
        if (__builtin_mul_overflow (count, size, &bytes))
        {
            errno = ENOMEM;
            return nullptr;
        }
        return __libc_realloc (pointer, bytes);
    }

    void free (void* pointer) noexcept
    {
        release (pointer, "free", TOLVO_CALLER);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        record (Kind::allocation, "posix_memalign", size, TOLVO_CALLER);
        // The alignment must be a power of two and a multiple of the pointer size. With 8-byte
        // pointers, 24 passes the first test but fails the second, as 24 & 23 is 16. Zero passes
        // both, hence the third test. Errors are returned as codes, and *result is written only on
        // success.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
            return EINVAL;
        void* pointer = __libc_memalign (alignment, size);
        if (pointer == nullptr)
            return ENOMEM;
        *result = pointer;
        return 0;
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        record (Kind::allocation, "aligned_alloc", size, TOLVO_CALLER);
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        record (Kind::allocation, "memalign", size, TOLVO_CALLER);
        return __libc_memalign (alignment, size);
    }

    void* valloc (std::size_t size) noexcept
    {
        record (Kind::allocation, "valloc", size, TOLVO_CALLER);
        // valloc promises page alignment, so the page size is asked from the system and used as
        // the alignment.
        return __libc_memalign (static_cast<std::size_t> (::sysconf (_SC_PAGESIZE)), size);
    }

    // Locks: std::mutex, std::shared_mutex and the framework's CriticalSection all
    // end up here.
    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        // Recorded before the lock is taken, so an uncontended lock counts too: whether it would
        // have waited depends on timing.
        record (Kind::lock, "pthread_mutex_lock", 0, TOLVO_CALLER);
        return tolvo::realtime::nextDefinition (tolvo::realtime::nextMutexLock, "pthread_mutex_lock") (mutex);
    }

    // Counts as a lock although it does not wait, and also when the mutex turns out to be busy.
    int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
    {
        record (Kind::lock, "pthread_mutex_trylock", 0, TOLVO_CALLER);
        return tolvo::realtime::nextDefinition (tolvo::realtime::nextMutexTrylock,
                                                "pthread_mutex_trylock") (mutex);
    }

    int pthread_mutex_timedlock (pthread_mutex_t* mutex, const timespec* timeout) noexcept
    {
        record (Kind::lock, "pthread_mutex_timedlock", 0, TOLVO_CALLER);
        return tolvo::realtime::nextDefinition (tolvo::realtime::nextMutexTimedlock,
                                                "pthread_mutex_timedlock") (mutex, timeout);
    }

    // Shared and exclusive locking have separate hooks and slots but raise the same lock total;
    // the name in the report tells them apart.
    int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
    {
        record (Kind::lock, "pthread_rwlock_rdlock", 0, TOLVO_CALLER);
        return tolvo::realtime::nextDefinition (tolvo::realtime::nextRwlockRdlock,
                                                "pthread_rwlock_rdlock") (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
    {
        record (Kind::lock, "pthread_rwlock_wrlock", 0, TOLVO_CALLER);
        return tolvo::realtime::nextDefinition (tolvo::realtime::nextRwlockWrlock,
                                                "pthread_rwlock_wrlock") (lock);
    }
}
