// A wrong command line, setting or preset stops the run before anything is
// written: a message naming the problem, exit status 2, no file created, the
// input untouched.

#include "tests/render/RenderTestSupport.h"
#include "tools/render/CommandLine.h"

#include <gtest/gtest.h>

using namespace tolvo::render;
using namespace tolvo::rendertest;

// All cases share one folder and are compared with its state before the first, so a file written
// by one case makes the later ones fail too; look at the first failure.
TEST (CommandLineErrors, StopBeforeWritingAnythingAndNameTheProblem)
{
    struct Case
    {
        std::vector<std::string> arguments;
        // Looked for anywhere in the error output, so the text around it may change without
        // breaking the case.
        const char* messagePart;
    };
    // The files a.wav and b.wav are not created here, so a bad --jobs value has to be reported
    // even though its inputs are missing. A value that cannot be read and one that reads but lies
    // out of range, such as attack=140, get different messages.
    const Case cases[] = {
        { { "in.wav", "--set", "attak=40" }, "unknown parameter \"attak\"" },
        { { "in.wav", "--set", "attack=loud" }, "attack: \"loud\" is not a value in %" },
        { { "in.wav", "--set", "attack=5 kHz" }, "attack: \"5 kHz\" is not a value in %" },
        { { "in.wav", "--set", "attack=140" }, "outside its range" },
        { { "in.wav", "--set", "shape=Square" }, "not one of Sharp, Natural, Round" },
        { { "in.wav", "--set", "attack" }, "--set takes ID=VALUE" },
        { { "in.wav", "--preset", "missing.tpreset" },
          "\"missing.tpreset\" is neither a file here nor a preset in" },
        { { "in.wav", "--preset", "./missing.tpreset" }, "does not exist" },
        { { "--save-preset", "x", "in.wav" }, "--save-preset writes a preset only" },
        { { "--list-presets", "--set", "attack=1" }, "--list-presets lists the preset folder only" },
        { { "--install-presets" }, "--install-presets needs the preset files" },
        { { "--list-params", "--list-presets" }, "give only one of" },
        { { "in.wav", "--preset", "bad.tpreset" }, "not a Tolvo preset" },
        { { "in.wav", "--format", "mp3" }, "unknown format \"mp3\"" },
        { { "in.wav", "--format", "flac", "--bits", "32" }, "FLAC is written with 16, 24 bits, not 32" },
        { { "in.wav", "--format", "ogg", "--bits", "16" }, "Ogg Vorbis has no bit depth" },
        { { "in.wav", "-o", "out.wav", "--format", "flac" }, "does not match the output name" },
        { { "in.wav", "in.wav", "-o", "out.wav" }, "--output names one output file" },
        { { "in.wav", "-o", "out.xyz" }, "the output name out.xyz has no audio extension" },
        { { "-" }, "reading standard input is not supported" },
        { { "in.wav", "-o", "-" }, "writing to standard output is not supported" },
        { { "in.wav", "in.wav", "--plot", "p.png" }, "--plot names one picture" },
        { { "in.wav", "--include-rendered", "--skip-rendered" },
          "give either --include-rendered or --skip-rendered, not both" },
        { { "in.wav", "--block-size", "0" }, "--block-size takes" },
        { { "in.wav", "--block-size", "100000" }, "--block-size takes" },
        { { "a.wav", "b.wav", "-j", "0" }, "--jobs takes" },
        { { "a.wav", "b.wav", "--jobs=257" }, "--jobs takes" },
        { { "a.wav", "b.wav", "--jobs", "two" }, "--jobs takes" },
        { { "in.wav", "--bits" }, "--bits needs a value" },
        { { "in.wav", "--quiet=yes" }, "--quiet takes no value" },
        { { "in.wav", "--loud" }, "unknown option --loud" },
        { {}, "no input files" },
        { { "--demo", "in.wav" }, "--demo makes its own input" },
        { { "in.wav", "--keep-folders" }, "--keep-folders keeps the inputs' folders under --output-dir" },
        { { "in.wav", "/tmp/elsewhere.wav", "-d", "out", "--keep-folders" }, "is not below it" },
    };

    const ScratchFolder folder;
    writeAudio (folder.file ("in.wav"), drumLoop (48000.0, 0.5, 2), 48000.0, "wav", 24);
    // The file exists but is not valid XML, so its case has to fail on the contents and not on a
    // missing preset.
    folder.file ("bad.tpreset").replaceWithText ("<not-xml");
    juce::MemoryBlock original;
    folder.file ("in.wav").loadFileAsData (original);
    // Taken once both files are in place, so it lists exactly in.wav and bad.tpreset.
    const auto before = folder.fileNames();

    for (const auto& c : cases)
    {
        std::string label;
        for (const auto& argument : c.arguments)
            label += argument + " ";
        const auto run = runRenderer (c.arguments, folder.path());
        // Expectations rather than assertions, so one failing case does not keep the rest of the
        // table from running.
        EXPECT_EQ (run.exitCode, 2) << label << "\n" << run.err;
        EXPECT_NE (run.err.find (c.messagePart), std::string::npos) << label << ": " << run.err;
        EXPECT_EQ (run.out, "") << label;
        EXPECT_EQ (folder.fileNames(), before) << label << " wrote something";
        // Declared inside the loop because loadFileAsData appends to the block it is given: a
        // block kept from the previous case would hold the file twice and no longer match.
        juce::MemoryBlock now;
        folder.file ("in.wav").loadFileAsData (now);
        EXPECT_EQ (now, original) << label << " changed the input";
    }
}

