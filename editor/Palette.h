#pragma once

#include "fam/Theme.h"

namespace tolvo
{

using Role = fam::ThemeRole;

// The process-wide theme colours, read at the moment of painting so that a
// theme change or a live edit shows at the next paint.
inline juce::Colour themeColour (Role role) noexcept
{
    return fam::themePalette()[role];
}

inline juce::Colour bordeColour() noexcept
{
    return fam::themePalette().borde();
}

inline juce::Colour avisoColour() noexcept
{
    return fam::themePalette().aviso();
}

// The views are rounded panels on the editor's background, repainted at every
// refresh. Each paints that background into its own corners and is opaque, so
// the framework does not paint the content behind it first: the largest area
// of a refresh is filled once, not twice.
inline void fillPanel (juce::Graphics& g, juce::Rectangle<float> bounds, float corner)
{
    g.setColour (themeColour (Role::fondo));
    for (const auto& square :
         { bounds.withSize (corner, corner), bounds.withLeft (bounds.getRight() - corner).withHeight (corner),
           bounds.withTop (bounds.getBottom() - corner).withWidth (corner),
           bounds.withTrimmedLeft (bounds.getWidth() - corner).withTrimmedTop (bounds.getHeight() - corner) })
        g.fillRect (square);
    g.setColour (themeColour (Role::panel));
    g.fillRoundedRectangle (bounds, corner);
}

} // namespace tolvo
