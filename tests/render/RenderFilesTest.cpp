// What the renderer writes: the formats and bit depths, where outputs go,
// that an input or an existing file is never replaced by accident, that a
// batch survives a bad file, and that nothing unfinished is ever left behind.

#include "tests/render/RenderTestSupport.h"
#include "tools/render/Renderer.h"

#include <gtest/gtest.h>

using namespace tolvo;
using namespace tolvo::render;
using namespace tolvo::rendertest;

namespace
{
juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

bool hasTemporaryFile (const ScratchFolder& folder)
{
    for (const auto& name : folder.fileNames())
        if (name.startsWith (".tolvo-render-"))
            return true;
    return false;
}
} // namespace

TEST (RenderFiles, KeepsTheInputsFormatAndDepthUnlessAskedAndTheLengthAlways)
{
    struct Case
    {
        const char* inputFormat;
        int inputBits;
        const char* extension;
        std::vector<std::string> options;
        const char* outputExtension;
        const char* outputFormatName;
        int outputBits; // 0: not checked (Ogg Vorbis)
    };
    const Case cases[] = {
        { "wav", 16, "wav", {}, "wav", "WAV file", 16 },
        { "wav", 24, "wav", {}, "wav", "WAV file", 24 },
        { "wav", 32, "wav", {}, "wav", "WAV file", 32 },
        { "aiff", 24, "aif", {}, "aif", "AIFF file", 24 },
        { "flac", 16, "flac", {}, "flac", "FLAC file", 16 },
        { "flac", 24, "flac", {}, "flac", "FLAC file", 24 },
        { "ogg", 32, "ogg", {}, "ogg", "Ogg-Vorbis file", 0 },
        { "wav", 24, "wav", { "--format", "flac", "--bits", "16" }, "flac", "FLAC file", 16 },
        { "wav", 32, "wav", { "--format=aiff" }, "aiff", "AIFF file", 24 }, // AIFF has no float: its deepest
        { "flac", 24, "flac", { "--format", "ogg" }, "ogg", "Ogg-Vorbis file", 0 },
        { "ogg", 32, "ogg", { "-f", "wav" }, "wav", "WAV file", 24 },
    };
    for (const auto& c : cases)
    {
        const ScratchFolder folder;
        const auto input = folder.file (juce::String ("in.") + c.extension);
        const auto loop = drumLoop (44100.0, 1.0, 2);
        writeAudio (input, loop, 44100.0, c.inputFormat, c.inputBits);

        std::vector<std::string> arguments{ path (input), "--output-dir", path (folder.file ("out")) };
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());
        const auto run = runRenderer (arguments, folder.path());
        const auto label =
            juce::String (c.inputFormat) + " " + juce::String (c.inputBits) + " -> " + c.outputExtension;
        ASSERT_EQ (run.exitCode, 0) << label << "\n" << run.err;

        const auto output =
            readAudio (folder.file ("out").getChildFile (juce::String ("in.") + c.outputExtension));
        EXPECT_EQ (output.formatName, c.outputFormatName) << label;
        if (c.outputBits != 0)
        {
            EXPECT_EQ (output.bits, c.outputBits) << label;
        }
        EXPECT_EQ (output.sampleRate, 44100.0) << label;
        EXPECT_EQ (output.buffer.getNumChannels(), 2) << label;
        EXPECT_EQ (output.buffer.getNumSamples(), loop.getNumSamples()) << label;
    }
}

