#pragma once

#include <array>
#include <atomic>

namespace tolvo
{

// What the audio thread tells the editor about the signal. The audio thread
// combines each accumulating tap with its block value (a load, then a store of
// the maximum or minimum); the editor reads and resets a tap with exchange (0).
// A reset that falls between the audio thread's load and store is overwritten
// with the combined value; meters need no stronger guarantee.
struct MeterTaps
{
    std::array<std::atomic<float>, 2> inPeak{};
    std::array<std::atomic<float>, 2> outPeak{};
    std::atomic<float> outTruePeak{ 0.0f };
    std::atomic<float> attackGainMax{ 0.0f };
    std::atomic<float> attackGainMin{ 0.0f };
    std::atomic<float> sustainGainMax{ 0.0f };
    std::atomic<float> sustainGainMin{ 0.0f };
    std::atomic<float> limiterGainMin{ 0.0f };
    // Overwritten after every block, read with a plain load.
    std::atomic<float> levelMatchGain{ 0.0f };
    // Open editors; true-peak metering runs only while it is above 0.
    std::atomic<int> editorCount{ 0 };

    static void combineMax (std::atomic<float>& tap, float value) noexcept
    {
        const float stored = tap.load (std::memory_order_relaxed);
        tap.store (value > stored ? value : stored, std::memory_order_relaxed);
    }

    static void combineMin (std::atomic<float>& tap, float value) noexcept
    {
        const float stored = tap.load (std::memory_order_relaxed);
        tap.store (value < stored ? value : stored, std::memory_order_relaxed);
    }
};

static_assert (std::atomic<float>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

} // namespace tolvo
