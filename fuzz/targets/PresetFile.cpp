// A preset file, as a user downloads or a text editor damages it. A refused
// file must leave the instance and its undo history exactly as they were; an
// accepted one must set the sound parameters only, name the preset after the
// file, leave a sound live state, and save → load → save must give the same
// bytes.

#include "FuzzEntry.h"
#include "ProcessorChecks.h"

#include <array>

namespace tolvo::fuzz
{
namespace
{
std::array<float, 3> exemptValues (TolvoAudioProcessor& processor)
{
    auto& state = processor.getValueTreeState();
    return { state.getParameter (ids::bypass)->getValue(), state.getParameter (ids::guard)->getValue(),
             state.getParameter (ids::delta)->getValue() };
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

Verdict presetFile (const std::uint8_t* data, std::size_t size)
{
    const juce::File folder (scratchFolder());
    const auto input = folder.getChildFile ("Fuzzed.tpreset");
    if (!input.replaceWithData (data, size))
        return "could not write the input file";

    auto& processor = freshDistinctiveInstance();
    const auto before = stateOf (processor);
    const auto exemptBefore = exemptValues (processor);

    if (!processor.loadPresetFile (input))
    {
        if (const auto after = stateOf (processor); after != before)
            return "a refused file changed the instance: " + firstDifference (before, after);
        if (!processor.getUndoManager().canUndo() || processor.getUndoManager().canRedo())
            return "a refused file changed the undo history";
        return {};
    }

    if (exemptValues (processor) != exemptBefore)
        return "loading a preset changed bypass, guard or delta";
    if (processor.currentPresetName() != "Fuzzed")
        return "preset name reads \"" + processor.currentPresetName().toStdString() + "\"";
    if (auto problems = checkLiveState (processor); !problems.empty())
        return "accepted file left " + problems;

    // The same name in two folders, so the two saves differ only if the
    // settings do.
    const auto first = folder.getChildFile ("a").getChildFile ("Round Trip.tpreset");
    const auto second = folder.getChildFile ("b").getChildFile ("Round Trip.tpreset");
    if (!processor.savePresetFile (first) || !processor.loadPresetFile (first) ||
        !processor.savePresetFile (second))
        return "saving or reloading the loaded preset failed";
    if (const auto a = bytesOf (first), b = bytesOf (second); a != b)
        return "save, load, save gave different bytes: " + firstDifference (a, b);
    return {};
}
} // namespace

TOLVO_FUZZ_TARGET (preset_file, presetFile);

} // namespace tolvo::fuzz
