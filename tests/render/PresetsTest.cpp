// Presets a user can find: the factory presets load in the plug-in as they
// are, --preset finds a name in the plug-in's preset folder, --save-preset
// writes what the plug-in loads, installing never replaces a user's file, and
// --list-params says what a render says about a preset.

#include "processor/TolvoAudioProcessor.h"
#include "tests/render/RenderTestSupport.h"
#include "tools/render/ParameterText.h"

#include <gtest/gtest.h>

#include <regex>

using namespace tolvo;
using namespace tolvo::render;
using namespace tolvo::rendertest;

namespace
{
// Built from the source path set at compile time, so the tests find the presets from whatever
// folder they are run in.
const juce::File factoryFolder = juce::File (TOLVO_SOURCE_DIR).getChildFile ("presets");

float rawValue (TolvoAudioProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getRawParameterValue (id)->load();
}

// Sorted because the order of a folder search is not fixed. Subfolders are not searched.
juce::Array<juce::File> factoryPresets()
{
    auto files = factoryFolder.findChildFiles (juce::File::findFiles, false, "*.tpreset");
    files.sort();
    return files;
}

// A home of its own for the renderer and for this process, so the preset
// folder (Documents/Corvalenduro/Tolvo/Presets in it) is the test's.
struct ScratchHome
{
    // Members are set up in the order they are declared, and the two below read this one, so it
    // must stay first.
    ScratchFolder home;
    // Set for the test process itself, so that the static preset functions called directly in the
    // tests look in the same folder as the renderer.
    ScopedEnvironment variable{ "HOME", home.path().getFullPathName() };
    // Only a path: nothing creates the folder here. A test that needs it beforehand has to make
    // it.
    juce::File presets = home.file ("Documents/Corvalenduro/Tolvo/Presets");

    RunResult run (const std::vector<std::string>& arguments, const juce::File& workingFolder) const
    {
        return runRendererWith ({ "HOME=" + path (home.path()) }, arguments, workingFolder);
    }
};
} // namespace

TEST (Presets, TheFactoryPresetsLoadInThePlugInAsTheyAreAndTheReadmeNamesThem)
{
    const auto files = factoryPresets();
    // Adding or removing a factory preset means changing this count and the one in the installing
    // test.
    ASSERT_EQ (files.size(), 5) << factoryFolder.getFullPathName();
    juce::StringArray names;
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        TolvoAudioProcessor processor;
        ASSERT_TRUE (processor.loadPresetFile (file));
        EXPECT_EQ (processor.currentPresetName(), file.getFileNameWithoutExtension());
        // An empty list means that each parameter a preset is expected to hold is there, with a
        // readable value inside its range.
        EXPECT_EQ (presetWarnings (file), juce::StringArray()) << presetWarnings (file).joinIntoString ("\n");
        // A preset that left the settings at their defaults would also load without a warning, so
        // loading alone does not show that it does something.
        EXPECT_GE (changedParameters (processor).size(), 2)
            << changedParameters (processor).joinIntoString (", ");
        names.add (file.getFileNameWithoutExtension());
    }

    // Every preset the README's commands name is one of them.
    const auto readme =
        juce::File (TOLVO_SOURCE_DIR).getChildFile ("README.md").loadFileAsString().toStdString();
    // The group takes what stands between the quotes after --preset.
    const std::regex named ("--preset \"([^\"]+)\"");
    int mentions = 0;
    // The name is cut at its extension if it has one and stays whole if not, so "Name" and
    // "Name.tpreset" both match the list.
    for (auto match = std::sregex_iterator (readme.begin(), readme.end(), named);
         match != std::sregex_iterator(); ++match, ++mentions)
        EXPECT_TRUE (
            names.contains (juce::String ((*match)[1].str()).upToLastOccurrenceOf (".tpreset", false, false)))
            << (*match)[1].str() << " is no factory preset";
    // Without this the loop above would pass on a README that names no preset at all.
    EXPECT_GT (mentions, 0);
}

