// How a batch names what it writes: every input is rendered even when two
// want one name, under names a user can predict; and a batch run again in the
// same folder leaves out the files tolvo-render wrote before.

#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace tolvo;
using namespace tolvo::render;
using namespace tolvo::rendertest;

namespace
{
// Labels a case in failure output. Each argument is followed by a space, the last one too, so {
// "a", "b" } gives "a b ".
std::string joined (const std::vector<std::string>& arguments)
{
    std::string text;
    for (const auto& argument : arguments)
        text += argument + " ";
    return text;
}
} // namespace

// Runs each command line in a fresh folder, then tells by frame count which input ended up under
// which name; the names alone would not show two outputs swapped.
TEST (BatchNames, InputsThatWantOneOutputNameAreAllRenderedUnderDistinctNames)
{
    struct Case
    {
        std::vector<std::string> arguments;
        // Each output expected, with the length (in frames) of the input it
        // must come from; and the pictures expected.
        std::map<std::string, int> outputs;
        // Checked only for loading as valid images; unlike the outputs, they are not traced back
        // to an input.
        std::vector<std::string> pictures;
    };
    // Lengths tell the inputs apart.
    const std::map<std::string, double> inputs{ { "kick.wav", 0.10 },
                                                { "kick.flac", 0.15 },
                                                { "a/kick.wav", 0.20 },
                                                { "b/kick.wav", 0.25 },
                                                { "c/kick-2.wav", 0.30 } };
    // Rounds to the nearest frame, so a product that lands just under a whole number is not cut
    // one short: 0.15 s gives 7200 frames. at() throws if a case names an input missing from the
    // table.
    const auto frames = [&] (const char* name)
    { return static_cast<int> (inputs.at (name) * 48000.0 + 0.5); };
    // Without -d an output gets the suffix "-tolvo" and keeps its extension, so kick.wav and
    // kick.flac clash only over the picture, where the second adds its extension. With --format
    // wav the outputs clash as well, and the second gets "-2". With -d the input's own name is
    // used, unless --keep-folders already keeps the two apart.
    const Case cases[] = {
        { { "kick.wav", "kick.flac", "--plots" },
          { { "kick-tolvo.wav", frames ("kick.wav") }, { "kick-tolvo.flac", frames ("kick.flac") } },
          { "kick-tolvo.png", "kick-tolvo.flac.png" } },
        { { "a/kick.wav", "b/kick.wav", "-d", "out" },
          { { "out/kick.wav", frames ("a/kick.wav") }, { "out/kick-2.wav", frames ("b/kick.wav") } },
          {} },
        // A name another input wants stays that input's.
        { { "a/kick.wav", "b/kick.wav", "c/kick-2.wav", "-d", "out", "--plots" },
          { { "out/kick.wav", frames ("a/kick.wav") },
            { "out/kick-3.wav", frames ("b/kick.wav") },
            { "out/kick-2.wav", frames ("c/kick-2.wav") } },
          { "out/kick.png", "out/kick-3.png", "out/kick-2.png" } },
        { { "a/kick.wav", "b/kick.wav", "-d", "out", "--keep-folders" },
          { { "out/a/kick.wav", frames ("a/kick.wav") }, { "out/b/kick.wav", frames ("b/kick.wav") } },
          {} },
        { { "kick.wav", "kick.flac", "--format", "wav" },
          { { "kick-tolvo.wav", frames ("kick.wav") }, { "kick-tolvo-2.wav", frames ("kick.flac") } },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (joined (c.arguments));
        const ScratchFolder folder;
        // All five inputs are written for every case, also those its arguments leave out, so the
        // rendered count below must come from the command line and not from what lies in the
        // folder.
        for (const auto& [name, seconds] : inputs)
        {
            const auto file = folder.file (name);
            file.getParentDirectory().createDirectory();
            // getFileExtension() includes the dot, and substring (1) drops it: ".flac" becomes the
            // format name "flac".
            writeAudio (file, drumLoop (48000.0, seconds, 2), 48000.0, file.getFileExtension().substring (1),
                        24);
        }

        const auto run = runRenderer (c.arguments, folder.path());
        EXPECT_EQ (run.exitCode, 0) << run.err;
        // One output is listed for each input named, so the size of the map serves as both
        // numbers: the third case expects "3 of 3 files rendered".
        const auto count = std::to_string (c.outputs.size());
        EXPECT_NE (run.out.find (count + " of " + count + " files rendered"), std::string::npos) << run.out;
        for (const auto& [name, length] : c.outputs)
        {
            // In the third case out/kick-3.wav must have 12000 frames, the length of b/kick.wav;
            // 9600 or 14400 would mean it came from a/kick.wav or c/kick-2.wav.
            EXPECT_EQ (readAudio (folder.file (name)).buffer.getNumSamples(), length) << name;
            EXPECT_NE (run.out.find (path (folder.file (name))), std::string::npos)
                << name << " is not reported";
        }
        for (const auto& picture : c.pictures)
            EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.file (picture)).isValid()) << picture;
    }
}

