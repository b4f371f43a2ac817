// The libFuzzer harness for one registered target, named at compile time.
// Like the test entry, it points HOME and the XDG folders at a fresh
// temporary folder before the framework starts, so no input ever touches the
// real user's files, and it keeps the framework initialised for the whole run.

#include "FuzzEntry.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
std::string temporaryHome;

void removeTemporaryHome()
{
    std::error_code ignored;
    std::filesystem::remove_all (temporaryHome, ignored);
}

const tolvo::fuzz::Target* target = nullptr;

// Lives until the process ends: the framework's singletons outlive every
// input.
juce::ScopedJuceInitialiser_GUI* framework = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    char pattern[] = "/tmp/tolvo-fuzz-home-XXXXXX";
    const char* home = ::mkdtemp (pattern);
    if (home == nullptr)
        std::abort();
    temporaryHome = home;
    for (const auto& [variable, folder] :
         { std::pair{ "HOME", "" }, std::pair{ "XDG_CONFIG_HOME", "/.config" },
           std::pair{ "XDG_DATA_HOME", "/.local/share" }, std::pair{ "XDG_CACHE_HOME", "/.cache" },
           std::pair{ "XDG_DOCUMENTS_DIR", "/Documents" } })
    {
        std::filesystem::create_directories (temporaryHome + folder);
        ::setenv (variable, (temporaryHome + folder).c_str(), 1);
    }
    std::atexit (removeTemporaryHome);

    framework = new juce::ScopedJuceInitialiser_GUI();

    target = tolvo::fuzz::findTarget (TOLVO_FUZZ_TARGET_NAME);
    if (target == nullptr)
    {
        std::fprintf (stderr, "no fuzz target named %s is registered\n", TOLVO_FUZZ_TARGET_NAME);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto verdict = target->entry (data, size);
    if (!verdict.empty())
    {
        std::fprintf (stderr, "\n%s: %s\n", TOLVO_FUZZ_TARGET_NAME, verdict.c_str());
        std::abort();
    }
    return 0;
}
