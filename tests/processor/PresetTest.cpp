/*
 * Tests preset files from end to end: where they live, how they are listed and named, what loading
 * takes from them, and what saving writes. The tests use real files in the preset folder, which
 * the fixture empties before and after each test once it has made sure that the folder lies in a
 * temporary home. Presets carry sound settings, so bypass, guard, delta and the editor size must
 * survive a load unchanged. Failures are held to a strict rule: a refused load or failed save
 * leaves values, name and old file as they were.
 */
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace tolvo;
using namespace tolvo::test;

namespace
{
juce::File presetFolder()
{
    return TolvoAudioProcessor::presetFolder();
}

// The preset folder must lie in the temporary home the test entry set up, or
// these tests would write into the real user's Documents.
bool presetFolderIsInTestHome()
{
    // An unset HOME counts as not being in the test home, which keeps the fixture from deleting
    // anything.
    const char* home = std::getenv ("HOME");
    if (home == nullptr)
        return false;
    const juce::File homeFolder (home);
    return homeFolder.getFileName().startsWith ("tolvo-test-home-") && presetFolder().isAChildOf (homeFolder);
}

// Gives each test an empty start with no preset folder. The check in SetUp has to come before the
// recursive delete: when it fails, the assertion returns from SetUp, so neither the delete nor the
// test body runs.
class Presets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (presetFolderIsInTestHome()) << presetFolder().getFullPathName();
        presetFolder().deleteRecursively();
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so the location has to be
        // checked again before deleting.
        if (presetFolderIsInTestHome())
            presetFolder().deleteRecursively();
    }

    static juce::File presetFile (const juce::String& name) { return presetFolder().getChildFile (name); }

    static juce::File writePreset (const juce::String& name, std::string_view text)
    {
        const auto file = presetFile (name);
        writeFile (file, text);
        return file;
    }

    // Lists files and folders directly inside the given folder, hidden ones included, so a
    // forgotten temporary file shows up in comparisons. Sorting makes the result independent of
    // the order in which the file system returns them.
    static juce::StringArray fileNamesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (file.getFileName());
        names.sort (false);
        return names;
    }
};

// A preset with something to correct in several places: sustain is between steps, output is beyond
// its maximum, sens is not a number, and many parameters are missing. Its root also carries a
// name, a view and an editor size that loading must not take over.
const char* loudPreset = R"(<?xml version="1.0" encoding="UTF-8"?>
<STATE stateVersion="7" presetName="Something Else" advanced="1" uiW="1350" uiH="900">
  <PARAM id="attack" value="60"/>
  <PARAM id="sustain" value="-25.54"/>
  <PARAM id="output" value="30"/>
  <PARAM id="shape" value="2"/>
  <PARAM id="sens" value="nan"/>
  <PARAM id="bypass" value="0"/>
  <PARAM id="guard" value="1"/>
  <PARAM id="delta" value="0"/>
</STATE>
)";

// What loading must make of it: -25.54 snaps to -25.5, 30 is limited to 24, and sens and the
// missing parameters go to their defaults.
const Values loudPresetValues = withSettings (
    defaultValues(),
    { { ids::attack, 60.0f }, { ids::sustain, -25.5f }, { ids::output, 24.0f }, { ids::shape, 2.0f } });
} // namespace

TEST_F (Presets, FolderIsMakerProductPresetsInDocumentsAndLookingDoesNotCreateIt)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    EXPECT_EQ (presetFolder(),
               documents.getChildFile ("Corvalenduro").getChildFile ("Tolvo").getChildFile ("Presets"));
    // SetUp removed the folder, so it would exist now only if asking for its path had created it.
    EXPECT_FALSE (presetFolder().exists());
}

// With HOME set but empty the framework answers "/Documents" at the root of
// the file system.
TEST_F (Presets, EmptyHomeFallsBackToTheAccountsHome)
{
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string home = std::getenv ("HOME");
    ::setenv ("HOME", "", 1);
    const auto folder = presetFolder();
    ::setenv ("HOME", home.c_str(), 1);

    // HOME is already back in place here, ahead of the first assertion, so a failure cannot leave
    // it empty for TearDown and the tests that follow.
    const auto* account = ::getpwuid (::getuid());
    ASSERT_NE (account, nullptr);
    EXPECT_EQ (
        folder.getFullPathName(),
        juce::File (account->pw_dir).getChildFile ("Documents/Corvalenduro/Tolvo/Presets").getFullPathName());
}

