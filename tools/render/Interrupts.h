#pragma once

// How tolvo-render stops when asked to: Ctrl+C (SIGINT), SIGTERM or a closed
// terminal (SIGHUP).
//
// - Handlers are installed first thing in main, before any work or thread.
// - A signal that was ignored when the program started stays ignored: a
//   script that starts a render in the background has asked for that (the
//   shell ignores SIGINT in background jobs), and obeying such a signal only
//   after some point of the start-up made the outcome depend on timing.
// - The first signal asks the render to stop: the render loop notices after
//   its current block, removes its temporary file and exits with 128 and the
//   first signal's number, as a shell reports a job the signal ended: 130 for
//   SIGINT, 143 for SIGTERM, 129 for SIGHUP.
// - A second signal ends the program at once, with that same status, after
//   removing every temporary file still registered here.
// - Temporary files are registered before they are created and forgotten
//   after they are renamed or removed, so there is no moment at which a file
//   exists that a second signal would not find, on whichever thread the
//   signal is handled.

#include <atomic>
#include <csignal>

namespace tolvo::render
{

void installInterruptHandlers();

bool interruptRequested() noexcept;
// The flag a render loop watches (RenderControl::cancel).
const std::atomic<bool>& interruptFlag() noexcept;
// 128 and the number of the first stop signal (130 before any arrived).
int interruptedExitStatus() noexcept;

// Holds SIGINT, SIGTERM and SIGHUP back in the calling thread for its
// lifetime; one that arrives meanwhile is delivered when it ends.
class HeldInterrupts
{
public:
    HeldInterrupts() noexcept;
    ~HeldInterrupts();
    HeldInterrupts (const HeldInterrupts&) = delete;
    HeldInterrupts& operator= (const HeldInterrupts&) = delete;

private:
    sigset_t previous; // the calling thread's signal mask before
};

// Registers a temporary file to remove if the program is ended by a second
// signal; returns its slot, or -1 when every slot is taken. Register the name
// before the file is created and unregister it once the file is renamed or
// deleted.
int registerTemporaryFile (const char* path) noexcept;
void unregisterTemporaryFile (int slot) noexcept;

} // namespace tolvo::render