TEST (RenderFiles, NamesOutputsBesideTheInputOrInTheFolderOrAsGiven)
{
    const ScratchFolder folder;
    writeAudio (folder.file ("kick one.wav"), drumLoop (48000.0, 0.5, 1), 48000.0, "wav", 24);

    EXPECT_EQ (runRenderer ({ "kick one.wav" }, folder.path()).exitCode, 0);
    EXPECT_TRUE (folder.file ("kick one-tolvo.wav").existsAsFile());

    EXPECT_EQ (runRenderer ({ "kick one.wav", "-d", "renders" }, folder.path()).exitCode, 0);
    EXPECT_TRUE (folder.file ("renders").getChildFile ("kick one.wav").existsAsFile());

    // A known extension on --output chooses the format.
    EXPECT_EQ (
        runRenderer ({ "kick one.wav", "-o", "named.flac", "--plot", "named.png" }, folder.path()).exitCode,
        0);
    EXPECT_EQ (readAudio (folder.file ("named.flac")).formatName, "FLAC file");
    EXPECT_TRUE (folder.file ("named.png").existsAsFile());

    EXPECT_EQ (runRenderer ({ "kick one.wav", "-d", "pictures", "--plots" }, folder.path()).exitCode, 0);
    EXPECT_TRUE (folder.file ("pictures").getChildFile ("kick one.png").existsAsFile());
    EXPECT_FALSE (hasTemporaryFile (folder));
}

