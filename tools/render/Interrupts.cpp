#include "tools/render/Interrupts.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace tolvo::render
{
namespace
{
constexpr std::array<int, 3> stopSignals{ SIGINT, SIGTERM, SIGHUP };

std::atomic<bool> requested{ false };
// The first stop signal, which the exit status reports.
std::atomic<int> firstSignal{ 0 };

// Slots the signal handler reads. A slot is claimed, its path written, and
// only then marked in use; the handler reads only slots in use.
enum SlotState : int
{
    freeSlot,
    claimedSlot,
    usedSlot
};
struct TemporarySlot
{
    std::atomic<int> state{ freeSlot };
    char path[PATH_MAX] = {};
};
// Room for every file a batch on the most threads can have open at once (an
// output and a picture each).
std::array<TemporarySlot, 1024> temporaries;

sigset_t stopSet() noexcept
{
    sigset_t set;
    sigemptyset (&set);
    for (const int signalNumber : stopSignals)
        sigaddset (&set, signalNumber);
    return set;
}

extern "C" void onStopSignal (int signalNumber)
{
    int none = 0;
    firstSignal.compare_exchange_strong (none, signalNumber);
    if (!requested.exchange (true))
        return;

    // Asked twice: leave now, without the files that were not finished.
    for (auto& slot : temporaries)
        if (slot.state.load() == usedSlot)
            ::unlink (slot.path);
    ::_exit (interruptedExitStatus());
}
} // namespace

void installInterruptHandlers()
{
    for (const int signalNumber : stopSignals)
    {
        struct sigaction current
        {
        };
        if (::sigaction (signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;

        struct sigaction handler
        {
        };
        handler.sa_handler = onStopSignal;
        sigemptyset (&handler.sa_mask);
        // Interrupted reads and writes are restarted; the render loop looks
        // at the flag after every block.
        handler.sa_flags = SA_RESTART;
        ::sigaction (signalNumber, &handler, nullptr);
    }
}

bool interruptRequested() noexcept
{
    return requested.load (std::memory_order_relaxed);
}

const std::atomic<bool>& interruptFlag() noexcept
{
    return requested;
}

int interruptedExitStatus() noexcept
{
    // The shell's convention: 128 and the signal's number.
    const int signalNumber = firstSignal.load();
    return 128 + (signalNumber != 0 ? signalNumber : SIGINT);
}

HeldInterrupts::HeldInterrupts() noexcept
{
    const auto set = stopSet();
    ::pthread_sigmask (SIG_BLOCK, &set, &previous);
}

HeldInterrupts::~HeldInterrupts()
{
    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
}

int registerTemporaryFile (const char* path) noexcept
{
    if (path == nullptr || std::strlen (path) >= PATH_MAX)
        return -1;
    for (size_t i = 0; i < temporaries.size(); ++i)
    {
        auto& slot = temporaries[i];
        int expected = freeSlot;
        if (!slot.state.compare_exchange_strong (expected, claimedSlot))
            continue;
        std::strcpy (slot.path, path);
        slot.state.store (usedSlot);
        return static_cast<int> (i);
    }
    return -1;
}

void unregisterTemporaryFile (int slot) noexcept
{
    if (slot >= 0 && slot < static_cast<int> (temporaries.size()))
        temporaries[static_cast<size_t> (slot)].state.store (freeSlot);
}

} // namespace tolvo::render
