// Test entry for everything that uses the framework: points HOME and the XDG
// folders at a fresh temporary folder before the framework starts, so tests
// never read or write the real user's files, then runs the tests with a message
// manager in place. These tests paint into images at most and never reach a
// screen.

#include "tests/support/TemporaryHome.h"
#include "tools/editor/Offscreen.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    tolvo::editorsession::keepOffScreen();
    const tolvo::testsupport::TemporaryHome home;
    if (!home.made())
        return 2;

    const juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
