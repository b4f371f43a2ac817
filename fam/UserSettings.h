#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace fam
{

// Per-user preferences shared by every instance of the plug-in: the interface
// language, whether help tips show and the chosen colour theme. They live in
// one small file; every read or write opens it, handles one key and closes it
// again. On Linux the file sits where Linux programs keep their settings,
// under XDG_CONFIG_HOME; a file an earlier version left at the framework's
// default place (a folder in the home folder) is moved there once. The language and tips flags are read from
// the file once per process and cached, so a change made by another process is seen after a restart, while
// every instance in this process sees a change at once. Message thread only.
struct UserSettings
{
    static constexpr const char* langKey = "lang";
    static constexpr const char* tipsKey = "tips";
    static constexpr const char* themeKey = "temaPropio";

    // How long a flag write waits for another process to finish its own.
    static constexpr int lockTimeoutMs = 2000;

    static juce::PropertiesFile::Options options();
    static juce::String lockName();

    // Where the settings are kept: on Linux $XDG_CONFIG_HOME/Corvalenduro
    // (~/.config/Corvalenduro when it is unset or not an absolute path), with
    // the name and suffix of the options; elsewhere the framework's place for
    // the options.
    static juce::File settingsFile();
    // Where the framework's default for the options puts the file, and where
    // earlier versions kept it on Linux: ~/Corvalenduro.
    static juce::File frameworkDefaultFile();

    // Moves a settings file found at the framework's default place to
    // settingsFile(), once per process, under the inter-process lock. When a
    // file is already there, it keeps its values and gains only the keys it
    // lacks; the old folder goes when nothing else is left in it. A file that
    // cannot be read safely is left where it is.
    static void moveFromFrameworkDefault();

    // A new settings object over the file, owned by the caller. Constructing
    // it reads the file; destroying it writes the file if a value changed.
    static std::unique_ptr<juce::PropertiesFile> openSettings();

    static bool isEnglish();
    static void setEnglish (bool english);
    static bool tipsOn();
    static void setTipsOn (bool on);

    // Writes one key under the inter-process lock (or without it once the
    // wait runs out); true when the file was already up to date or was
    // written.
    static bool writeLocked (const juce::String& key, const juce::var& value);

    // The stored theme reference; written without the inter-process lock.
    static juce::String readThemeRef();
    static void writeThemeRef (const juce::String& reference);

    // The two-letter language code of the user's locale, lower case; "en"
    // when it cannot be read.
    static juce::String systemLanguageCode();

    // Whether the interface starts in English for a language code: every
    // language but Spanish does.
    static bool englishByDefault (const juce::String& languageCode);

    // Forgets the cached flags and the move, as a new process would; for
    // tests.
    static void forgetCachedFlags() noexcept;
};

} // namespace fam
