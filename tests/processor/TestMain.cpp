// Test entry for everything that uses the framework: points HOME and the XDG
// folders at a fresh temporary folder before the framework starts, so tests
// never read or write the real user's files, then runs the tests with a message
// manager in place.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    char pattern[] = "/tmp/tolvo-test-home-XXXXXX";
    const char* home = ::mkdtemp (pattern);
    if (home == nullptr)
        return 2;
    const std::string root = home;
    for (const auto& [variable, folder] :
         { std::pair{ "HOME", "" }, std::pair{ "XDG_CONFIG_HOME", "/.config" },
           std::pair{ "XDG_DATA_HOME", "/.local/share" }, std::pair{ "XDG_CACHE_HOME", "/.cache" },
           std::pair{ "XDG_DOCUMENTS_DIR", "/Documents" } })
    {
        std::filesystem::create_directories (root + folder);
        ::setenv (variable, (root + folder).c_str(), 1);
    }

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all (root, ignored);
    return result;
}