TEST (RenderFiles, NeverReplacesAnInputAndReplacesOtherFilesOnlyWithOverwrite)
{
    const ScratchFolder folder;
    const auto input = folder.file ("loop.wav");
    writeAudio (input, drumLoop (48000.0, 0.5, 2), 48000.0, "wav", 24);
    const auto original = contents (input);
    folder.file ("taken.wav").replaceWithText ("an older file");
    ASSERT_TRUE (input.createSymbolicLink (folder.file ("link.wav"), false));
    folder.file ("sub").createDirectory();
    folder.file ("taken.png").replaceWithText ("an older picture");

    struct Case
    {
        std::vector<std::string> arguments;
        const char* messagePart;
    };
    const Case cases[] = {
        { { "loop.wav", "-o", "loop.wav", "--overwrite" }, "is an input" },
        { { "loop.wav", "-o", "./sub/../loop.wav", "--overwrite" }, "is an input" },
        { { "loop.wav", "-o", "link.wav", "--overwrite" }, "is an input" },
        { { "loop.wav", "-d", ".", "--overwrite" }, "is an input" },
        { { "loop.wav", "-o", "other.wav", "--plot", "loop.wav", "--overwrite" }, "PNG" },
        { { "loop.wav", "-o", "taken.wav" }, "already exists" },
    };
    for (const auto& c : cases)
    {
        const auto run = runRenderer (c.arguments, folder.path());
        std::string label;
        for (const auto& argument : c.arguments)
            label += argument + " ";
        EXPECT_NE (run.exitCode, 0) << label;
        EXPECT_NE (run.err.find (c.messagePart), std::string::npos) << label << ": " << run.err;
        EXPECT_EQ (contents (input), original) << label << " changed the input";
        EXPECT_EQ (folder.file ("taken.wav").loadFileAsString(), "an older file") << label;
        EXPECT_FALSE (folder.file ("other.wav").exists()) << label;
    }

    // An existing picture is refused like an existing output: the render is
    // not made at all, so no half of it is left.
    const auto pictureTaken =
        runRenderer ({ "loop.wav", "-o", "fresh.wav", "--plot", "taken.png" }, folder.path());
    EXPECT_EQ (pictureTaken.exitCode, 1);
    EXPECT_FALSE (folder.file ("fresh.wav").exists());
    EXPECT_EQ (folder.file ("taken.png").loadFileAsString(), "an older picture");

    const auto replaced = runRenderer ({ "loop.wav", "-o", "taken.wav", "--overwrite" }, folder.path());
    EXPECT_EQ (replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ (readAudio (folder.file ("taken.wav")).buffer.getNumSamples(), 24000);
    EXPECT_EQ (contents (input), original);
    EXPECT_FALSE (hasTemporaryFile (folder));
}

TEST (RenderFiles, BatchRendersTheGoodFilesReportsTheBadOneAndExitsWithFailure)
{
    const ScratchFolder folder;
    writeAudio (folder.file ("a.wav"), drumLoop (48000.0, 0.5, 2), 48000.0, "wav", 24);
    folder.file ("b.wav").replaceWithText ("RIFF but not really a wave file");
    writeAudio (folder.file ("c.flac"), drumLoop (44100.0, 0.5, 1), 44100.0, "flac", 16);
    juce::AudioBuffer<float> surround (6, 4800);
    surround.clear();
    writeAudio (folder.file ("d.wav"), surround, 48000.0, "wav", 16);
    // A recording cut short: the header announces more audio than follows.
    writeAudio (folder.file ("whole.wav"), drumLoop (48000.0, 1.0, 2), 48000.0, "wav", 24);
    const auto whole = contents (folder.file ("whole.wav"));
    folder.file ("e.wav").replaceWithData (whole.getData(), whole.getSize() / 2);
    const auto badBytes = contents (folder.file ("b.wav"));

    const auto run = runRenderer (
        { "a.wav", "b.wav", "missing.wav", "c.flac", "d.wav", "e.wav", "-d", "out" }, folder.path());
    EXPECT_EQ (run.exitCode, 1) << run.err;
    EXPECT_NE (run.err.find ("b.wav: is not a WAV, AIFF, FLAC or Ogg Vorbis file"), std::string::npos)
        << run.err;
    EXPECT_NE (run.err.find ("missing.wav: no such file"), std::string::npos) << run.err;
    EXPECT_NE (run.err.find ("d.wav: has 6 channels"), std::string::npos) << run.err;
    EXPECT_NE (run.err.find ("e.wav: is truncated"), std::string::npos) << run.err;
    EXPECT_NE (run.out.find ("2 of 6 files rendered"), std::string::npos) << run.out;

    const auto out = folder.file ("out");
    EXPECT_EQ (readAudio (out.getChildFile ("a.wav")).buffer.getNumSamples(), 24000);
    EXPECT_EQ (readAudio (out.getChildFile ("c.flac")).buffer.getNumSamples(), 22050);
    EXPECT_FALSE (out.getChildFile ("b.wav").exists());
    EXPECT_FALSE (out.getChildFile ("d.wav").exists());
    EXPECT_FALSE (out.getChildFile ("e.wav").exists())
        << "a truncated input must not pass for a whole render";
    EXPECT_EQ (contents (folder.file ("b.wav")), badBytes);
}

TEST (RenderFiles, TwoInputsWithOneNameDoNotOverwriteEachOther)
{
    const ScratchFolder folder;
    folder.file ("x").createDirectory();
    folder.file ("y").createDirectory();
    writeAudio (folder.file ("x/take.wav"), drumLoop (48000.0, 0.3, 2), 48000.0, "wav", 24);
    writeAudio (folder.file ("y/take.wav"), drumLoop (48000.0, 0.4, 2), 48000.0, "wav", 24);

    const auto run = runRenderer ({ "x/take.wav", "y/take.wav", "-d", "out", "--overwrite" }, folder.path());
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.err.find ("already written by this run"), std::string::npos) << run.err;
    EXPECT_EQ (readAudio (folder.file ("out/take.wav")).buffer.getNumSamples(), 14400)
        << "the first render was replaced";
}

TEST (RenderFiles, AnInterruptedRenderLeavesNoFileBehind)
{
    const ScratchFolder folder;
    const auto input = folder.file ("long.wav");
    writeAudio (input, drumLoop (48000.0, 3.0, 2), 48000.0, "wav", 24);

    std::atomic<bool> cancel{ false };
    RenderControl control;
    control.cancel = &cancel;
    bool sawTemporaryFile = false;
    control.progress = [&] (const juce::File&, double fraction)
    {
        sawTemporaryFile = sawTemporaryFile || hasTemporaryFile (folder);
        if (fraction > 0.5)
            cancel = true;
    };

    RenderOptions options;
    options.inputs = { input };
    options.outputFile = folder.file ("out.wav");
    options.plotFile = folder.file ("out.png");
    const auto reports = renderAll (options, control, {});
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_FALSE (reports[0].ok);
    EXPECT_EQ (reports[0].error, "interrupted");
    EXPECT_TRUE (sawTemporaryFile) << "the render should write through a temporary file";
    EXPECT_EQ (folder.fileNames(), juce::StringArray ("long.wav"));
}
