#pragma once

#include "fam/Theme.h"

#include <optional>

namespace fam
{

inline constexpr const char* themeFileExtension = ".cvtema";
inline constexpr int maxThemeNameLength = 60;
inline constexpr std::size_t maxThemeFileBytes = 65536;

// Documents/Corvalenduro/Temas. Reading never creates it; writing a theme does.
juce::File themesFolder();

// The file of that name directly inside the themes folder. The name must be a
// plain file name; unlike File::getChildFile, a leading "~" stays part of the
// name instead of naming a home folder.
juce::File themeFileNamed (const juce::String& fileName);

// The ".cvtema" files directly inside the themes folder, in natural order of
// their names ignoring case, so "Tema 2" comes before "Tema 10".
juce::Array<juce::File> listThemeFiles();

std::optional<Theme> readThemeFile (const juce::File& file);
bool writeThemeFile (const Theme& theme, const juce::File& file);

// The name with white space trimmed, the characters file names may not hold
// removed, trailing full stops and spaces dropped, cut to 60 characters; may
// be empty.
juce::String sanitiseThemeName (const juce::String& name);

// The same without the length cut: what a theme file name must equal to be
// followed as a reference.
juce::String legalThemeFileName (const juce::String& name);

// "#rrggbb" or "rrggbb", hexadecimal digits in either case, surrounding white
// space ignored; anything else is refused.
std::optional<juce::Colour> parseThemeColour (const juce::String& text);

// "#" and six lower-case hexadecimal digits; the alpha is not written.
juce::String themeColourText (juce::Colour colour);

} // namespace fam