TEST (Presets, ANameIsFoundInThePresetFolderAndASavedPresetLoadsInThePlugIn)
{
    const ScratchHome home;
    // Kept apart from the home, so a preset given by name below cannot be found as a file in the
    // working folder.
    const ScratchFolder work;
    writeAudio (work.file ("loop.wav"), drumLoop (48000.0, 0.3, 2), 48000.0, "wav", 24);

    // No audio input is given: saving a preset works from the settings alone.
    const auto saved = home.run (
        { "--save-preset", "My Kick", "--set", "attack=40", "--set", "det_hp=150 Hz" }, work.path());
    ASSERT_EQ (saved.exitCode, 0) << saved.err;
    const auto file = home.presets.getChildFile ("My Kick.tpreset");
    EXPECT_NE (saved.out.find (path (file)), std::string::npos) << saved.out;

    // The plug-in's own folder, listing and loading.
    EXPECT_EQ (TolvoAudioProcessor::presetFolder(), home.presets);
    EXPECT_EQ (TolvoAudioProcessor::listPresetFiles(), juce::Array<juce::File> (file));
    TolvoAudioProcessor plugIn;
    ASSERT_TRUE (plugIn.loadPresetFile (file));
    EXPECT_EQ (rawValue (plugIn, ids::attack), 40.0f);
    EXPECT_EQ (rawValue (plugIn, ids::detHp), 150.0f);
    EXPECT_EQ (plugIn.currentPresetName(), "My Kick");

    const auto listed = home.run ({ "--list-presets" }, work.path());
    EXPECT_EQ (listed.exitCode, 0);
    EXPECT_NE (listed.out.find (path (home.presets)), std::string::npos) << listed.out;
    // The line breaks are part of the match: the name stands on a line of its own, indented by two
    // spaces and without its extension.
    EXPECT_NE (listed.out.find ("\n  My Kick\n"), std::string::npos) << listed.out;
    const auto json =
        juce::JSON::parse (juce::String (home.run ({ "--list-presets", "--json" }, work.path()).out));
    EXPECT_EQ (json["presets"][0]["name"].toString(), "My Kick");

    for (const std::string name : { "My Kick", "My Kick.tpreset" })
    {
        SCOPED_TRACE (name);
        // The second pass meets the out.wav of the first, hence --overwrite.
        const auto run =
            home.run ({ "loop.wav", "-o", "out.wav", "--overwrite", "--preset", name }, work.path());
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_NE (run.out.find ("ATTACK +40 %"), std::string::npos) << run.out;
    }

    const auto unknown = home.run ({ "loop.wav", "--preset", "Nothing Like It" }, work.path());
    // A preset name that leads nowhere ends with 2, whereas the refused save further down ends
    // with 1.
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_NE (unknown.err.find ("\"Nothing Like It\" is neither a file here nor a preset in " +
                                 path (home.presets)),
               std::string::npos)
        << unknown.err;

    // A different attack value, so that a file replaced in spite of the refusal would read 10 and
    // not 40 when loaded again.
    const auto again = home.run ({ "--save-preset", "My Kick", "--set", "attack=10" }, work.path());
    EXPECT_EQ (again.exitCode, 1);
    EXPECT_NE (again.err.find ("already exists (use --overwrite"), std::string::npos) << again.err;
    TolvoAudioProcessor unchanged;
    ASSERT_TRUE (unchanged.loadPresetFile (file));
    EXPECT_EQ (rawValue (unchanged, ids::attack), 40.0f);
}