TEST_F (Presets, ListHoldsOnlyPresetFilesDirectlyInsideSortedIgnoringCase)
{
    EXPECT_TRUE (TolvoAudioProcessor::listPresetFiles().isEmpty()) << "missing folder";

    // Four names end in the preset suffix and lie directly in the folder, counting the bare
    // ".tpreset". The backup, the text file and the file one level down must be left out.
    for (const auto* name : { "b.tpreset", "A.tpreset", "c.tpreset", ".tpreset", "notes.txt", "c.tpreset.bak",
                              "Sub/inner.tpreset" })
        writePreset (name, "<STATE/>");
    // A folder can carry the suffix too, and must not be offered as a preset.
    presetFile ("Folder.tpreset").createDirectory();

    juce::StringArray listed;
    for (const auto& file : TolvoAudioProcessor::listPresetFiles())
        listed.add (file.getFileName());
    EXPECT_EQ (listed.joinIntoString ("|"), ".tpreset|A.tpreset|b.tpreset|c.tpreset");
}

TEST_F (Presets, NameComesFromTheFileNameNotFromInside)
{
    struct Case
    {
        const char* fileName;
        const char* name;
    };
    // Only the last suffix is removed, so "Kick 1.2" keeps its dot. A file called just ".tpreset"
    // would be left with an empty name, so it keeps the full one.
    for (const auto& c : { Case{ "Punchy Drums.tpreset", "Punchy Drums" },
                           Case{ "Kick 1.2.tpreset", "Kick 1.2" }, Case{ ".tpreset", ".tpreset" } })
    {
        const auto file = writePreset (c.fileName, R"(<STATE presetName="Something Else"/>)");
        EXPECT_EQ (TolvoAudioProcessor::presetNameFor (file), c.name);

        TolvoAudioProcessor processor;
        ASSERT_TRUE (processor.loadPresetFile (file)) << c.fileName;
        EXPECT_EQ (processor.currentPresetName(), c.name);
    }
}

TEST_F (Presets, LoadSetsSoundParametersAndLeavesBypassGuardDeltaAndSizeAlone)
{
    TolvoAudioProcessor processor;
    // Bypass, guard and delta are set to the opposite of what the file holds, so taking them from
    // the file would be noticed. Mix is missing from the file and sens is unusable there, so both
    // must leave these values for their defaults.
    apply (processor, { { ids::bypass, 1.0f },
                        { ids::guard, 0.0f },
                        { ids::delta, 1.0f },
                        { ids::mix, 30.0f },
                        { ids::sens, 10.0f } });
    processor.uiW = 1000;
    processor.uiH = 700;
    const Values exempt{ withSettings (
        defaultValues(), { { ids::bypass, 1.0f }, { ids::guard, 0.0f }, { ids::delta, 1.0f } }) };

    // Missing, non-finite, out-of-range and off-step values; a version 7 stamp.
    ASSERT_TRUE (processor.loadPresetFile (writePreset ("Loud.tpreset", loudPreset)));
    // The sound values come from the preset, and the three exempt switches from the state before
    // loading.
    auto expected = loudPresetValues;
    for (const auto* id : { ids::bypass, ids::guard, ids::delta })
        expected[static_cast<size_t> (parameterIndex (id))] =
            exempt[static_cast<size_t> (parameterIndex (id))];
    EXPECT_EQ (differences (expected, valuesOf (processor)), "");
    EXPECT_EQ (processor.currentPresetName(), "Loud");
    EXPECT_FALSE (processor.getValueTreeState().state.hasProperty (stateKeys::advanced))
        << "the view is not a preset's";
    EXPECT_EQ (processor.uiW.load(), 1000);
    EXPECT_EQ (processor.uiH.load(), 700);

    // An empty root is a valid preset. It resets the sound parameters, including those just loaded
    // from the previous file, and still leaves the three switches alone.
    ASSERT_TRUE (processor.loadPresetFile (writePreset ("Empty.tpreset", "<STATE/>")));
    EXPECT_EQ (differences (exempt, valuesOf (processor)), "")
        << "a root without children means all defaults";
    EXPECT_EQ (processor.currentPresetName(), "Empty");
}

