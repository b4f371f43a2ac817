#pragma once

#include <juce_graphics/juce_graphics.h>

namespace fam
{

// The bold interface font of every caption, button text and value a plug-in
// view paints, in the default sans-serif typeface. Heights are clamped to
// 0.1 ... 10000 as the framework clamps font heights.
juce::Font makeFont (float height);

// The plain (not bold) font of the default typeface, for scale numbers, value
// boxes and tooltips.
juce::Font plainFont (float height);

// The product title: bold 17 with extra letter spacing.
juce::Font titleFont();

} // namespace fam
