#pragma once

#include "tools/render/PulseHistory.h"
#include "tools/render/RenderReport.h"

#include <juce_graphics/juce_graphics.h>

namespace tolvo::render
{

// Draws the file in the look of the plug-in's pulse view (input envelope in
// grey, output line, attack bars in coral, sustain bars in teal, around a zero
// line), with a title, the settings, labelled level, gain and time axes, where
// the safety limiter acted, and the report's figures. A long file (see
// PulseHistory) gets an overview of the whole file (short-term loudness, the
// typical shaping) and its busiest minute in that look.
juce::Image drawPulsePlot (const PulseHistory& history, const FileReport& report);

// Writes the picture as PNG through a temporary file. False with `error` set
// when it fails.
bool writePng (const juce::Image& image, const juce::File& file, bool overwrite, juce::String& error);

} // namespace tolvo::render
