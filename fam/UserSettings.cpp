#include "fam/UserSettings.h"

#include "fam/XmlFiles.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace fam
{
namespace
{
// -1 until the key is first read in this process, then 0 or 1. Written only
// on the message thread; atomic so every instance sees one value.
std::atomic<int> langCache{ -1 };
std::atomic<int> tipsCache{ -1 };

// The settings file holds three short keys. A larger one is not ours, and
// checking it would mean reading all of it.
constexpr juce::int64 maxSettingsBytes = 1 << 20;

bool readCachedFlag (std::atomic<int>& cache, const char* key, bool defaultValue)
{
    if (cache.load() == -1)
    {
        const bool value = UserSettings::openSettings()->getBoolValue (key, defaultValue);
        cache.exchange (value ? 1 : 0);
    }
    return cache.load() == 1;
}

void writeFlag (std::atomic<int>& cache, const char* key, bool value)
{
    cache.exchange (value ? 1 : 0);
    UserSettings::writeLocked (key, value);
}

// Whether the framework's settings reader can be given the file safely. Its
// XML parser reads past its buffer on malformed UTF-8 and overflows its stack
// on deep nesting. Its binary layouts, which we never write, take keys and
// values in any bytes and would save them back as XML that no longer reads, so
// only XML is let through.
bool isSafeToRead (const juce::File& file)
{
    if (file.getSize() > maxSettingsBytes)
        return false;

    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes) || bytes.getSize() > static_cast<size_t> (maxSettingsBytes))
        return false;

    const auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();

    // The framework's parser skips a UTF-8 byte-order mark.
    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
    {
        data += 3;
        size -= 3;
    }
    const auto length = validUtf8Length (reinterpret_cast<const unsigned char*> (data), size);
    return length.has_value() && isPlainXml ({ data, *length });
}
} // namespace

juce::PropertiesFile::Options UserSettings::options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Tolvo";
    o.filenameSuffix = ".settings";
    o.folderName = "Corvalenduro";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = -1;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::String UserSettings::lockName()
{
    return "Corvalenduro_" + options().applicationName;
}

std::unique_ptr<juce::PropertiesFile> UserSettings::openSettings()
{
    const auto o = options();
    const auto file = o.getDefaultFile();

    // A file the reader must not see reads as empty, and the next write
    // starts the file afresh. It is set aside rather than deleted, so a file
    // someone edited by hand is not lost. If it cannot be moved, nothing could
    // be written there either: the settings then read empty and never save.
    if (file.existsAsFile() && !isSafeToRead (file))
    {
        const auto setAside = file.getSiblingFile (file.getFileName() + ".damaged");
        if (!file.moveFileTo (setAside))
            return std::make_unique<juce::PropertiesFile> (juce::File(), o);
    }
    return std::make_unique<juce::PropertiesFile> (o);
}

bool UserSettings::isEnglish()
{
    return readCachedFlag (langCache, langKey, englishByDefault (systemLanguageCode()));
}

void UserSettings::setEnglish (bool english)
{
    writeFlag (langCache, langKey, english);
}

bool UserSettings::tipsOn()
{
    return readCachedFlag (tipsCache, tipsKey, true);
}

void UserSettings::setTipsOn (bool on)
{
    writeFlag (tipsCache, tipsKey, on);
}

bool UserSettings::writeLocked (const juce::String& key, const juce::var& value)
{
    juce::InterProcessLock lock (lockName());
    const bool locked = lock.enter (lockTimeoutMs);

    bool saved = false;
    {
        const auto settings = openSettings();
        settings->setValue (key, value);
        const juce::ScopedLock fileLock (settings->getLock());
        saved = settings->saveIfNeeded();
    }

    if (locked)
        lock.exit();
    return saved;
}

juce::String UserSettings::readThemeRef()
{
    return openSettings()->getValue (themeKey, {});
}

void UserSettings::writeThemeRef (const juce::String& reference)
{
    openSettings()->setValue (themeKey, reference);
}

juce::String UserSettings::systemLanguageCode()
{
    // The framework's own answer on Linux is the locale's language name
    // ("Spanish"), not its code, and it switches the process locale to get
    // it, which a plug-in must not do inside a host. The locale's name in the
    // environment, in the order the C library consults it for messages,
    // starts with the code.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const char* value = std::getenv (variable);
        if (value == nullptr || *value == 0)
            continue;

        const auto code =
            juce::String (juce::CharPointer_UTF8 (value))
                .initialSectionContainingOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        if (code.length() == 2 || code.length() == 3)
            return code.toLowerCase();
        return "en";
    }
    return "en";
}

bool UserSettings::englishByDefault (const juce::String& languageCode)
{
    return !languageCode.startsWithIgnoreCase ("es");
}

void UserSettings::forgetCachedFlags() noexcept
{
    langCache.store (-1);
    tipsCache.store (-1);
}

} // namespace fam
