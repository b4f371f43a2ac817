#pragma once

#include "tools/DrumLoop.h"

#include <string>

namespace tolvo::signals
{

// Writes a stereo 32-bit float WAV file. Returns false when the file could not
// be written completely.
bool writeFloatWav (const std::string& path, const StereoSignal& signal);

} // namespace tolvo::signals
