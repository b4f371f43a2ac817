#include "fam/UserSettings.h"

#include "fam/XmlFiles.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fam
{
namespace
{
// -1 until the key is first read in this process, then 0 or 1. Written only
// on the message thread; atomic so every instance sees one value.
std::atomic<int> langCache{ -1 };
std::atomic<int> tipsCache{ -1 };

// Whether this process has looked for a file at the framework's default
// place. Message thread only.
bool lookedForFrameworkDefault = false;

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

// A settings object over a file. A file the reader must not see reads as
// empty, and the next write starts the file afresh. It is set aside rather
// than deleted, so a file someone edited by hand is not lost. If it cannot be
// moved, nothing could be written there either: the settings then read empty
// and never save.
std::unique_ptr<juce::PropertiesFile> openSettingsAt (const juce::File& file)
{
    const auto o = UserSettings::options();
    if (file.existsAsFile() && !isSafeToRead (file))
    {
        const auto setAside = file.getSiblingFile (file.getFileName() + ".damaged");
        if (!file.moveFileTo (setAside))
            return std::make_unique<juce::PropertiesFile> (juce::File(), o);
    }
    return std::make_unique<juce::PropertiesFile> (file, o);
}

// Whether two paths name one file, a link on the way or a path spelled
// another way included.
bool sameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(),
                                        error);
}

// Moves or merges an old settings file into the new place; the caller holds
// the inter-process lock.
void moveSettingsFile (const juce::File& from, const juce::File& to)
{
    if (!from.existsAsFile() || !isSafeToRead (from))
        return;

    if (!to.exists())
    {
        if (!to.getParentDirectory().createDirectory() || !from.moveFileTo (to))
            return;
    }
    else
    {
        // Both exist: a version that used the old place ran after this one.
        // The new file's values stand; the old one adds only what it lacks.
        juce::PropertiesFile old (from, UserSettings::options());
        const auto settings = openSettingsAt (to);
        const auto& values = old.getAllProperties();
        for (int i = 0; i < values.size(); ++i)
            if (!settings->containsKey (values.getAllKeys()[i]))
                settings->setValue (values.getAllKeys()[i], values.getAllValues()[i]);
        const juce::ScopedLock fileLock (settings->getLock());
        if (!settings->saveIfNeeded() || !from.deleteFile())
            return;
    }

    // The folder the old place made in the home folder, once it is empty.
    const auto folder = from.getParentDirectory();
    if (folder.isDirectory() &&
        folder
            .findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no)
            .isEmpty())
        folder.deleteFile();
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

juce::File UserSettings::frameworkDefaultFile()
{
    return options().getDefaultFile();
}

juce::File UserSettings::settingsFile()
{
#if JUCE_LINUX || JUCE_BSD
    // The XDG base directory rule: a value that is not an absolute path is
    // ignored.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto config =
        juce::File::isAbsolutePath (configHome) ? juce::File (configHome) : juce::File ("~/.config");
    const auto o = options();
    return config.getChildFile (o.folderName).getChildFile (o.applicationName + o.filenameSuffix);
#else
    return frameworkDefaultFile();
#endif
}

void UserSettings::moveFromFrameworkDefault()
{
    if (lookedForFrameworkDefault)
        return;
    lookedForFrameworkDefault = true;

    const auto from = frameworkDefaultFile();
    const auto to = settingsFile();
    if (!from.existsAsFile() || sameFile (from, to))
        return;

    // Another process starting at the same moment may be moving it too.
    juce::InterProcessLock lock (lockName());
    const bool locked = lock.enter (lockTimeoutMs);
    moveSettingsFile (from, to);
    if (locked)
        lock.exit();
}

std::unique_ptr<juce::PropertiesFile> UserSettings::openSettings()
{
    moveFromFrameworkDefault();
    return openSettingsAt (settingsFile());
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
    // Before this lock is taken: the move takes one of its own, and a
    // process's second lock on the same file, once released, would release
    // the first as well.
    moveFromFrameworkDefault();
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
    lookedForFrameworkDefault = false;
}

} // namespace fam