TEST (Presets, InstallingTheFactoryPresetsNeverReplacesAUsersFile)
{
    const ScratchHome home;
    ASSERT_TRUE (home.presets.createDirectory());
    // This must be the name of one of the factory presets, or there is no clash to test: the file
    // would be a sixth in the folder and the "kept" line would not appear.
    const auto users = home.presets.getChildFile ("Punchier Drums.tpreset");
    {
        TolvoAudioProcessor mine;
        ASSERT_TRUE (applyParameterText (mine, ids::attack, "77").wasOk());
        ASSERT_TRUE (mine.savePresetFile (users));
    }
    // The text is compared whole afterwards, so a file rewritten with the same settings but
    // another layout would be noticed too.
    const auto usersBytes = users.loadFileAsString();

    std::vector<std::string> arguments{ "--install-presets" };
    for (const auto& file : factoryPresets())
        arguments.push_back (path (file));
    const auto run = home.run (arguments, factoryFolder);
    EXPECT_EQ (run.exitCode, 0) << run.err;
    // "kept" is followed by three spaces and "added" by two, which lines the names up in one
    // column.
    EXPECT_NE (run.out.find ("kept   Punchier Drums"), std::string::npos) << run.out;
    EXPECT_EQ (users.loadFileAsString(), usersBytes);
    for (const auto& file : factoryPresets())
        if (file.getFileName() != users.getFileName())
        {
            EXPECT_NE (run.out.find ("added  " + file.getFileNameWithoutExtension().toStdString()),
                       std::string::npos)
                << run.out;
            EXPECT_EQ (home.presets.getChildFile (file.getFileName()).loadFileAsString(),
                       file.loadFileAsString());
        }
    // Four presets added and the user's one kept, which stands in place of the factory preset of
    // the same name.
    EXPECT_EQ (TolvoAudioProcessor::listPresetFiles().size(), 5);

    // On the second run each name is already taken, and that is a success with nothing to add, not
    // an error.
    const auto twice = home.run (arguments, factoryFolder);
    EXPECT_EQ (twice.exitCode, 0);
    EXPECT_EQ (twice.out.find ("added"), std::string::npos) << twice.out;

    const ScratchFolder other;
    other.file ("Not One.tpreset").replaceWithText ("plain text");
    const auto refused = home.run ({ "--install-presets", "Not One.tpreset" }, other.path());
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_NE (refused.err.find ("is not a Tolvo preset that loads"), std::string::npos) << refused.err;
    // A file that does not load must be turned away before it is copied, not found out when the
    // plug-in opens it.
    EXPECT_FALSE (home.presets.getChildFile ("Not One.tpreset").exists());
}

TEST (Presets, ListParamsAndARenderSayTheSameAboutAPreset)
{
    const ScratchFolder folder;
    writeAudio (folder.file ("loop.wav"), drumLoop (48000.0, 0.3, 2), 48000.0, "wav", 24);
    folder.file ("Edited.tpreset").replaceWithText (R"(<STATE stateVersion="1">
  <PARAM id="attack" value="250"/><PARAM id="sustain" value="loud"/><PARAM id="wobble" value="1"/>
</STATE>)");
    const auto warnings = presetWarnings (folder.file ("Edited.tpreset"));
    // One warning each for the value out of range, the value that is no number and the unknown id.
    // Parameters missing from the file may add more. It also keeps the loop at the end from
    // running over nothing.
    ASSERT_GE (warnings.size(), 3);

    const auto listed = runRenderer ({ "--list-params", "--preset", "Edited.tpreset" }, folder.path());
    EXPECT_EQ (listed.exitCode, 0);
    // The attack of 250 appears clamped, so the listing shows what loading the preset gives and
    // not what the file says.
    EXPECT_NE (listed.out.find ("+100 %"), std::string::npos) << listed.out;
    const auto rendered =
        runRenderer ({ "loop.wav", "-o", "out.wav", "--preset", "Edited.tpreset" }, folder.path());
    EXPECT_EQ (rendered.exitCode, 0) << rendered.err;
    // The same sentences go to different streams: --list-params writes them to the error stream,
    // beside its listing, and a render puts them in its report on standard output.
    for (const auto& warning : warnings)
    {
        EXPECT_NE (listed.err.find ("preset: " + warning.toStdString()), std::string::npos) << listed.err;
        EXPECT_NE (rendered.out.find ("preset: " + warning.toStdString()), std::string::npos) << rendered.out;
    }
}
