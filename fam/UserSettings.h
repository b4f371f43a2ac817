#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace fam
{

// Per-user preferences shared by every instance of the plug-in: the interface
// language, whether help tips show and the chosen colour theme. They live in
// one small file; every read or write opens it, handles one key and closes it
// again. The language and tips flags are read from the file once per process
// and cached, so a change made by another process is seen after a restart,
// while every instance in this process sees a change at once. Message thread
// only.
struct UserSettings
{
    static constexpr const char* langKey = "lang";
    static constexpr const char* tipsKey = "tips";
    static constexpr const char* themeKey = "temaPropio";

    // How long a flag write waits for another process to finish its own.
    static constexpr int lockTimeoutMs = 2000;

    static juce::PropertiesFile::Options options();
    static juce::String lockName();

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

    // Forgets the cached flags, as a new process would; for tests.
    static void forgetCachedFlags() noexcept;
};

} // namespace fam
