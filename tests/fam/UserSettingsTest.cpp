/*
 * Checks where the settings file lives, how a file at the old place is taken over, and how reads
 * and writes cope with caching, damage, a held lock and a failed save. A test usually plants a
 * file or a locale, calls UserSettings, then looks at the disk through storedValue. The two views
 * can differ, because the language and tips flags stay in memory once read. A planted file must
 * therefore come before the first flag read, or be followed by forgetCachedFlags.
 */
#include "tests/fam/FamTestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace fam::test
{
namespace
{
using UserSettingsTest = FamTest;

// Opens a new reader at each call, so the answer comes from the disk and not from the cached
// flags. The fallback text tells a missing key from an empty value.
juce::String storedValue (const char* key)
{
    juce::PropertiesFile reader (settingsFile(), UserSettings::options());
    return reader.getValue (key, "<absent>");
}

TEST (UserSettingsLanguage, TheLocaleNameGivesTheCodeAndOnlySpanishStartsInSpanish)
{
    // A null pointer means the variable is unset, "" that it is set but empty. An empty LC_ALL is
    // passed over, so LANG=fr_FR gives "fr"; LC_ALL=C counts as a choice, so LANG=es_ES.UTF-8 is
    // not reached and the code is "en".
    struct Case
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* code;
    };
    const Case cases[] = {
        { "es_ES.UTF-8", nullptr, nullptr, "es" }, { nullptr, "es_AR.UTF-8", "en_US.UTF-8", "es" },
        { nullptr, nullptr, "pt_BR.UTF-8", "pt" }, { "de_DE@euro", nullptr, "es_ES.UTF-8", "de" },
        { "ES", nullptr, nullptr, "es" },          { "", nullptr, "fr_FR", "fr" },
        { "C", nullptr, "es_ES.UTF-8", "en" },     { "POSIX", nullptr, nullptr, "en" },
        { nullptr, nullptr, nullptr, "en" },
    };
    for (const auto& c : cases)
    {
        // The three variables are replaced together, so the locale of the machine running the test
        // cannot decide a case.
        const ScopedEnvironment all ("LC_ALL", c.lcAll), messages ("LC_MESSAGES", c.lcMessages),
            lang ("LANG", c.lang);
        EXPECT_EQ (UserSettings::systemLanguageCode(), c.code)
            << "LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)")
            << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "(unset)")
            << " LANG=" << (c.lang ? c.lang : "(unset)");
    }

    EXPECT_FALSE (UserSettings::englishByDefault ("es"));
    EXPECT_FALSE (UserSettings::englishByDefault ("ES"));
    EXPECT_TRUE (UserSettings::englishByDefault ("en"));
    // Shares its first letter with "es": the whole code has to match, not its beginning.
    EXPECT_TRUE (UserSettings::englishByDefault ("et"));
}

