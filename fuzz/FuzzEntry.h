#pragma once

// What a fuzz target is: a plain function from bytes to a verdict, registered
// under a name. The libFuzzer harness and the regression replay in the normal
// test build call the same functions, so a crash input found by fuzzing is
// replayed exactly as it was found.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo::fuzz
{

// Empty when every rule held; otherwise what was broken. A crash, a hang or a
// sanitizer report is a failure of its own.
using Verdict = std::string;
using Entry = Verdict (*) (const std::uint8_t* data, std::size_t size);

struct Target
{
    const char* name;
    Entry entry;
};

bool registerTarget (const char* name, Entry entry);
const std::vector<Target>& registeredTargets();
const Target* findTarget (std::string_view name);

// A folder of the process's own, under the temporary home the test entry or
// the fuzzing harness set up, for the files a target must write.
const std::string& scratchFolder();

} // namespace tolvo::fuzz

// Registers function as the fuzz target called name (an identifier).
#define TOLVO_FUZZ_TARGET(name, function)                                                                    \
    [[maybe_unused]] static const bool tolvoFuzzTargetRegistered_##name =                                    \
        ::tolvo::fuzz::registerTarget (#name, function)
