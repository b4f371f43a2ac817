/*
 * Moves parameter settings between preset files and the live state. A load parses and sanitises
 * the file first, then restoreParameters writes the values inside an undo transaction, and the
 * preset name is set last. Returning to the initial state runs the same restore with an empty
 * tree, so the recallable parameters fall to their defaults. Saving works on a snapshot of the
 * state and takes over the new name only once the file has been written.
 */
#include "fam/UserFolders.h"
#include "fam/XmlFiles.h"
#include "processor/StateXml.h"
#include "processor/TolvoAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tolvo
{

juce::File TolvoAudioProcessor::presetFolder()
{
    return fam::documentsFolder()
        .getChildFile ("Corvalenduro")
        .getChildFile ("Tolvo")
        .getChildFile ("Presets");
}

juce::Array<juce::File> TolvoAudioProcessor::listPresetFiles()
{
    auto files = presetFolder().findChildFiles (juce::File::findFiles, false, "*.tpreset");
    // Names that differ only in letter case keep a fixed order between them.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               {
                   const int order = a.getFullPathName().compareIgnoreCase (b.getFullPathName());
                   return order != 0 ? order < 0 : a.getFullPathName() < b.getFullPathName();
               });
    return files;
}

juce::String TolvoAudioProcessor::presetNameFor (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

juce::String TolvoAudioProcessor::currentPresetName() const
{
    return state.state.getProperty (stateKeys::presetName).toString();
}

bool TolvoAudioProcessor::loadPresetFile (const juce::File& file)
{
    const auto xml = stateXmlFromFile (file);
    // This exit comes before any flush or transaction, so a file that yields no XML changes
    // neither the parameters, the undo history nor the preset name.
    if (xml == nullptr)
        return false;

    const auto tree = sanitiseState (stateTreeFromXml (*xml));

    // Changes made before the load stay in their own transaction, and the
    // load's changes are all recorded in its own before anything else can
    // start another.
    flushParameterValues (state);
    undoManager.beginNewTransaction();
    restoreParameters (tree);
    flushParameterValues (state);

    setPresetName (presetNameFor (file));
    return true;
}

bool TolvoAudioProcessor::savePresetFile (const juce::File& file)
{
    const auto name = presetNameFor (file);
    auto copy = snapshotState();
    copy.setProperty (stateKeys::stateVersion, 1, nullptr);
    copy.setProperty (stateKeys::presetName, name, nullptr);

    const auto xml = copy.createXml();
    if (xml == nullptr)
        return false;

    // A failure here shows up as a failed write.
    file.getParentDirectory().createDirectory();
    if (!fam::writeXmlFile (*xml, file))
        return false;

    setPresetName (name);
    return true;
}

void TolvoAudioProcessor::loadInit()
{
    flushParameterValues (state);
    undoManager.beginNewTransaction();
    restoreParameters ({});
    flushParameterValues (state);

    setPresetName ({});
}

void TolvoAudioProcessor::restoreParameters (const juce::ValueTree& tree)
{
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        // The string view below points into this string's characters, so the string must stay a
        // named local until that call is over.
        const auto id = ranged->getParameterID();
        if (isRecallExempt (std::string_view (id.toRawUTF8())))
            continue;

        const auto child = findParameterChild (tree, id);
        // The gesture opens only after both skips above, so each begin meets its end at the bottom
        // of the loop.
        ranged->beginChangeGesture();

        // The default stands when the tree has no value for this parameter or holds NaN or
        // infinity; the previous setting is not kept.
        float normalised = ranged->getDefaultValue();
        if (child.hasProperty (stateKeys::value))
        {
            // Stored values are in the parameter's own units, not 0 to 1. In a range of -100 to
            // 100, a stored 250 is clamped to 100 and becomes 1.
            const auto stored = static_cast<double> (child.getProperty (stateKeys::value));
            if (std::isfinite (stored))
            {
                // Clamped in double first, so the conversion to float cannot
                // overflow; convertTo0to1 then snaps to the step.
                const auto& range = ranged->getNormalisableRange();
                normalised = ranged->convertTo0to1 (static_cast<float> (
                    std::clamp (stored, static_cast<double> (range.start), static_cast<double> (range.end))));
            }
        }

        ranged->setValueNotifyingHost (normalised);
        ranged->endChangeGesture();
    }
}

} // namespace tolvo
