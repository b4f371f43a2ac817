// Test entry for tests that need real windows: starts a virtual X server of
// the test's own before anything talks to X, then runs the tests as the plain
// test entry does, in a temporary home with a message manager in place.
// Listing the tests (as CTest does to discover them) needs no server. Binaries
// built with TOLVO_TEST_WINDOW_MANAGER get openbox on their server.

#include "tests/support/TemporaryHome.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <memory>

int main (int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp (argv[i], "--gtest_list_tests") == 0;

    std::unique_ptr<tolvo::testsupport::VirtualDisplay> display;
    if (!listing)
    {
#ifdef TOLVO_TEST_WINDOW_MANAGER
        constexpr auto manager = tolvo::testsupport::VirtualDisplay::WindowManager::openbox;
#else
        constexpr auto manager = tolvo::testsupport::VirtualDisplay::WindowManager::none;
#endif
        display = std::make_unique<tolvo::testsupport::VirtualDisplay> (1920, 1200, manager);
        if (!display->running())
        {
            std::fprintf (stderr, "no virtual display: %s\n", display->error().c_str());
            return 1;
        }
    }

    const tolvo::testsupport::TemporaryHome home;
    if (!home.made())
        return 2;

    const juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
