// The engine's audio-thread work, run in RealtimeSanitizer's realtime
// context: every call made while a [[clang::nonblocking]] function runs is
// checked, so an allocation, a free, a lock, a system call or anything else
// that can block, anywhere below setSettings and processBlock, ends the run
// with a report naming it. Rates from 8 kHz to 384 kHz, settings that change
// every block, block sizes from 1 to 4096 and junk samples among the input.

#include "dsp/EngineSettings.h"
#include "dsp/TransientEngine.h"
#include "tools/DrumLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace tolvo;

namespace
{
// What the processor does on the audio thread for one block.
GainExtremes processOneBlock (TransientEngine& engine, const EngineSettings& settings, double* left,
                              double* right, int n) [[clang::nonblocking]]
{
    engine.setSettings (settings);
    return engine.processBlock (left, right, n);
}

// A realtime context doing what processBlock must not: the run must die.
void allocateInRealtimeContext (std::vector<double>& values) [[clang::nonblocking]]
{
    values.resize (values.size() + 1000);
}

// Settings that move through every switch and both ends of every range.
EngineSettings settingsFor (signals::Noise& noise, long block)
{
    const auto pick = [&noise] (double low, double high)
    { return low + (high - low) * 0.5 * (noise.next() + 1.0); };
    EngineSettings s;
    s.attackAmount = pick (-1.0, 1.0);
    s.sustainAmount = pick (-1.0, 1.0);
    s.outputDb = pick (-24.0, 24.0);
    s.sensitivity = pick (0.0, 1.0);
    s.attackTimeMs = pick (1.0, 50.0);
    s.sustainTimeMs = pick (30.0, 1500.0);
    s.mixAmount = pick (0.0, 1.0);
    s.shapeIndex = static_cast<int> (block % 3);
    s.protectAmount = pick (0.0, 1.0);
    s.deltaOn = block % 7 == 3;
    s.detectorHpHz = pick (20.0, 5000.0);
    s.detectorLpHz = pick (100.0, 20000.0);
    s.rangeLowHz = pick (20.0, 5000.0);
    s.rangeHighHz = pick (100.0, 20000.0);
    s.levelMatchOn = block % 5 != 0;
    s.guardOn = block % 11 != 0;
    s.bypassOn = block % 13 == 0;
    return s;
}
} // namespace

TEST (RealtimeSanitizer, CatchesAnAllocationInsideARealtimeContext)
{
    std::vector<double> values;
    EXPECT_DEATH (allocateInRealtimeContext (values), "RealtimeSanitizer");
}

TEST (RealtimeSanitizer, EngineProcessingNeverBlocksAtAnyRateOrBlockSize)
{
    constexpr int blockSizes[] = { 1, 2, 3, 17, 64, 255, 256, 257, 511, 1024, 4096 };
    constexpr int largest = 4096;
    const auto loop = signals::makeDrumLoop (48000.0, 1.0);
    std::vector<double> left (largest), right (largest);
    signals::Noise noise (0x5a11);

    for (const double sampleRate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        TransientEngine engine;
        engine.prepare (sampleRate);
        engine.setSettings (EngineSettings{});

        std::size_t position = 0;
        double peak = 0.0;
        for (long block = 0; block < 400; ++block)
        {
            const int n = blockSizes[block % static_cast<long> (std::size (blockSizes))];
            for (int i = 0; i < n; ++i, ++position)
            {
                left[static_cast<std::size_t> (i)] = 8.0 * loop.left[position % loop.frames()];
                right[static_cast<std::size_t> (i)] = 8.0 * loop.right[position % loop.frames()];
            }
            if (block % 9 == 4)
                left[0] = std::numeric_limits<double>::quiet_NaN();
            if (block % 9 == 5)
                right[static_cast<std::size_t> (n - 1)] = std::numeric_limits<double>::infinity();

            processOneBlock (engine, settingsFor (noise, block), left.data(), right.data(), n);

            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (std::isfinite (left[static_cast<std::size_t> (i)]) &&
                             std::isfinite (right[static_cast<std::size_t> (i)]))
                    << sampleRate << " Hz, block " << block << ", frame " << i;
                peak = std::max ({ peak, std::fabs (left[static_cast<std::size_t> (i)]),
                                   std::fabs (right[static_cast<std::size_t> (i)]) });
            }
        }
        // The engine really ran: the loud loop came through.
        EXPECT_GT (peak, 0.1) << sampleRate << " Hz";
    }
}