TEST_F (Presets, RefusedFilesChangeNothing)
{
    // The padding alone is as long as the limit, so with the surrounding tags the file is over it
    // whatever the limit is. The document is well formed, which leaves its size as the reason to
    // refuse it.
    const auto bigButValid = []
    {
        std::string text = "<STATE><!--";
        text.append (maxPresetFileBytes, ' ');
        return text + "--></STATE>";
    }();
    // Opens 100000 elements and closes none, about 300 kB in all. A parser that calls itself for
    // each level would go that deep on the stack before it could notice the missing end tags.
    const auto deepNesting = []
    {
        std::string text = "<STATE>";
        for (int i = 0; i < 100000; ++i)
            text += "<a>";
        return text;
    }();

    struct Case
    {
        const char* fault;
        // A function and not a finished file, so each file is created just before it is tried.
        std::function<juce::File()> makeFile;
    };
    // The two bytes in the UTF-8 case are an overlong encoding, which the standard forbids. The
    // UTF-16 text contains zero bytes, so its length of 10 is passed explicitly; otherwise the
    // string would end at the first of them.
    const Case cases[] = {
        { "missing file", [] { return presetFile ("Missing.tpreset"); } },
        { "a folder",
          []
          {
              presetFile ("Folder.tpreset").createDirectory();
              return presetFile ("Folder.tpreset");
          } },
        { "empty file", [] { return writePreset ("Empty.tpreset", ""); } },
        { "not XML", [] { return writePreset ("Text.tpreset", "attack = 50"); } },
        { "other root element",
          [] { return writePreset ("Other.tpreset", R"(<THEME><PARAM id="attack" value="9"/></THEME>)"); } },
        { "invalid UTF-8", [] { return writePreset ("Bytes.tpreset", "<STATE presetName=\"\xc0\xaf\"/>"); } },
        { "UTF-16 text",
          [] { return writePreset ("Wide.tpreset", std::string ("\xff\xfe<\0S\0/\0>\0", 10)); } },
        { "over 1 MiB", [&] { return writePreset ("Big.tpreset", bigButValid); } },
        { "nesting deeper than any state", [&] { return writePreset ("Deep.tpreset", deepNesting); } },
    };

    TolvoAudioProcessor processor;
    // Gives the processor a value, a name and an undo step to lose. All cases share it, so damage
    // done by one of them is seen at once.
    userEdit (processor, ids::attack, 12.0f);
    setLiveProperty (processor, stateKeys::presetName, "Before");
    const auto before = valuesOf (processor);

    for (const auto& c : cases)
    {
        EXPECT_FALSE (processor.loadPresetFile (c.makeFile())) << c.fault;
        EXPECT_EQ (differences (before, valuesOf (processor)), "") << c.fault;
        EXPECT_EQ (processor.currentPresetName(), "Before") << c.fault;
        EXPECT_TRUE (processor.getUndoManager().canUndo()) << c.fault;
    }

    // The same processor accepts a good file after all the refusals. This also shows that the
    // three-byte UTF-8 mark in front of the root is skipped.
    EXPECT_TRUE (processor.loadPresetFile (writePreset ("Fine.tpreset", "\xef\xbb\xbf<STATE/>")))
        << "a text editor's byte-order mark is fine";
}

TEST_F (Presets, OneUndoAfterLoadOrInitBringsBackEveryParameter)
{
    struct Case
    {
        const char* action;
        // The return type is void because ASSERT_TRUE leaves the function it stands in with a
        // plain return. A failure inside thus ends the lambda and not the whole test.
        std::function<void (TolvoAudioProcessor&)> run;
        const char* nameAfter;
    };
    const Case cases[] = {
        { "preset load",
          [] (TolvoAudioProcessor& p) { ASSERT_TRUE (p.loadPresetFile (presetFile ("Loud.tpreset"))); },
          "Loud" },
        { "Init", [] (TolvoAudioProcessor& p) { p.loadInit(); }, "" },
    };
    writePreset ("Loud.tpreset", loudPreset);

    for (const auto& c : cases)
    {
        TolvoAudioProcessor processor;
        for (const auto& setting : everyParameterChanged)
            userEdit (processor, setting.id, setting.value);
        // A last change the state's timer has not yet written into the tree.
        processor.getUndoManager().beginNewTransaction();
        // This value is in the parameter but not yet in the tree. If the action did not write it
        // out first, undoing would bring back the older protect value instead of 70.
        setValue (processor, ids::protect, 70.0f);
        const auto before = valuesOf (processor);

        c.run (processor);
        const auto after = valuesOf (processor);
        // Guards against an empty test: if the action had done nothing, the undo checks below
        // would say nothing about it.
        ASSERT_NE (differences (before, after), "") << c.action << " changed nothing";

        // The next click must open a transaction of its own.
        userEdit (processor, ids::mix, 5.0f);
        // The first undo takes back the mix click and nothing more, which returns to the state
        // right after the action.
        processor.undoRedo (false);
        EXPECT_EQ (differences (after, valuesOf (processor)), "")
            << c.action << ": the next edit was merged into it";

        // The second undo takes back the whole action at once, down to the protect value that was
        // still pending when it started.
        processor.undoRedo (false);
        EXPECT_EQ (differences (before, valuesOf (processor)), "") << c.action;
        EXPECT_EQ (processor.currentPresetName(), c.nameAfter) << c.action << ": the name is not undone";
    }
}

