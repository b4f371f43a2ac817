// A theme file, as users share them and text editors damage them. Reading is
// all a refused file may cause: it stays as it was. An accepted theme has a
// name of at most 60 characters and eight opaque colours, and written out and
// read back it is the same theme, written in the same bytes.

#include "FileBytes.h"
#include "FuzzEntry.h"
#include "fam/ThemeFiles.h"

#include <string>

namespace tolvo::fuzz
{
namespace
{
Verdict themeFile (const std::uint8_t* data, std::size_t size)
{
    const juce::File folder (scratchFolder());
    const auto input = folder.getChildFile ("Fuzzed.cvtema");
    if (!input.replaceWithData (data, size))
        return "could not write the input file";
    const auto original =
        size == 0 ? std::string() : std::string (reinterpret_cast<const char*> (data), size);

    const auto theme = fam::readThemeFile (input);
    if (fileBytes (input) != original)
        return "reading a theme file changed it";
    if (!theme)
        return {};

    if (theme->name.length() > fam::maxThemeNameLength)
        return "theme name of " + std::to_string (theme->name.length()) + " characters";
    for (const auto colour : theme->colours)
        if ((colour >> 24) != 0xff)
            return "a colour that is not opaque: " +
                   juce::String::toHexString (static_cast<int> (colour)).toStdString();

    const auto first = folder.getChildFile ("a").getChildFile ("Round Trip.cvtema");
    const auto second = folder.getChildFile ("b").getChildFile ("Round Trip.cvtema");
    first.getParentDirectory().createDirectory();
    second.getParentDirectory().createDirectory();
    if (!fam::writeThemeFile (*theme, first))
        return "writing the theme back failed";
    const auto reread = fam::readThemeFile (first);
    if (!reread)
        return "the theme written back is refused";
    if (!(*reread == *theme))
        return "the theme written back reads differently, named \"" + reread->name.toStdString() +
               "\" instead of \"" + theme->name.toStdString() + "\"";
    if (!fam::writeThemeFile (*reread, second))
        return "writing the theme a second time failed";
    if (fileBytes (first) != fileBytes (second))
        return "write, read, write gave different bytes";
    return {};
}
} // namespace

TOLVO_FUZZ_TARGET (theme_file, themeFile);

} // namespace tolvo::fuzz