TEST (UserSettingsPlace, TheFileLivesUnderTheXdgConfigFolder)
{
    // Asked for at run time, so the expected paths follow whatever home folder the test runs with.
    const auto home = juce::File ("~").getFullPathName();
    const struct
    {
        const char* configHome;
        juce::String folder;
    } cases[] = {
        { "/tmp/tolvo-config", "/tmp/tolvo-config" },
        { nullptr, home + "/.config" },
        { "", home + "/.config" },
        // The XDG rule: a path that is not absolute is ignored.
        { "relative/config", home + "/.config" },
    };
    for (const auto& c : cases)
    {
        const ScopedEnvironment configHome ("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ (UserSettings::settingsFile().getFullPathName(), c.folder + "/Corvalenduro/Tolvo.settings")
            << "XDG_CONFIG_HOME=" << (c.configHome != nullptr ? c.configHome : "(unset)");
    }
    EXPECT_EQ (UserSettings::frameworkDefaultFile().getFullPathName(), home + "/Corvalenduro/Tolvo.settings")
        << "where earlier versions kept it";
}

// Where earlier versions kept the settings: a visible folder in the home folder.
class SettingsMove : public FamTest
{
protected:
    // Returns void because ASSERT_TRUE needs that. A failure leaves this helper but not the test
    // that called it.
    static void writeOldSettings (const std::string& bytes)
    {
        const auto old = UserSettings::frameworkDefaultFile();
        old.getParentDirectory().createDirectory();
        ASSERT_TRUE (old.replaceWithData (bytes.data(), bytes.size()));
    }

    // Both flags are 0 while a test without a file reads them as true, so a false result proves
    // that the value came from here. UserSettings has no use for otraCosa, which stands for a
    // foreign key.
    static const char* oldSettings()
    {
        return "<PROPERTIES><VALUE name=\"lang\" val=\"0\"/><VALUE name=\"tips\" val=\"0\"/>"
               "<VALUE name=\"temaPropio\" val=\"Noche.cvtema\"/><VALUE name=\"otraCosa\" val=\"7\"/>"
               "</PROPERTIES>";
    }
};

TEST_F (SettingsMove, AFileAtTheOldPlaceMovesOnceWithEveryValue)
{
    writeOldSettings (oldSettings());
    // Nothing asks for the move: the first read has to bring it about.
    EXPECT_FALSE (UserSettings::isEnglish());
    EXPECT_FALSE (UserSettings::tipsOn());
    EXPECT_EQ (UserSettings::readThemeRef(), "Noche.cvtema");

    EXPECT_EQ (storedValue ("otraCosa"), "7") << "keys that are not ours move too";
    EXPECT_FALSE (UserSettings::frameworkDefaultFile().exists());
    EXPECT_FALSE (UserSettings::frameworkDefaultFile().getParentDirectory().exists())
        << "the folder it made in the home folder goes once empty";

    // Later writes go to the new place only.
    UserSettings::setEnglish (true);
    EXPECT_EQ (storedValue (UserSettings::langKey), "1");
    EXPECT_FALSE (UserSettings::frameworkDefaultFile().exists());
}

TEST_F (SettingsMove, AnOldFileBesideANewOneOnlyAddsWhatTheNewOneLacks)
{
    // Has lang but neither tips nor temaPropio, so one key clashes with the old file and the
    // others are missing.
    writeSettingsText ("<PROPERTIES><VALUE name=\"lang\" val=\"1\"/></PROPERTIES>");
    writeOldSettings (oldSettings());
    // A second file in the old folder. The test before expects the folder to go once empty; with
    // this one in it, it must stay.
    const auto neighbour = UserSettings::frameworkDefaultFile().getSiblingFile ("Otro.settings");
    ASSERT_TRUE (neighbour.replaceWithText ("<PROPERTIES/>"));

    // The merge traced: lang is 1 here and 0 in the old file, and 1 wins; tips=0 and Noche.cvtema
    // exist in the old file alone and are taken from it.
    EXPECT_TRUE (UserSettings::isEnglish()) << "the new file's value stands";
    EXPECT_FALSE (UserSettings::tipsOn());
    EXPECT_EQ (UserSettings::readThemeRef(), "Noche.cvtema");
    EXPECT_FALSE (UserSettings::frameworkDefaultFile().exists());
    EXPECT_TRUE (neighbour.existsAsFile()) << "another program's file, and so the folder, stay";
}

TEST_F (SettingsMove, AnOldPlaceThatIsTheNewOneThroughALinkIsLeftAsItIs)
{
    // A user who linked the old folder to the new one has one file, seen
    // from both places: merging it into itself must not delete it.
    writeSettingsText ("<PROPERTIES><VALUE name=\"lang\" val=\"0\"/></PROPERTIES>");
    const auto oldFolder = UserSettings::frameworkDefaultFile().getParentDirectory();
    // Called on the target and given the link to make: oldFolder becomes a link to the new
    // settings folder. False means that nothing already there is replaced.
    ASSERT_TRUE (settingsFile().getParentDirectory().createSymbolicLink (oldFolder, false));
    // Makes sure the file is visible through the link; without that, the checks below would pass
    // with no old file at all.
    ASSERT_TRUE (UserSettings::frameworkDefaultFile().existsAsFile());

    EXPECT_FALSE (UserSettings::isEnglish());
    EXPECT_TRUE (settingsFile().existsAsFile()) << "the only copy was deleted";
    EXPECT_TRUE (oldFolder.isSymbolicLink()) << "the user's link was removed";
    EXPECT_EQ (storedValue (UserSettings::langKey), "0");
}

TEST_F (SettingsMove, AnOldFileThatCannotBeReadSafelyStaysWhereItIs)
{
    writeSettingsText ("<PROPERTIES><VALUE name=\"lang\" val=\"0\"/></PROPERTIES>");
    // The byte 0xff cannot occur in valid UTF-8. The new file has no tips value, so reading one
    // from here would show.
    writeOldSettings ("<PROPERTIES><VALUE name=\"tips\" val=\"\xff\"/></PROPERTIES>");
    EXPECT_FALSE (UserSettings::isEnglish());
    EXPECT_TRUE (UserSettings::tipsOn()) << "nothing was read from it";
    EXPECT_TRUE (UserSettings::frameworkDefaultFile().existsAsFile()) << "nothing is lost";
}

TEST_F (UserSettingsTest, FirstRunFollowsTheSystemLanguageAndWritesNothing)
{
    {
        // Must be in force before the first isEnglish, which fixes the answer in the cache.
        const ScopedEnvironment spanish ("LC_ALL", "es_MX.UTF-8");
        EXPECT_FALSE (UserSettings::isEnglish());
        EXPECT_TRUE (UserSettings::tipsOn());
        EXPECT_TRUE (UserSettings::readThemeRef().isEmpty());
    }
    EXPECT_FALSE (settingsFile().exists()) << "reading must not create " << settingsFile().getFullPathName();

    // Without this the Spanish answer from the block above would still be cached, and the change
    // of locale would not be seen.
    UserSettings::forgetCachedFlags();
    EXPECT_TRUE (UserSettings::isEnglish()) << "any other language starts in English";
}

TEST_F (UserSettingsTest, FlagsAreReadOncePerProcessAndWrittenAsOneOrZero)
{
    // These two reads fill the cache, with no file present yet.
    EXPECT_TRUE (UserSettings::isEnglish());
    EXPECT_TRUE (UserSettings::tipsOn());

    // Another process changes the file: this process keeps what it read.
    writeSettingsText (
        "<PROPERTIES><VALUE name=\"lang\" val=\"0\"/><VALUE name=\"tips\" val=\"0\"/></PROPERTIES>");
    EXPECT_TRUE (UserSettings::isEnglish());
    EXPECT_TRUE (UserSettings::tipsOn());

    // A restart sees it.
    UserSettings::forgetCachedFlags();
    EXPECT_FALSE (UserSettings::isEnglish());
    EXPECT_FALSE (UserSettings::tipsOn());

    UserSettings::setEnglish (true);
    UserSettings::setTipsOn (true);
    EXPECT_EQ (storedValue (UserSettings::langKey), "1");
    EXPECT_EQ (storedValue (UserSettings::tipsKey), "1");

    UserSettings::setEnglish (false);
    EXPECT_EQ (storedValue (UserSettings::langKey), "0");

    // The running process keeps its value when the file goes away.
    ASSERT_TRUE (settingsFile().deleteFile());
    // Cannot be the default, which is English in this test's locale: the value is the one
    // setEnglish (false) left in memory.
    EXPECT_FALSE (UserSettings::isEnglish());
}

TEST_F (UserSettingsTest, AValueThatIsNotANumberReadsFalse)
{
    // Both flags default to true here, so reading false shows that a value which is present but
    // not numeric counts as 0 and does not give way to the default.
    writeSettingsText (
        "<PROPERTIES><VALUE name=\"lang\" val=\"yes\"/><VALUE name=\"tips\" val=\"true\"/></PROPERTIES>");
    EXPECT_FALSE (UserSettings::isEnglish());
    EXPECT_FALSE (UserSettings::tipsOn());
}

TEST_F (UserSettingsTest, WritesKeepKeysThatAreNotOurs)
{
    // Written as bytes, so that the accented letter is exactly c3 a9 on disk. The second value
    // holds an XML element instead of text, which a plain copy of strings would lose.
    writeSettingsBytes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                        "  <VALUE name=\"otraCosa\" val=\"caf\xc3\xa9\"/>\n"
                        "  <VALUE name=\"ventana\"><RECT x=\"1\" y=\"2\"/></VALUE>\n"
                        "</PROPERTIES>\n");

    // Three writes in a row, so the foreign keys have to survive repeated saving.
    UserSettings::setEnglish (false);
    UserSettings::setTipsOn (false);
    UserSettings::writeThemeRef ("familia:jade");

    // A juce::String made from a plain char pointer does not decode UTF-8, so the encoding is
    // named here.
    EXPECT_EQ (storedValue ("otraCosa"), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")));
    EXPECT_TRUE (storedValue ("ventana").contains ("<RECT")) << storedValue ("ventana");
    EXPECT_EQ (storedValue (UserSettings::langKey), "0");
    EXPECT_EQ (storedValue (UserSettings::tipsKey), "0");
    EXPECT_EQ (UserSettings::readThemeRef(), "familia:jade");
}

// Files the framework's reader must never be given, and files it reads but
// cannot use: each reads as empty, and the next write starts the file afresh.
TEST_F (UserSettingsTest, ADamagedFileReadsEmptyAndIsRewrittenAtTheNextWrite)
{
    const std::string deep = std::string (200, '<') + "x";
    std::string nested;
    // A hundred elements opened and not closed, so the text is both deep and incomplete.
    for (int i = 0; i < 100; ++i)
        nested += "<a>";
    struct Case
    {
        const char* what;
        std::string bytes;
        bool setAside; // kept next to the new file, because the reader must not see it
    };
    // The entry with zero bytes gives its length, 16, because std::string would otherwise stop at
    // the first zero; the count takes in the literal's own final zero. The literal is in two parts
    // so that \0 followed by the digit 0 is not read as one escape.
    const Case cases[] = {
        { "invalid UTF-8 in a value", "<PROPERTIES><VALUE name=\"lang\" val=\"\xff\xfe\"/></PROPERTIES>",
          true },
        { "a truncated multi-byte sequence at the end",
          "<PROPERTIES><VALUE name=\"lang\" val=\"0\"/>\xe2\x82", true },
        { "a dangling character reference", "<PROPERTIES><VALUE name=\"lang\" val=\"&#x", true },
        { "deep nesting", "<PROPERTIES>" + nested, true },
        { "not XML at all", deep, true },
        { "the framework's binary layout, which we never write",
          std::string ("PROP\x01\0\0\0lang\0"
                       "0\0",
                       16),
          true },
        { "a different root element", "<SETTINGS><VALUE name=\"lang\" val=\"0\"/></SETTINGS>", false },
        { "an empty file", "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The case before left tips, and its answer for the language, in the cache; this case must
        // read its own file.
        UserSettings::forgetCachedFlags();
        // A copy left by an earlier case would make the cases that expect none fail.
        settingsFile().getSiblingFile (settingsFile().getFileName() + ".damaged").deleteFile();
        writeSettingsBytes (c.bytes);

        // Some of the cases hold lang=0, so English here shows that nothing was taken from them.
        EXPECT_TRUE (UserSettings::isEnglish()) << "the default, as if the file were empty";
        EXPECT_TRUE (UserSettings::readThemeRef().isEmpty());

        // The write that has to replace the damaged file.
        UserSettings::setTipsOn (false);
        const auto xml = juce::parseXML (settingsFile());
        ASSERT_NE (xml, nullptr) << settingsFile().loadFileAsString();
        EXPECT_EQ (xml->getTagName(), "PROPERTIES");
        // Exactly one value, the tips flag just written: nothing of the old contents, such as the
        // lang value under SETTINGS, may be carried over.
        EXPECT_EQ (xml->getNumChildElements(), 1) << settingsFile().loadFileAsString();
        EXPECT_EQ (storedValue (UserSettings::tipsKey), "0");

        const auto setAside = settingsFile().getSiblingFile (settingsFile().getFileName() + ".damaged");
        EXPECT_EQ (setAside.existsAsFile(), c.setAside);
        if (c.setAside)
        {
            juce::MemoryBlock kept;
            setAside.loadFileAsData (kept);
            // Built from pointer and size, since the bytes can contain zeros.
            EXPECT_EQ (std::string (static_cast<const char*> (kept.getData()), kept.getSize()), c.bytes)
                << "the damaged file is kept as it was";
        }
    }
}

// Holds the inter-process lock the way another process would. An open file
// description lock conflicts with the framework's record lock even inside one
// process, so no second process is needed. The lock file is machine-wide and
// tests run in parallel, so another test may hold the lock for a moment while
// it writes a flag: keep trying for a while before giving up.
class HeldLock
{
public:
    HeldLock()
    {
        // Has to be the folder where the framework puts its lock file. A lock on a file elsewhere
        // would hold nobody up.
        const juce::File folder (juce::File ("/var/tmp").isDirectory() ? "/var/tmp" : "/tmp");
        const auto path = folder.getChildFile (UserSettings::lockName()).getFullPathName();
        // O_CREAT because the lock may not have been used on this machine yet, and O_RDWR because
        // a write lock needs a descriptor open for writing. If opening fails, held stays false.
        fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT, 0644);
        if (fd < 0)
            return;

        // The empty braces set the fields to zero. A zero start and length cover the whole file,
        // and l_pid must be 0 for this kind of lock.
        struct flock region
        {
        };
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        // F_OFD_SETLK returns at once when there is a conflict, hence the loop. The condition
        // stores each result in held, so it tells afterwards whether the lock was gained or the
        // time ran out.
        while (!(held = ::fcntl (fd, F_OFD_SETLK, &region) == 0) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    ~HeldLock()
    {
        // Closing the one descriptor also gives up the lock, so no unlocking call is needed.
        if (fd >= 0)
            ::close (fd);
    }

    // The constructor cannot return a failure, so a test must check this before relying on the
    // lock.
    bool held = false;

private:
    int fd = -1;
};

// Runs the action once on the calling thread. The steady clock is not moved by changes to the
// system time, which would spoil the measurement.
template <typename Action>
double millisecondsFor (Action&& action)
{
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

TEST_F (UserSettingsTest, FlagWritesWaitForTheInterProcessLockAndThenGoAhead)
{
    // Lives until the end of the test, so both writes below happen while the lock is held.
    const HeldLock otherProcess;
    ASSERT_TRUE (otherProcess.held) << "another process holds " << UserSettings::lockName();

    // The theme reference takes no lock, so it is written at once.
    const double themeWrite = millisecondsFor ([] { UserSettings::writeThemeRef ("familia:ambar"); });
    EXPECT_LT (themeWrite, 1000.0) << "the theme reference must not wait for the lock";
    EXPECT_EQ (storedValue (UserSettings::themeKey), "familia:ambar");

    // Set from inside the lambda, because millisecondsFor returns just the time.
    bool written = false;
    const double flagWrite =
        millisecondsFor ([&] { written = UserSettings::writeLocked (UserSettings::tipsKey, false); });
    // The 20 ms allow for a wait that is measured slightly short of the full timeout.
    EXPECT_GE (flagWrite, UserSettings::lockTimeoutMs - 20.0) << "the flag write must wait for the lock";
    EXPECT_TRUE (written) << "after the wait the write goes ahead without the lock";
    EXPECT_EQ (storedValue (UserSettings::tipsKey), "0");
    // The write made without the lock must still keep the theme reference stored before it.
    EXPECT_EQ (storedValue (UserSettings::themeKey), "familia:ambar");
}

TEST_F (UserSettingsTest, WriteLockedReportsAnUpToDateFileAndAFailedSave)
{
    EXPECT_TRUE (UserSettings::writeLocked (UserSettings::tipsKey, true));
    // Nothing has to change this time, so true means that the file holds the value, not that it
    // was written again.
    EXPECT_TRUE (UserSettings::writeLocked (UserSettings::tipsKey, true)) << "already up to date";

    // A folder where the file should be: nothing can be saved.
    ASSERT_TRUE (settingsFile().deleteFile());
    // A folder at the file's path stops the save whoever runs the test; file permissions would not
    // stop root.
    ASSERT_TRUE (settingsFile().createDirectory());
    UserSettings::setTipsOn (false);
    EXPECT_FALSE (UserSettings::tipsOn()) << "the cache keeps the value when the save fails";
    EXPECT_FALSE (UserSettings::writeLocked (UserSettings::langKey, false));
    // Takes the folder away again, so that it does not stay at the settings path after the test.
    ASSERT_TRUE (settingsFile().deleteRecursively());
}

} // namespace
} // namespace fam::test
