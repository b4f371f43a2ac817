#pragma once

// Presets as a user of tolvo-render finds and makes them: the plug-in's own
// preset folder (Documents/Corvalenduro/Tolvo/Presets, the folder its preset
// menu lists), read and written through the processor's own preset loading
// and saving, so that what one writes the other loads.

#include "processor/TolvoAudioProcessor.h"

#include <juce_core/juce_core.h>

namespace tolvo::render
{

// The preset file --preset TEXT names: TEXT as a path from the working
// folder when such a file exists; otherwise, for a bare name, the file of
// that name in the preset folder, with or without ".tpreset". A name found
// nowhere is an error that says where it was looked for.
juce::File findPreset (const juce::String& text, const juce::File& workingFolder, juce::String& error);

// Where --save-preset TEXT writes: a bare name into the preset folder, a path
// (one with a folder in it) where it points; ".tpreset" is added when the name
// lacks it.
juce::File presetDestination (const juce::String& text, const juce::File& workingFolder);

// Saves the processor's settings as a preset file, through the plug-in's own
// saving. An existing file is replaced only with `overwrite`.
juce::Result savePreset (TolvoAudioProcessor& processor, const juce::File& file, bool overwrite);

// The presets the plug-in's menu lists, with the folder they are in, as text
// or as JSON.
juce::String describePresets (bool json);

// Copies preset files into the preset folder, each checked to load as a
// preset first; a file of the same name already there is never replaced.
// Says what it did, one line per file; fails (with the lines so far) on a
// file that is no preset or cannot be copied.
juce::Result installPresets (const std::vector<juce::File>& files, juce::String& said);

} // namespace tolvo::render
