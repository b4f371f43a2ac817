/*
 * Keeps one process-wide list of fuzz targets, filled by static initialisers and then searched by
 * name or walked whole, and settles once where targets write their files.
 */
#include "FuzzEntry.h"

#include <cstdlib>
#include <filesystem>

namespace tolvo::fuzz
{
namespace
{
// Built on first use, so registration from other files' static initialisers
// never meets an unconstructed vector.
std::vector<Target>& targets()
{
    static std::vector<Target> all;
    return all;
}
} // namespace

bool registerTarget (const char* name, Entry entry)
{
    targets().push_back ({ name, entry });
    return true;
}

const std::vector<Target>& registeredTargets()
{
    return targets();
}

// The pointer leads into the vector, so a later registration can invalidate it.
const Target* findTarget (std::string_view name)
{
    for (const auto& target : targets())
        if (name == target.name)
            return &target;
    return nullptr;
}

const std::string& scratchFolder()
{
    // HOME is read on the first call only, so it must be set before that.
    static const std::string folder = []
    {
        const char* home = std::getenv ("HOME");
        const std::filesystem::path path =
            std::filesystem::path (home != nullptr && home[0] != '\0' ? home : "/tmp") / "tolvo-fuzz-scratch";
        std::filesystem::create_directories (path);
        return path.string();
    }();
    return folder;
}

} // namespace tolvo::fuzz
