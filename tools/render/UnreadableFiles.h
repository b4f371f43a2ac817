#pragma once

#include <juce_core/juce_core.h>

namespace tolvo::render
{

// Why a file that no reader opens cannot be rendered, from its first bytes:
// the container and the encoding it holds when they are known ("is a WAV file
// with 64-bit floating-point samples, ...", "is a Sony Wave64 (W64) file,
// ..."), with what to convert it to; the generic reason otherwise.
juce::String whyNotReadable (const juce::File& file);

} // namespace tolvo::render
