// Replays every fuzz target's seeds and the crash inputs kept in
// fuzz/regressions/<target>/ through the same functions the libFuzzer
// binaries call, in whatever build this is. An input that once crashed, hung
// or broke a rule stays fixed.

#include "FuzzEntry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tolvo::fuzz::Target;

namespace
{
struct ManifestEntry
{
    std::vector<fs::path> seeds;
    fs::path regressions;
};

// The list fuzz/CMakeLists.txt writes: name, binary, dictionary, seeds
// separated by '|', regression folder; tab-separated, one target a line.
std::map<std::string, ManifestEntry> readManifest()
{
    std::map<std::string, ManifestEntry> entries;
    std::ifstream in (TOLVO_FUZZ_MANIFEST);
    for (std::string line; std::getline (in, line);)
    {
        std::vector<std::string> fields;
        std::istringstream columns (line);
        for (std::string field; std::getline (columns, field, '\t');)
            fields.push_back (field);
        // An empty column between two tabs still counts, but getline yields no field after a
        // trailing tab, so a line whose last column is empty has four fields and is skipped.
        if (fields.size() != 5)
            continue;
        ManifestEntry entry;
        std::istringstream seeds (fields[3]);
        for (std::string seed; std::getline (seeds, seed, '|');)
            entry.seeds.emplace_back (seed);
        entry.regressions = fields[4];
        // A repeated name replaces the earlier entry, which makes the map smaller than the number
        // of lines.
        entries[fields[0]] = entry;
    }
    return entries;
}

// Takes a single file or the files directly inside a folder, without descending further. A path
// that does not exist adds nothing, so a target need not have a regression folder.
void addFiles (const fs::path& path, std::vector<fs::path>& files)
{
    if (fs::is_regular_file (path))
        files.push_back (path);
    else if (fs::is_directory (path))
        for (const auto& item : fs::directory_iterator (path))
            if (item.is_regular_file())
                files.push_back (item.path());
}

std::string bytesOf (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

} // namespace

namespace tolvo::fuzz
{
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Target.
void PrintTo (const Target& target, std::ostream* out)
{
    *out << target.name;
}
} // namespace tolvo::fuzz

namespace
{
class FuzzRegressions : public ::testing::TestWithParam<Target>
{
};

// GoogleTest accepts only letters, digits and underscores here, and each name once.
std::string targetName (const ::testing::TestParamInfo<Target>& info)
{
    return info.param.name;
}
} // namespace

// With distinct registered names, equal counts plus every name found mean that the two sets are
// the same, so a stale manifest line fails as well.
TEST (FuzzTargets, EveryRegisteredTargetIsListedWithItsInputs)
{
    const auto manifest = readManifest();
    EXPECT_EQ (manifest.size(), tolvo::fuzz::registeredTargets().size())
        << "targets listed in " << TOLVO_FUZZ_MANIFEST;
    for (const auto& target : tolvo::fuzz::registeredTargets())
        EXPECT_EQ (manifest.count (target.name), 1u) << target.name << " is not in " << TOLVO_FUZZ_MANIFEST;
}

TEST_P (FuzzRegressions, SeedsAndKeptCrashInputsPassEveryRule)
{
    const auto& target = GetParam();
    const auto manifest = readManifest();
    const auto found = manifest.find (target.name);
    // Has to stop the test here, because found is dereferenced below.
    ASSERT_NE (found, manifest.end()) << target.name;

    std::vector<fs::path> inputs;
    for (const auto& seed : found->second.seeds)
        addFiles (seed, inputs);
    // Counted before the regressions join the list, so kept crash inputs cannot make up for
    // missing seeds.
    const auto seedCount = inputs.size();
    addFiles (found->second.regressions, inputs);
    EXPECT_GT (seedCount, 0u) << "no seeds for " << target.name;

    for (const auto& input : inputs)
    {
        const auto bytes = bytesOf (input);
        const auto verdict =
            target.entry (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
        // Does not stop at a broken rule, so the remaining inputs still run and report.
        EXPECT_TRUE (verdict.empty()) << input << ": " << verdict;
    }
}

// GoogleTest calls the generator while it is being initialised from main, after the static
// initialisers that register targets have run.
INSTANTIATE_TEST_SUITE_P (Targets, FuzzRegressions, ::testing::ValuesIn (tolvo::fuzz::registeredTargets()),
                          targetName);
