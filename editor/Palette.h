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

} // namespace tolvo
