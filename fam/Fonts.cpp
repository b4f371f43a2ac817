#include "fam/Fonts.h"

namespace fam
{
namespace
{
float limitedHeight (float height)
{
    return juce::jlimit (0.1f, 10000.0f, height);
}
} // namespace

// This framework version builds fonts from a height and style flags; the
// default typeface is its sans-serif one.
juce::Font makeFont (float height)
{
    return juce::Font (limitedHeight (height), juce::Font::bold);
}

juce::Font plainFont (float height)
{
    return juce::Font (limitedHeight (height), juce::Font::plain);
}

juce::Font titleFont()
{
    // The spacing is a share of the font height added between letters.
    return makeFont (17.0f).withExtraKerningFactor (0.14f);
}

} // namespace fam