TEST_F (Presets, InitSetsSoundParametersToDefaultsAndClearsTheName)
{
    TolvoAudioProcessor processor;
    apply (processor, everyParameterChanged);
    setLiveProperty (processor, stateKeys::presetName, "Big Room");

    processor.loadInit();

    // The three switches keep the changed values from everyParameterChanged, while the remaining
    // parameters return to their defaults.
    EXPECT_EQ (
        differences (withSettings (defaultValues(),
                                   { { ids::bypass, 1.0f }, { ids::guard, 0.0f }, { ids::delta, 1.0f } }),
                     valuesOf (processor)),
        "");
    EXPECT_EQ (processor.currentPresetName(), "");
}

TEST_F (Presets, SaveCreatesTheFolderWritesTheStateFormatAndNamesThePreset)
{
    TolvoAudioProcessor processor;
    for (const auto& setting : everyParameterChanged)
        userEdit (processor, setting.id, setting.value);
    // The view and editor size are set so that the file can be checked for them: the size must
    // stay out of it.
    setLiveProperty (processor, stateKeys::advanced, true);
    processor.uiW = 1350;
    processor.uiH = 900;

    const auto file = presetFile ("My Kick.tpreset");
    ASSERT_TRUE (processor.savePresetFile (file));

    EXPECT_EQ (processor.currentPresetName(), "My Kick");
    EXPECT_TRUE (processor.getUndoManager().canUndo()) << "saving leaves the undo history alone";
    // Listing the whole folder also catches a temporary file that was not removed after the save.
    EXPECT_EQ (fileNamesIn (presetFolder()).joinIntoString ("|"), "My Kick.tpreset") << "nothing left behind";

    const auto text = readFile (file);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix. The line ending is part of the format.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u) << text;
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    EXPECT_EQ (xml->getStringAttribute (stateKeys::stateVersion), "1");
    EXPECT_EQ (xml->getStringAttribute (stateKeys::presetName), "My Kick");
    EXPECT_FALSE (xml->hasAttribute (stateKeys::uiW) || xml->hasAttribute (stateKeys::uiH))
        << "no editor size in presets";
    EXPECT_EQ (xml->getNumChildElements(), parameterCount) << "all parameters, recall-exempt ones included";
    for (const auto& setting : everyParameterChanged)
    {
        const auto* child = xml->getChildByAttribute (stateKeys::id, setting.id);
        ASSERT_NE (child, nullptr) << setting.id;
        // The file holds numbers as text, so a small difference from the float that was saved is
        // allowed.
        EXPECT_NEAR (child->getDoubleAttribute (stateKeys::value), setting.value, 1.0e-4) << setting.id;
    }

    TolvoAudioProcessor other;
    ASSERT_TRUE (other.loadPresetFile (file));
    // The file stores the three switches in their changed state, yet the second instance must keep
    // its own defaults for them while taking over the rest.
    EXPECT_EQ (
        differences (withSettings (valuesOf (processor),
                                   { { ids::bypass, 0.0f }, { ids::guard, 1.0f }, { ids::delta, 0.0f } }),
                     valuesOf (other)),
        "");
}

TEST_F (Presets, SaveOverAnExistingFileReplacesIt)
{
    const auto file = writePreset ("Kick.tpreset", "old content");
    TolvoAudioProcessor processor;
    // Set without flushing the tree, so the save has to collect the pending value itself for 44.0
    // to appear in the file.
    setValue (processor, ids::attack, 44.0f);

    ASSERT_TRUE (processor.savePresetFile (file));

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute (stateKeys::id, ids::attack)->getStringAttribute (stateKeys::value),
               "44.0");
    EXPECT_EQ (fileNamesIn (presetFolder()).joinIntoString ("|"), "Kick.tpreset");
}

