// A host's audio thread runs the callback without pause while its message
// thread saves and restores state, loads presets, switches A/B, undoes and
// redoes, automates every parameter and opens, resizes and closes real
// editors, whose timers refresh them from the meter taps meanwhile. Built with
// ThreadSanitizer (scripts/test.sh does so in a folder of its own), any data
// race between the two ends the run with a report; in other builds this is a
// plain stress test of the same. Between two message-thread actions the audio
// thread always finishes at least one block, so every action overlaps
// callbacks.

#include "TortureDriver.h"
#include "tests/support/MessagePump.h"
#include "tools/DrumLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace tolvo;
using namespace tolvo::torture;

namespace
{
constexpr int blockSize = 256;
}

TEST (Concurrency, AudioThreadRunsWhileTheMessageThreadChangesEverything)
{
    const long actions = stepsFromEnvironment (TOLVO_CONCURRENCY_ACTIONS);
    const auto seed = seedsFromEnvironment ({ 21 }).front();

    TolvoAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);
    Random random (seed);
    MessageThreadActions messageThread (processor, random);

    std::atomic<bool> stop{ false };
    std::atomic<long> blocks{ 0 };
    std::atomic<long> nonFiniteSamples{ 0 };

    std::thread audioThread (
        [&]
        {
            const auto loop = signals::makeDrumLoop (48000.0, 1.0);
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            std::size_t position = 0;
            while (!stop.load())
            {
                for (int i = 0; i < blockSize; ++i, ++position)
                {
                    buffer.setSample (0, i, static_cast<float> (4.0 * loop.left[position % loop.frames()]));
                    buffer.setSample (1, i, static_cast<float> (4.0 * loop.right[position % loop.frames()]));
                }
                processor.processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        nonFiniteSamples += std::isfinite (buffer.getSample (c, i)) ? 0 : 1;
                ++blocks;
            }
        });

    Problem problem;
    for (long i = 0; i < actions && problem.empty(); ++i)
    {
        const long blocksBefore = blocks.load();
        if (random.chance (0.3))
            messageThread.automate();
        else
            problem = messageThread.performRandom();
        // The message loop runs while the audio thread catches up, so the
        // open editors' own timers tick against the callback too.
        while (blocks.load() == blocksBefore)
            juce::dispatchNextMessageOnSystemQueue (true);
    }
    messageThread.closeEditors();
    stop = true;
    audioThread.join();

    EXPECT_TRUE (problem.empty()) << "seed " << seed << ": " << problem;
    EXPECT_EQ (nonFiniteSamples.load(), 0) << "over " << blocks.load() << " blocks";
    EXPECT_GE (blocks.load(), actions) << "blocks that overlapped the actions";
    const auto& counts = messageThread.counts();
    for (std::size_t kind = 0; kind < counts.size(); ++kind)
        EXPECT_GT (counts[kind], 0) << "never did "
                                    << MessageThreadActions::name (
                                           static_cast<MessageThreadActions::Kind> (kind));
}
