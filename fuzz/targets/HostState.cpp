// The host state blob, as a host hands it to setStateInformation: a project
// file from anywhere, damaged or forged. A refused blob must leave the
// instance exactly as it was; an accepted one must leave a sound live state
// whose saved bytes load back to the same bytes.

#include "FuzzEntry.h"
#include "ProcessorChecks.h"

#include <limits>

namespace tolvo::fuzz
{
namespace
{
Verdict hostState (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return {};

    auto& processor = freshDistinctiveInstance();
    const auto before = stateOf (processor);

    processor.setStateInformation (data, static_cast<int> (size));
    // Only a restore clears the undo history, so this tells an accepted blob
    // from a refused one without asking the code under test.
    const bool accepted = !processor.getUndoManager().canUndo();
    const auto after = stateOf (processor);

    if (!accepted)
        return after == before ? Verdict{}
                               : "a refused blob changed the instance: " + firstDifference (before, after);

    if (auto problems = checkLiveState (processor); !problems.empty())
        return "accepted blob left " + problems;
    if (const auto version = processor.getValueTreeState().state.getProperty (stateKeys::stateVersion);
        version.toString() != "1")
        return "restored state has stateVersion \"" + version.toString().toStdString() + "\"";

    auto& reloaded = secondInstance();
    reloaded.setStateInformation (after.getData(), static_cast<int> (after.getSize()));
    if (const auto again = stateOf (reloaded); again != after)
        return "save, load, save gave different bytes: " + firstDifference (after, again);
    return {};
}
} // namespace

TOLVO_FUZZ_TARGET (host_state, hostState);

} // namespace tolvo::fuzz
