#pragma once

#include "tools/render/ParameterText.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tolvo::render
{

inline constexpr double demoSampleRate = 48000.0;
inline constexpr double demoSeconds = 8.0;

// The demo's names inside its folder.
inline constexpr const char* demoDryName = "demo-drums-dry.wav";
inline constexpr const char* demoShapedName = "demo-drums-shaped.wav";
inline constexpr const char* demoPlotName = "demo-drums-shaped.png";

// The synthesized drum loop (48 kHz stereo, 8 s) peaking at -6 dBFS, as a
// 24-bit WAV file, written through a temporary file.
juce::Result writeDemoLoop (const juce::File& file, bool overwrite);

// A punchy setting: more hit, less tail, loudness matched, safety on.
std::vector<ParameterSetting> punchySettings();

} // namespace tolvo::render
