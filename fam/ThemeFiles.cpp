/*
 * Turns themes into small XML files and back, lists them and cleans the names they are saved
 * under. A file is one root element with a name and one colour attribute per role, and both
 * reading and writing take the attribute keys from themeRoles. Colours leave through
 * themeColourText and return through parseThemeColour, so the two must agree on the format.
 */
#include "fam/ThemeFiles.h"

#include "fam/UserFolders.h"
#include "fam/XmlFiles.h"

#include <algorithm>

namespace fam
{
namespace
{
constexpr const char* rootTag = "CVTEMA";
constexpr const char* versionAttribute = "version";
constexpr const char* nameAttribute = "nombre";
} // namespace

juce::File themesFolder()
{
    return documentsFolder().getChildFile ("Corvalenduro").getChildFile ("Temas");
}

// Joins plain strings because getChildFile would take a name starting with a tilde as an absolute
// path on Linux and macOS. The name itself is not checked here.
juce::File themeFileNamed (const juce::String& fileName)
{
    return juce::File (themesFolder().getFullPathName() + juce::File::getSeparatorString() + fileName);
}

juce::Array<juce::File> listThemeFiles()
{
    const auto folder = themesFolder();
    if (!folder.isDirectory())
        return {};

    // The framework's directory search matches wildcards ignoring case; this
    // file system tells names apart by case, so the extension must match
    // exactly.
    auto files =
        folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + themeFileExtension);
    files.removeIf ([] (const juce::File& file)
                    { return !file.getFileName().endsWith (themeFileExtension); });
    // Names that compare equal naturally keep a fixed order between them.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               {
                   // Natural order puts Tema 2 before Tema 10; names that differ only in case are
                   // settled by the plain comparison.
                   const int order = a.getFileName().compareNatural (b.getFileName(), false);
                   return order != 0 ? order < 0 : a.getFileName() < b.getFileName();
               });
    return files;
}

std::optional<Theme> readThemeFile (const juce::File& file)
{
    if (file == juce::File() || !file.existsAsFile())
        return std::nullopt;

    const auto root = readXmlFile (file, maxThemeFileBytes);
    if (root == nullptr || !root->getTagName().equalsIgnoreCase (rootTag))
        return std::nullopt;

    Theme theme;
    theme.name = (root->hasAttribute (nameAttribute) ? root->getStringAttribute (nameAttribute)
                                                     : file.getFileNameWithoutExtension())
                     .substring (0, maxThemeNameLength);

    for (size_t role = 0; role < themeRoles.size(); ++role)
    {
        // A missing attribute reads as an empty string, which does not parse, so a file lacking
        // even one role is rejected whole.
        const auto colour = parseThemeColour (root->getStringAttribute (themeRoles[role].key));
        if (!colour)
            return std::nullopt;
        theme.colours[role] = colour->getARGB();
    }
    return theme;
}

bool writeThemeFile (const Theme& theme, const juce::File& file)
{
    juce::XmlElement root (rootTag);
    root.setAttribute (versionAttribute, 1);
    root.setAttribute (nameAttribute, theme.name);
    for (size_t role = 0; role < themeRoles.size(); ++role)
        root.setAttribute (themeRoles[role].key, themeColourText (juce::Colour (theme.colours[role])));

    // A folder that cannot be made shows up as a failed write.
    file.getParentDirectory().createDirectory();
    return writeXmlFile (root, file);
}

juce::String legalThemeFileName (const juce::String& name)
{
    // The end is trimmed again after the removal, which can expose a new ending: "Mar. ?" becomes
    // "Mar. " and then "Mar". The result can be empty.
    return name.trim().removeCharacters ("\"#@,;:<>*^|?\\/").trimCharactersAtEnd (". ");
}

juce::String sanitiseThemeName (const juce::String& name)
{
    return legalThemeFileName (name).substring (0, maxThemeNameLength);
}

std::optional<juce::Colour> parseThemeColour (const juce::String& text)
{
    auto digits = text.trim();
    if (digits.startsWithChar ('#'))
        digits = digits.substring (1);

    // Both #2fc08a and 2FC08A pass, while #fff and eight digits with an alpha do not; the alpha is
    // set to opaque below.
    if (digits.length() != 6 || !digits.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;
    return juce::Colour (0xff000000u | static_cast<juce::uint32> (digits.getHexValue32()));
}

juce::String themeColourText (juce::Colour colour)
{
    // The mask drops the alpha and the padding restores leading zeros: 0xff0a0d14 gives a0d14,
    // then #0a0d14. Unpadded, its five digits would be refused by parseThemeColour.
    return "#" +
           juce::String::toHexString (static_cast<int> (colour.getARGB() & 0xffffffu)).paddedLeft ('0', 6);
}

} // namespace fam
