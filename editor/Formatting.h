#pragma once

#include <juce_core/juce_core.h>

namespace tolvo
{

// A linear level in dB, floored at -100 (and -100 for 0 or less).
float linearToDb (float linear);

// A meter reading: "-inf" below -90 dB, otherwise one decimal ("-3.2").
juce::String formatDb (double db);

// A gain with one decimal, "+" when above 0.05 ("+1.5", "0.0", "-2.3"). A value
// that rounds to zero shows no minus sign.
juce::String formatSignedDb (double db);

} // namespace tolvo
