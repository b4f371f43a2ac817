/*
 * Gives the tests of settings and themes a clean start. FamTest deletes the settings and theme
 * files, drops cached flags and restores the factory palette before each test, while its
 * ScopedEnvironment members fix the locale for the fixture's whole life. The write helpers then
 * put file contents in place for a test to read.
 */
#pragma once

#include "fam/Theme.h"
#include "fam/ThemeFiles.h"
#include "fam/UserSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace fam::test
{

inline juce::File settingsFile()
{
    return UserSettings::settingsFile();
}

// Compares colours as text, so failures are readable. Alpha is not part of that text.
inline std::string hex (juce::Colour c)
{
    return themeColourText (c).toStdString();
}

inline std::string hex (juce::uint32 argb)
{
    return hex (juce::Colour (argb));
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const char* value) : name (nameToSet)
    {
        // The old value is copied, because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv (name))
            previous = old;
        else
            hadValue = false;
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (hadValue)
            ::setenv (name, previous.c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name;
    std::string previous;
    bool hadValue = true;
};

// Every test starts as a new process on a machine where no settings file and
// no theme exist yet, with an English locale.
class FamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settingsFile().deleteFile();
        settingsFile().getSiblingFile (settingsFile().getFileName() + ".damaged").deleteFile();
        UserSettings::frameworkDefaultFile().getParentDirectory().deleteRecursively();
        themesFolder().deleteRecursively();
        // Dropped after the files are deleted, so no flag read from them survives.
        UserSettings::forgetCachedFlags();
        themePalette().setFactory();
    }

    void TearDown() override { UserSettings::forgetCachedFlags(); }

    static void writeSettingsText (const juce::String& text)
    {
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithText (text));
    }

    static void writeSettingsBytes (const std::string& bytes)
    {
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithData (bytes.data(), bytes.size()));
    }

    static juce::File writeThemeText (const juce::String& fileName, const juce::String& text)
    {
        themesFolder().createDirectory();
        const auto file = themeFileNamed (fileName);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // Members are constructed before SetUp and destroyed after TearDown, so both run under this
    // locale.
    ScopedEnvironment lcAll{ "LC_ALL", "en_GB.UTF-8" };
    ScopedEnvironment lcMessages{ "LC_MESSAGES", nullptr };
    ScopedEnvironment lang{ "LANG", nullptr };
};

} // namespace fam::test
