// The processor under a host that does everything at once, for several seeds.
// Every step checks its own rules (see TortureDriver.h); this test also makes
// sure a run really went everywhere it claims to: both layouts, empty and
// 8192-frame blocks, 8 kHz to 384 kHz and 0, and every message-thread action.

#include "TortureDriver.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace tolvo;
using namespace tolvo::torture;

TEST (Torture, ProcessorSurvivesAHostThatDoesEverythingAtOnce)
{
    const long steps = stepsFromEnvironment (TOLVO_TORTURE_DEFAULT_STEPS);
    for (const auto seed : seedsFromEnvironment ({ 1, 2, 3 }))
    {
        TortureDriver driver (seed);
        for (long i = 0; i < steps; ++i)
        {
            const auto problem = driver.step();
            ASSERT_TRUE (problem.empty()) << problem;
        }

        const auto& seen = driver.coverage();
        std::printf ("[ FIGURE   ] seed %llu: %ld blocks, %ld frames, %ld preparations\n",
                     static_cast<unsigned long long> (seed), seen.blocks, seen.frames, seen.prepares);
        if (steps < TOLVO_TORTURE_DEFAULT_STEPS)
            continue; // a shortened replay need not reach everywhere

        EXPECT_GT (seen.monoBlocks, 0) << "seed " << seed;
        EXPECT_GT (seen.stereoBlocks, 0) << "seed " << seed;
        EXPECT_GT (seen.emptyBlocks, 0) << "seed " << seed;
        EXPECT_EQ (seen.largestBlock, 8192) << "seed " << seed;
        EXPECT_GT (seen.zeroRatePrepares, 0) << "seed " << seed;
        EXPECT_EQ (seen.lowestRate, 8000.0) << "seed " << seed;
        EXPECT_EQ (seen.highestRate, 384000.0) << "seed " << seed;
        const auto& counts = driver.actions().counts();
        for (std::size_t kind = 0; kind < counts.size(); ++kind)
            EXPECT_GT (counts[kind], 0)
                << "seed " << seed << ": never did "
                << MessageThreadActions::name (static_cast<MessageThreadActions::Kind> (kind));
    }
}