// The runs share one folder and build on each other: the first leaves the two outputs that the
// later ones must recognise, so their order cannot change.
TEST (BatchNames, ARunAgainLeavesOutItsOwnOutputsAndRendersTheSourcesAgain)
{
    const ScratchFolder folder;
    writeAudio (folder.file ("kick.wav"), drumLoop (48000.0, 0.3, 2), 48000.0, "wav", 24);
    writeAudio (folder.file ("snare.flac"), drumLoop (48000.0, 0.2, 2), 48000.0, "flac", 24);
    const auto first = runRenderer ({ "kick.wav", "snare.flac", "--set", "attack=60" }, folder.path());
    ASSERT_EQ (first.exitCode, 0) << first.err;
    // Held in memory because the second run overwrites this file, and the two renders are compared
    // afterwards.
    const auto firstKick = readAudio (folder.file ("kick-tolvo.wav")).buffer;

    // What `tolvo-render *.wav *.flac --overwrite` names the second time.
    const std::vector<std::string> everything{ "kick-tolvo.wav", "kick.wav", "snare-tolvo.flac",
                                               "snare.flac" };
    auto again = everything;
    again.insert (again.end(), { "--overwrite", "--set", "attack=-60" });
    const auto second = runRenderer (again, folder.path());
    EXPECT_EQ (second.exitCode, 0) << second.err;
    // Leaving files out is not an error: the notice goes to the error stream while the exit code
    // stays 0.
    EXPECT_NE (second.err.find ("tolvo-render: left out 2 files that tolvo-render wrote (kick-tolvo.wav, "
                                "snare-tolvo.flac); give --include-rendered to render them too"),
               std::string::npos)
        << second.err;
    // Files left out do not enter the total: four are named, two are left out, and the report says
    // 2 of 2.
    EXPECT_NE (second.out.find ("2 of 2 files rendered"), std::string::npos) << second.out;
    // The same four names as before the run: a rendered output would have added
    // kick-tolvo-tolvo.wav or snare-tolvo-tolvo.flac.
    EXPECT_EQ (folder.fileNames(),
               juce::StringArray ({ "kick-tolvo.wav", "kick.wav", "snare-tolvo.flac", "snare.flac" }));
    // The setting went from attack=60 to attack=-60, so the samples must differ clearly. A
    // difference of 0 would mean the old file was still there.
    EXPECT_GT (compareAudio (readAudio (folder.file ("kick-tolvo.wav")).buffer, firstKick).largest, 0.01f)
        << "the output was not rendered again with the new setting";

    auto json = everything;
    json.insert (json.end(), { "--overwrite", "--json" });
    const auto report = juce::JSON::parse (juce::String (runRenderer (json, folder.path()).out));
    EXPECT_EQ (static_cast<int> (report["summary"]["leftOut"]), 2) << juce::JSON::toString (report);
    EXPECT_EQ (static_cast<int> (report["summary"]["rendered"]), 2);
    // The list follows the order of the arguments and keeps the files left out: entry 0 is
    // kick-tolvo.wav, and entry 1 is kick.wav, whose output takes that same name.
    EXPECT_TRUE (static_cast<bool> (report["files"][0]["leftOut"]));
    EXPECT_EQ (report["files"][1]["output"].toString(), juce::String (path (folder.file ("kick-tolvo.wav"))));

    // On purpose, they render too, and nothing is replaced that is read.
    auto included = everything;
    // kick-tolvo.wav is now an input and also the name kick.wav's output usually takes. The run
    // gets no --overwrite and must still succeed without a word on the error stream.
    included.push_back ("--include-rendered");
    const auto third = runRenderer (included, folder.path());
    EXPECT_EQ (third.exitCode, 0) << third.err;
    EXPECT_EQ (third.err, "");
    EXPECT_TRUE (folder.file ("kick-tolvo-tolvo.wav").existsAsFile());
    EXPECT_TRUE (folder.file ("snare-tolvo-tolvo.flac").existsAsFile());

    // One input alone is named on purpose: it renders, whoever wrote it;
    // unless it is one of a batch handed over a file at a time.
    const auto single = runRenderer ({ "kick-tolvo.wav", "-o", "again.wav" }, folder.path());
    EXPECT_EQ (single.exitCode, 0) << single.err;
    EXPECT_EQ (single.err, "");
    EXPECT_TRUE (folder.file ("again.wav").existsAsFile());
    // The same input as in the run before, so the added option alone makes the difference. A run
    // that renders nothing for this reason still exits with 0.
    const auto skipped =
        runRenderer ({ "kick-tolvo.wav", "-o", "skipped.wav", "--skip-rendered" }, folder.path());
    EXPECT_EQ (skipped.exitCode, 0) << skipped.err;
    EXPECT_NE (skipped.err.find ("left out 1 file that tolvo-render wrote (kick-tolvo.wav)"),
               std::string::npos)
        << skipped.err;
    EXPECT_FALSE (folder.file ("skipped.wav").existsAsFile());
}
