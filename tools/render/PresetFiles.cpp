/*
 * Resolves the preset texts given to the renderer into files, and saves, lists and installs
 * presets in the processor's preset folder. A text without a slash is a bare name that can mean
 * that folder; any other is a path from the working folder. Reading and writing preset contents is
 * left to TolvoAudioProcessor, except that installing copies a file as it is once a scratch
 * processor has loaded it.
 */
#include "tools/render/PresetFiles.h"

#include "tools/render/ByteNames.h"
#include "tools/render/CommandLine.h"
#include "tools/render/SafeOutputFile.h"

namespace tolvo::render
{
namespace
{
constexpr const char* presetExtension = ".tpreset";

bool isBareName (const juce::String& text)
{
    // "kick" and "kick.tpreset" are bare, "./kick" is not, so a leading "./" forces the path
    // reading.
    return !text.containsChar ('/');
}

juce::File withPresetExtension (const juce::File& file)
{
    // The extension is appended, not swapped in: "kick.v2" becomes "kick.v2.tpreset" and keeps its
    // ".v2".
    return file.hasFileExtension (presetExtension)
               ? file
               : file.getSiblingFile (file.getFileName() + presetExtension);
}

juce::String jsonText (const juce::String& text)
{
    // The result already carries its quotes and escapes, so callers add none.
    return juce::JSON::toString (juce::var (text));
}
} // namespace

juce::File findPreset (const juce::String& text, const juce::File& workingFolder, juce::String& error)
{
    const auto asGiven = pathFrom (workingFolder, text);
    // A path comes back even when nothing exists there, with `error` untouched; an empty error is
    // no proof that the file exists.
    if (asGiven.exists() || !isBareName (text))
        return asGiven;

    const auto folder = TolvoAudioProcessor::presetFolder();
    // The name as typed is tried first, so a file "kick" wins over "kick.tpreset".
    for (const auto& candidate :
         { folder.getChildFile (text), withPresetExtension (folder.getChildFile (text)) })
        if (candidate.existsAsFile())
            return candidate;
    error = "preset \"" + text + "\" is neither a file here nor a preset in " + folder.getFullPathName() +
            " (--list-presets lists those)";
    return asGiven;
}

juce::File presetDestination (const juce::String& text, const juce::File& workingFolder)
{
    // Unlike findPreset, this doesn't look in the working folder first: a bare name goes to the
    // preset folder even if a file of that name is here.
    if (isBareName (text))
        return withPresetExtension (TolvoAudioProcessor::presetFolder().getChildFile (text));
    return withPresetExtension (pathFrom (workingFolder, text));
}

juce::Result savePreset (TolvoAudioProcessor& processor, const juce::File& file, bool overwrite)
{
    // Tested before `overwrite`, which therefore can't apply to a folder.
    if (file.isDirectory())
        return juce::Result::fail (file.getFullPathName() + " is a folder");
    if (file.exists() && !overwrite)
        return juce::Result::fail (file.getFullPathName() +
                                   " already exists (use --overwrite to replace it)");
    if (!processor.savePresetFile (file))
        return juce::Result::fail ("cannot write " + file.getFullPathName());
    return juce::Result::ok();
}

juce::String describePresets (bool json)
{
    const auto folder = TolvoAudioProcessor::presetFolder();
    const auto files = TolvoAudioProcessor::listPresetFiles();
    juce::String text;
    if (json)
    {
        text << "{\n  \"folder\": " << jsonText (folder.getFullPathName()) << ",\n  \"presets\": [";
        // The separator comes before each entry, so no comma trails the last one; an empty list
        // closes as "[]".
        for (int i = 0; i < files.size(); ++i)
            text << (i == 0 ? "\n" : ",\n")
                 << "    { \"name\": " << jsonText (TolvoAudioProcessor::presetNameFor (files[i]))
                 << ", \"file\": " << jsonText (files[i].getFullPathName()) << " }";
        return text << (files.isEmpty() ? "]\n}\n" : "\n  ]\n}\n");
    }
    if (files.isEmpty())
        return "No presets in " + folder.getFullPathName() +
               (folder.isDirectory() ? juce::String() : juce::String (" (the folder does not exist yet)")) +
               "; --save-preset NAME makes one there\n";
    text << "Presets in " << folder.getFullPathName() << " (use them with --preset NAME):\n";
    for (const auto& file : files)
        text << "  " << TolvoAudioProcessor::presetNameFor (file) << "\n";
    return text;
}

juce::Result installPresets (const std::vector<juce::File>& files, juce::String& said)
{
    const auto folder = TolvoAudioProcessor::presetFolder();
    for (const auto& file : files)
    {
        // A fresh processor for each file keeps one preset's state out of the next check. Files
        // ahead of a bad one stay installed.
        TolvoAudioProcessor check;
        if (!file.existsAsFile() || !check.loadPresetFile (file))
            return juce::Result::fail (shownPath (file) + " is not a Tolvo preset that loads");

        const auto target = folder.getChildFile (withPresetExtension (namesake (file)).getFileName());
        const auto name = TolvoAudioProcessor::presetNameFor (target);
        if (target.exists())
        {
            said << "kept   " << name << " (a file of that name is already there)\n";
            continue;
        }
        // Through a temporary file, and never over a file that appeared
        // meanwhile: a user's own preset is never replaced.
        juce::String error;
        SafeOutputFile output (target, error);
        if (!output.isOpen())
            return juce::Result::fail (error);
        if (!file.copyFileTo (output.temporaryFile()))
            return juce::Result::fail ("cannot copy " + shownPath (file) + " to " + folder.getFullPathName());
        // `false` refuses to replace a target that appeared since the check above; the exists()
        // test then tells that case, reported as kept, from a real failure.
        if (output.commit (false, error))
            said << "added  " << name << "\n";
        else if (target.exists())
            said << "kept   " << name << " (a file of that name is already there)\n";
        else
            return juce::Result::fail (error);
    }
    return juce::Result::ok();
}

} // namespace tolvo::render
