// The audio callback stays free of allocations, frees and locks through the
// whole torture: every block size from 0 to 8192, every rate, mono and stereo,
// junk automation and junk samples, with state restores, preset loads, A/B
// and undo between the blocks. Only the processBlock calls are counted; what
// the host's message thread does between them may allocate.

#include "RealtimeCounter.h"
#include "TortureDriver.h"

#include <gtest/gtest.h>

using namespace tolvo;
using namespace tolvo::torture;

TEST (TortureRealtime, ProcessBlockNeverAllocatesFreesOrLocksThroughoutTheTorture)
{
    const long steps = stepsFromEnvironment (10000);
    for (const auto seed : seedsFromEnvironment ({ 11, 12 }))
    {
        TortureDriver::Hooks hooks;
        hooks.beforeProcess = [] { realtime::arm(); };
        hooks.afterProcess = []
        {
            const auto counted = realtime::disarm();
            return counted.any() ? realtime::describe (counted) : Problem{};
        };
        TortureDriver driver (seed, std::move (hooks));
        for (long i = 0; i < steps; ++i)
        {
            const auto problem = driver.step();
            ASSERT_TRUE (problem.empty()) << problem;
        }
        EXPECT_GT (driver.coverage().prepares, 10) << "seed " << seed;
        EXPECT_GT (driver.coverage().frames, steps * 100) << "seed " << seed;
    }
}