TEST_F (Presets, FailedSaveKeepsTheOldFileAndTheName)
{
    // A write limit makes the temporary file fail the way a full disk does, even
    // for a user whom permissions do not stop.
    struct DiskFull
    {
        // Exceeding the size limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with an error that the save can report.
        DiskFull()
        {
            ::getrlimit (RLIMIT_FSIZE, &saved);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            rlimit limited = saved;
            // Just the soft limit is lowered. The hard limit stays, so the old value can be
            // restored without special rights. 64 bytes are too few for a state with all its
            // parameters.
            limited.rlim_cur = 64;
            ::setrlimit (RLIMIT_FSIZE, &limited);
        }
        // The limit is lifted before the signal handler comes back, so no write can meet the low
        // limit while the signal would still end the process.
        ~DiskFull()
        {
            ::setrlimit (RLIMIT_FSIZE, &saved);
            std::signal (SIGXFSZ, previousHandler);
        }
        rlimit saved{};
        void (*previousHandler) (int) = nullptr;
    };

    struct Case
    {
        const char* fault;
        std::function<bool (TolvoAudioProcessor&, const juce::File&)> save;
        juce::File target;
    };
    // A plain file where the second case needs a folder, so that neither the folder nor the preset
    // in it can be created.
    writeFile (presetFolder().getChildFile ("Plain File"), "not a folder");
    const Case cases[] = {
        { "disk full",
          [] (TolvoAudioProcessor& p, const juce::File& f)
          {
              // Lives just for the duration of the save. The limit applies to the whole process,
              // so the checks and the next case's setup must run without it.
              const DiskFull full;
              return p.savePresetFile (f);
          },
          presetFile ("Kick.tpreset") },
        { "folder is a file",
          [] (TolvoAudioProcessor& p, const juce::File& f) { return p.savePresetFile (f); },
          presetFolder().getChildFile ("Plain File/Kick.tpreset") },
    };

    for (const auto& c : cases)
    {
        // Written anew for each case, so that each starts with an old file to protect.
        writeFile (presetFile ("Kick.tpreset"), "old content");
        TolvoAudioProcessor processor;
        setLiveProperty (processor, stateKeys::presetName, "Before");

        EXPECT_FALSE (c.save (processor, c.target)) << c.fault;
        EXPECT_EQ (readFile (presetFile ("Kick.tpreset")), "old content") << c.fault;
        EXPECT_EQ (processor.currentPresetName(), "Before") << c.fault;
        // Just the two files made by the test may be there; a half-written temporary file would
        // add a third name.
        EXPECT_EQ (fileNamesIn (presetFolder()).joinIntoString ("|"), "Kick.tpreset|Plain File") << c.fault;
    }
}

// A preset file written by this format's first release, kept as it was.
TEST_F (Presets, FrozenPresetLoadsTheValuesItWasSavedWith)
{
    const auto frozen = testDataFile ("Frozen Preset.tpreset");
    // Fourteen of the parameters are listed. The other three are the exempt switches, which the
    // file stores in their changed state but loading leaves at their defaults.
    const auto saved = withSettings (defaultValues(), { { ids::attack, -42.0f },
                                                        { ids::sustain, 33.3f },
                                                        { ids::output, 1.5f },
                                                        { ids::sens, 40.0f },
                                                        { ids::attTime, 20.0f },
                                                        { ids::susTime, 900.0f },
                                                        { ids::mix, 65.0f },
                                                        { ids::match, 0.0f },
                                                        { ids::shape, 0.0f },
                                                        { ids::protect, 50.0f },
                                                        { ids::detHp, 200.0f },
                                                        { ids::detLp, 6000.0f },
                                                        { ids::procLo, 80.0f },
                                                        { ids::procHi, 15000.0f } });

    TolvoAudioProcessor processor;
    ASSERT_TRUE (processor.loadPresetFile (frozen));
    EXPECT_EQ (differences (saved, valuesOf (processor)), "")
        << "bypass, guard and delta stored on stay at their defaults";
    EXPECT_EQ (processor.currentPresetName(), "Frozen Preset");

    // With the switches and view it was saved with, saving again writes the
    // same document in the same text format.
    apply (processor, { { ids::bypass, 1.0f }, { ids::guard, 0.0f }, { ids::delta, 1.0f } });
    setLiveProperty (processor, stateKeys::advanced, true);
    // The copy needs the same file name, because the name is written into the document and a
    // different one would make the two unequal.
    const auto again = presetFile ("Frozen Preset.tpreset");
    ASSERT_TRUE (processor.savePresetFile (again));

    const auto frozenText = readFile (frozen);
    // Pins the line endings and the blank line after the declaration in the stored file, so a tool
    // that rewrites its line breaks is noticed.
    EXPECT_EQ (frozenText.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<STATE ", 0), 0u)
        << frozenText;
    const auto frozenXml = juce::parseXML (frozen);
    const auto againXml = juce::parseXML (again);
    ASSERT_NE (frozenXml, nullptr);
    ASSERT_NE (againXml, nullptr);
    // The second argument lets attributes come in a different order. Tags, values and the order of
    // the parameters must still agree.
    EXPECT_TRUE (againXml->isEquivalentTo (frozenXml.get(), true)) << readFile (again) << "\nfrozen:\n"
                                                                   << frozenText;
}
