// The per-user settings file, which every instance in every host reads: left
// half-written by a crash, edited by hand, or not ours at all. Reading it
// either takes it as it is or sets it aside whole; the flags and the theme
// reference then read as booleans and text, what is written reads back, and
// saving what was read again gives the same bytes.

#include "FileBytes.h"
#include "FuzzEntry.h"
#include "fam/UserSettings.h"

#include <string>

namespace tolvo::fuzz
{
namespace
{
Verdict settingsFile (const std::uint8_t* data, std::size_t size)
{
    using fam::UserSettings;
    const auto file = UserSettings::settingsFile();
    const auto setAside = file.getSiblingFile (file.getFileName() + ".damaged");
    setAside.deleteFile();
    file.getParentDirectory().createDirectory();
    if (!file.replaceWithData (data, size))
        return "could not write the settings file";
    const auto original =
        size == 0 ? std::string() : std::string (reinterpret_cast<const char*> (data), size);

    UserSettings::forgetCachedFlags();
    const bool english = UserSettings::isEnglish();
    const bool tips = UserSettings::tipsOn();
    const auto reference = UserSettings::readThemeRef();

    const bool keptInPlace = fileBytes (file) == original && !setAside.exists();
    const bool setAsideWhole = !file.exists() && fileBytes (setAside) == original;
    if (!keptInPlace && !setAsideWhole)
        return "reading the settings neither kept the file nor set it aside whole";

    // Saving what was read, then reading and saving again.
    UserSettings::openSettings()->save();
    const auto saved = fileBytes (file);
    UserSettings::openSettings()->save();
    if (fileBytes (file) != saved)
        return "save, load, save gave different bytes";

    UserSettings::setEnglish (!english);
    UserSettings::setTipsOn (!tips);
    const auto newReference = reference.isEmpty() ? juce::String ("familia:prueba") : juce::String();
    UserSettings::writeThemeRef (newReference);
    UserSettings::forgetCachedFlags();
    if (UserSettings::isEnglish() == english || UserSettings::tipsOn() == tips)
        return "a flag written after reading this file does not read back";
    if (UserSettings::readThemeRef() != newReference)
        return "a theme reference written after reading this file does not read back";
    return {};
}
} // namespace

TOLVO_FUZZ_TARGET (settings_file, settingsFile);

} // namespace tolvo::fuzz
