#include "processor/StateXml.h"
#include "processor/TolvoAudioProcessor.h"

#include <string_view>
#include <utility>
#include <vector>

namespace tolvo
{

void TolvoAudioProcessor::selectSlot (int index)
{
    if ((index != 0 && index != 1) || index == activeSlot)
        return;

    abSlots[static_cast<size_t> (activeSlot)] = snapshotState();

    // An empty slot (the first visit) starts as a copy of the one just left.
    if (const auto& target = abSlots[static_cast<size_t> (index)]; target.isValid())
    {
        restoreParameters (target);
        setPresetName (target.getProperty (stateKeys::presetName).toString());
        // Recorded now, so that clearing the history below also clears them.
        flushParameterValues (state);
    }

    activeSlot = index;
    undoManager.clearUndoHistory();
}

void TolvoAudioProcessor::copyToOtherSlot()
{
    abSlots[static_cast<size_t> (1 - activeSlot)] = snapshotState();
}

void TolvoAudioProcessor::undoRedo (bool redo)
{
    // Pending changes belong to the history before this step; left for the
    // state's timer they would be recorded after it and wipe the redo list.
    flushParameterValues (state);

    std::vector<std::pair<juce::String, float>> kept;
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (isRecallExempt (std::string_view (ranged->getParameterID().toRawUTF8())))
                kept.emplace_back (ranged->getParameterID(), ranged->convertFrom0to1 (ranged->getValue()));

    if (redo)
        undoManager.redo();
    else
        undoManager.undo();

    // Written into the tree outside the undo manager; the value-tree state
    // then sets each parameter back.
    for (const auto& [id, value] : kept)
        if (auto child = findParameterChild (state.state, id); child.isValid())
            child.setProperty (stateKeys::value, value, nullptr);
}

} // namespace tolvo
