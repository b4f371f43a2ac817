/*
 * Converts linear levels to dB and dB to display text; the -100 given for silence is below -90, so
 * it prints as "-inf".
 */
#include "editor/Formatting.h"

#include <cmath>

namespace tolvo
{
namespace
{
juce::String oneDecimal (double value)
{
    // -0.04 would otherwise print as "-0.0".
    if (std::round (value * 10.0) == 0.0)
        value = 0.0;
    return juce::String (value, 1);
}
} // namespace

float linearToDb (float linear)
{
    // Written as a negation so that NaN also returns the floor.
    if (!(linear > 0.0f))
        return -100.0f;
    return juce::jmax (-100.0f, 20.0f * std::log10 (linear));
}

juce::String formatDb (double db)
{
    if (db < -90.0)
        return "-inf";
    return oneDecimal (db);
}

juce::String formatSignedDb (double db)
{
    return (db > 0.05 ? "+" : "") + oneDecimal (db);
}

} // namespace tolvo
