#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// The framework's own step of its message loop: delivers one pending message
// (or waits briefly for one). Plug-in builds leave out the framework's
// loop-for-a-while call, so tests drive the loop with this.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tolvo::testsupport
{

// Runs the message loop until `done` returns true or the time is up; returns
// what `done` last returned. Timers, asynchronous callbacks and window events
// are delivered meanwhile.
inline bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return done();
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

// Runs the message loop for this long.
inline void pumpMessagesFor (int milliseconds)
{
    pumpMessagesUntil ([] { return false; }, milliseconds);
}

} // namespace tolvo::testsupport