// Calls the parser directly, without a renderer run or any files.
TEST (CommandLineErrors, OptionsReadInBothFormsAndDoubleDashEndsThem)
{
    // Only the base for the relative input name; the test does not create this folder.
    const auto cwd = juce::File ("/tmp/work");
    // Covers a value joined with "=", one in the next argument, and the short names. In
    // "--set=attack=40" the first "=" ends the option name and the second splits the ID from its
    // value. After "--" a name with leading dashes is an input.
    const auto parsed = parseCommandLine (
        { "--set=attack=40", "-s", "output=-3.5 dB", "--block-size=64", "-b", "16", "--", "--odd name.wav" },
        cwd);
    ASSERT_EQ (parsed.error, "");
    const auto& options = parsed.options;
    // Asserted before the elements are read, since indexing past the end of a vector is undefined
    // behaviour.
    ASSERT_EQ (options.parameters.settings.size(), 2u);
    EXPECT_EQ (options.parameters.settings[0].id, "attack");
    EXPECT_EQ (options.parameters.settings[0].text, "40");
    // The sign and the unit are still there: parsing keeps the setting as text and does not turn
    // it into a number.
    EXPECT_EQ (options.parameters.settings[1].text, "-3.5 dB");
    EXPECT_EQ (options.blockSize, 64);
    EXPECT_EQ (options.bits, 16);
    ASSERT_EQ (options.inputs.size(), 1u);
    EXPECT_EQ (options.inputs[0].getFullPathName(), "/tmp/work/--odd name.wav");
}

// Neither run names an input, yet both exit with 0, where an empty command line gives 2 and "no
// input files".
TEST (CommandLineErrors, HelpVersionAndListParamsExitCleanly)
{
    const ScratchFolder folder;
    const auto help = runRenderer ({ "--help" }, folder.path());
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_NE (help.out.find ("Usage: tolvo-render"), std::string::npos);

    // Unlike --list-presets, this listing accepts --set and shows the value that results: 25
    // appears as "+25 %". "guard" was not set and must be listed all the same.
    const auto list = runRenderer ({ "--list-params", "--set", "attack=25" }, folder.path());
    EXPECT_EQ (list.exitCode, 0) << list.err;
    EXPECT_NE (list.out.find ("+25 %"), std::string::npos) << list.out;
    EXPECT_NE (list.out.find ("guard"), std::string::npos) << list.out;
    // The folder started empty, so a count of 0 shows that neither run wrote a file there.
    EXPECT_EQ (folder.fileNames().size(), 0);
}
