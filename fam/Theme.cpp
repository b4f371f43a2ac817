/*
 * Holds the theme the whole process paints with, in three pieces of state: the reference naming
 * it, the palette and a change counter. A selection updates the reference, writes it to the user
 * settings, recolours the palette and only then raises the counter, so code that sees a new count
 * finds the new colours in place. Loading goes the other way, from the stored reference to a
 * family theme or a theme file.
 */
#include "fam/Theme.h"

#include "fam/ThemeFiles.h"
#include "fam/UserSettings.h"

#include "FamBinaryData.h"

#include <algorithm>

namespace fam
{
namespace
{
// The reference is read and written on the message thread only.
juce::String& storedReference()
{
    static juce::String reference;
    return reference;
}

std::atomic<int> generation{ 0 };

// Pulls an index into the table's range: with six family themes, -1 gives 0 and 9 gives 5.
int clampFamilyIndex (int index) noexcept
{
    return std::clamp (index, 0, static_cast<int> (familyThemes.size()) - 1);
}

const char* familyName (const FamilyTheme& entry, bool english) noexcept
{
    return english ? entry.englishName : entry.spanishName;
}

// The colour every emblem cut-out is drawn in; it stands for the background.
constexpr const char* emblemCutOutColour = "#0a0d14";
} // namespace

ThemeColours ThemePalette::roleColours() const noexcept
{
    ThemeColours colours{};
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = roles[i].load (std::memory_order_relaxed);
    return colours;
}

void ThemePalette::setRoleColours (const ThemeColours& colours) noexcept
{
    for (size_t i = 0; i < colours.size(); ++i)
        roles[i].store (colours[i], std::memory_order_relaxed);

    // The border lies 15% of the way from the plate colour to the label colour; for Jade's red
    // channel, 28 towards 125 gives about 42.
    const auto plates = juce::Colour (colours[static_cast<size_t> (ThemeRole::placa)]);
    const auto labels = juce::Colour (colours[static_cast<size_t> (ThemeRole::rotulos)]);
    border.store (plates.interpolatedWith (labels, 0.15f).getARGB(), std::memory_order_relaxed);
}

// Stores the border directly, because setRoleColours would mix a slightly different one from the
// same roles, with a red of about 41 instead of 40.
void ThemePalette::setFactory() noexcept
{
    for (size_t i = 0; i < factoryColours.size(); ++i)
        roles[i].store (factoryColours[i], std::memory_order_relaxed);
    border.store (factoryBorde, std::memory_order_relaxed);
}

ThemePalette& themePalette() noexcept
{
    static ThemePalette palette;
    return palette;
}

juce::String currentThemeRef()
{
    return storedReference();
}

int themeGeneration() noexcept
{
    return generation.load();
}

Theme factoryTheme()
{
    return { {}, factoryColours };
}

void applyTheme (const Theme& theme)
{
    themePalette().setRoleColours (theme.colours);
}

void loadStoredTheme()
{
    // Cleared first, so that a reference that fails to resolve leaves an empty one in memory,
    // matching the factory palette set below.
    storedReference() = {};
    const auto reference = UserSettings::readThemeRef();

    if (const auto theme = resolveThemeRef (reference, UserSettings::isEnglish()))
    {
        storedReference() = reference;
        applyTheme (*theme);
    }
    else
    {
        // The stale reference stays in the settings until another theme is
        // chosen.
        themePalette().setFactory();
    }
    ++generation;
}

void selectFactoryTheme()
{
    storedReference() = {};
    UserSettings::writeThemeRef ({});
    themePalette().setFactory();
    ++generation;
}

void selectFamilyTheme (int index)
{
    index = clampFamilyIndex (index);
    storedReference() = juce::String (familyRefPrefix) + familyThemes[static_cast<size_t> (index)].key;
    UserSettings::writeThemeRef (storedReference());
    applyTheme (familyTheme (index, UserSettings::isEnglish()));
    ++generation;
}

bool selectThemeFile (const juce::File& file)
{
    const auto theme = readThemeFile (file);
    if (!theme)
        return false;

    // The folder is dropped here; a later load looks for this name in the themes folder.
    storedReference() = file.getFileName();
    UserSettings::writeThemeRef (storedReference());
    applyTheme (*theme);
    ++generation;
    return true;
}

// A file theme is named after its file, not after the name written inside it. Only the last
// extension goes, so a.b.c shows as a.b, and the factory theme's empty reference gives an empty
// name.
Theme currentTheme()
{
    Theme theme;
    const auto& reference = storedReference();
    if (const int index = familyThemeIndex (reference); index >= 0)
        theme.name = familyName (familyThemes[static_cast<size_t> (index)], UserSettings::isEnglish());
    else
        theme.name =
            reference.containsChar ('.') ? reference.upToLastOccurrenceOf (".", false, false) : reference;
    theme.colours = themePalette().roleColours();
    return theme;
}

// Prefix and key must match exactly, case included: familia:hielo gives 2, familia:Hielo gives -1.
int familyThemeIndex (const juce::String& reference)
{
    if (!reference.startsWith (familyRefPrefix))
        return -1;

    for (size_t i = 0; i < familyThemes.size(); ++i)
        if (reference == juce::String (familyRefPrefix) + familyThemes[i].key)
            return static_cast<int> (i);
    return -1;
}

Theme familyTheme (int index, bool english)
{
    const auto& entry = familyThemes[static_cast<size_t> (clampFamilyIndex (index))];
    return { juce::String (juce::CharPointer_UTF8 (familyName (entry, english))), entry.colours };
}

// Family references are tried before file names. One with an unknown key goes on to the file name
// check and fails there, because legalThemeFileName strips its colon and the result no longer
// equals the reference.
std::optional<Theme> resolveThemeRef (const juce::String& reference, bool english)
{
    if (reference.isEmpty())
        return std::nullopt;

    if (const int index = familyThemeIndex (reference); index >= 0)
        return familyTheme (index, english);

    // Only a plain file name inside the themes folder is followed: nothing
    // with a folder separator or another character a theme file name cannot
    // hold. The 60-character cut of theme names is not applied here, so a
    // theme saved under a name of 54 to 60 characters, whose file name is
    // longer than that, is restored like any other.
    if (legalThemeFileName (reference) != reference)
        return std::nullopt;

    return readThemeFile (themeFileNamed (reference));
}

std::unique_ptr<juce::Drawable> themedEmblem()
{
    const auto background = themeColourText (themePalette()[ThemeRole::fondo]);
    // The colour is swapped in the SVG text before parsing, so the drawable keeps the background
    // of this moment and has to be built again after a theme change.
    const auto svg =
        juce::String::fromUTF8 (FamBinaryData::emblema_pequeno_svg, FamBinaryData::emblema_pequeno_svgSize)
            .replace (emblemCutOutColour, background, true);

    const auto xml = juce::parseXML (svg);
    if (xml == nullptr)
        return nullptr;
    return juce::Drawable::createFromSVG (*xml);
}

} // namespace fam
