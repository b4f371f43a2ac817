#pragma once

// What the processor targets share: an instance that differs from a fresh one
// in every respect a restore or a preset load could change, its state bytes,
// and the rules a live state must keep whatever was loaded into it.

#include "processor/Parameters.h"
#include "processor/StateXml.h"
#include "processor/TolvoAudioProcessor.h"

#include <cmath>
#include <sstream>
#include <string>

namespace tolvo::fuzz
{

// Every parameter off its default (bypass, guard and delta included), a
// preset name, an editor mode and an editor size.
inline void makeDistinctive (TolvoAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
    auto& live = processor.getValueTreeState().state;
    live.setProperty (stateKeys::presetName, "Before", nullptr);
    live.setProperty (stateKeys::advanced, true, nullptr);
    processor.uiW = 1234;
    processor.uiH = 567;
    flushParameterValues (processor.getValueTreeState());
}

inline juce::MemoryBlock stateOf (TolvoAudioProcessor& processor);

// The processor an input is loaded into, in the same state before every input:
// distinctive, with one change left to undo. One instance serves the whole
// run, brought back by restoring its first state (which replaces everything an
// input can reach and clears the undo history): building a processor costs
// many times more. The instance lives until the process ends.
inline TolvoAudioProcessor& freshDistinctiveInstance()
{
    static auto* const processor = []
    {
        auto* made = new TolvoAudioProcessor();
        makeDistinctive (*made);
        return made;
    }();
    static const auto baseline = stateOf (*processor);

    processor->setStateInformation (baseline.getData(), static_cast<int> (baseline.getSize()));
    processor->getUndoManager().beginNewTransaction();
    processor->getValueTreeState().getParameter (ids::attack)->setValueNotifyingHost (0.3f);
    flushParameterValues (processor->getValueTreeState());
    return *processor;
}

// A second instance, for loading what the first one saved.
inline TolvoAudioProcessor& secondInstance()
{
    static auto* const processor = new TolvoAudioProcessor();
    return *processor;
}

inline juce::MemoryBlock stateOf (TolvoAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// Where two byte strings first differ, with the text around it.
inline std::string firstDifference (const juce::MemoryBlock& expected, const juce::MemoryBlock& actual)
{
    const std::string a (static_cast<const char*> (expected.getData()), expected.getSize());
    const std::string b (static_cast<const char*> (actual.getData()), actual.getSize());
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    const auto from = i < 40 ? 0 : i - 40;
    std::ostringstream out;
    out << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << i << ": \""
        << a.substr (from, 120) << "\" against \"" << b.substr (from, 120) << "\"";
    return out.str();
}

// The live state after anything was loaded: no editor size in the tree, every parameter finite, inside its
// range, and bound to a "PARAM" child of its own ID that holds its value.
inline std::string checkLiveState (TolvoAudioProcessor& processor)
{
    auto& state = processor.getValueTreeState();
    flushParameterValues (state);
    const auto live = state.state;
    std::ostringstream out;
    if (!live.hasType (TolvoAudioProcessor::stateType))
        out << "live tree typed " << live.getType().toString() << "; ";
    for (const auto* key : { stateKeys::uiW, stateKeys::uiH, stateKeys::uiScale })
        if (live.hasProperty (key))
            out << "live tree holds " << key << "; ";

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        const float normalised = ranged->getValue();
        const float value = ranged->convertFrom0to1 (normalised);
        const auto& range = ranged->getNormalisableRange();
        if (!(normalised >= 0.0f && normalised <= 1.0f) || !(value >= range.start && value <= range.end))
            out << id << " holds " << value << " (normalised " << normalised << "); ";

        // The framework binds a parameter to the last child carrying its ID.
        juce::ValueTree bound;
        for (const auto& child : live)
            if (child.getProperty ("id").toString() == id)
                bound = child;
        if (!bound.hasType (stateKeys::param))
            out << id << " is bound to a " << (bound.isValid() ? bound.getType().toString() : "missing")
                << " child; ";
        else if (const float stored = static_cast<float> (bound.getProperty (stateKeys::value));
                 !(std::abs (stored - value) <= 1.0e-6f * std::max (1.0f, std::abs (value))))
            out << id << " is " << value << " but its child says " << stored << "; ";
    }
    return out.str();
}

} // namespace tolvo::fuzz
