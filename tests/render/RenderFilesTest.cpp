// What the renderer writes: the formats and bit depths, where outputs go,
// that an input or an existing file is never replaced by accident, that a
// batch survives a bad file, and that nothing unfinished is ever left behind.

#include "tests/render/RenderTestSupport.h"
#include "tools/render/FileMetadata.h"
#include "tools/render/Renderer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

using namespace tolvo;
using namespace tolvo::render;
using namespace tolvo::rendertest;

namespace
{
// The whole file as bytes, for exact comparison. A file that cannot be read gives an empty block
// and no failure.
juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Goes by the prefix the renderer gives its unfinished files, so a change of that prefix has to be
// made here as well.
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
    // The first seven rows give no option and must keep what they got. The others change the
    // format, through the long option, its form with an equals sign and the short one. Vorbis has
    // no bit depth to hand on, so a WAV made from it gets 24.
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
        // The rows reuse the names in.* and out, so each one needs a folder of its own.
        const ScratchFolder folder;
        const auto input = folder.file (juce::String ("in.") + c.extension);
        const auto loop = drumLoop (44100.0, 1.0, 2);
        writeAudio (input, loop, 44100.0, c.inputFormat, c.inputBits);

        // The output folder does not exist yet, so the renderer has to create it. Being another
        // folder, it also lets an output keep the input's name without landing on the input.
        std::vector<std::string> arguments{ path (input), "--output-dir", path (folder.file ("out")) };
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());
        const auto run = runRenderer (arguments, folder.path());
        const auto label =
            juce::String (c.inputFormat) + " " + juce::String (c.inputBits) + " -> " + c.outputExtension;
        ASSERT_EQ (run.exitCode, 0) << label << "\n" << run.err;

        const auto output =
            readAudio (folder.file ("out").getChildFile (juce::String ("in.") + c.outputExtension));
        EXPECT_EQ (output.formatName, c.outputFormatName) << label;
        // Vorbis stores no sample depth, so what a reader reports for it is not compared.
        if (c.outputBits != 0)
        {
            EXPECT_EQ (output.bits, c.outputBits) << label;
        }
        EXPECT_EQ (output.sampleRate, 44100.0) << label;
        EXPECT_EQ (output.buffer.getNumChannels(), 2) << label;
        // The frame count must match exactly for Vorbis too, although its samples are coded with
        // loss.
        EXPECT_EQ (output.buffer.getNumSamples(), loop.getNumSamples()) << label;
    }
}

TEST (RenderFiles, NamesOutputsBesideTheInputOrInTheFolderOrAsGiven)
{
    const ScratchFolder folder;
    writeAudio (folder.file ("kick one.wav"), drumLoop (48000.0, 0.5, 1), 48000.0, "wav", 24);

    // Beside the input the name gets "-tolvo" added, since the plain name is the input itself. In
    // another folder it is kept as it is.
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

    // --plots takes no name: the picture is called after the input and goes into the output
    // folder.
    EXPECT_EQ (runRenderer ({ "kick one.wav", "-d", "pictures", "--plots" }, folder.path()).exitCode, 0);
    EXPECT_TRUE (folder.file ("pictures").getChildFile ("kick one.png").existsAsFile());
    EXPECT_FALSE (hasTemporaryFile (folder));
}

TEST (RenderFiles, NeverReplacesAnInputAndReplacesOtherFilesOnlyWithOverwrite)
{
    const ScratchFolder folder;
    const auto input = folder.file ("loop.wav");
    writeAudio (input, drumLoop (48000.0, 0.5, 2), 48000.0, "wav", 24);
    // Taken before the first run and compared after each one, so damage to the input is pinned to
    // the arguments that caused it.
    const auto original = contents (input);
    folder.file ("taken.wav").replaceWithText ("an older file");
    // The link points at the input, so writing through it would replace the input under another
    // name.
    ASSERT_TRUE (input.createSymbolicLink (folder.file ("link.wav"), false));
    // The folder must exist for the system to resolve the path "./sub/../loop.wav".
    folder.file ("sub").createDirectory();
    folder.file ("taken.png").replaceWithText ("an older picture");

    struct Case
    {
        std::vector<std::string> arguments;
        const char* messagePart;
    };
    // The first four rows reach the input by its name, by a detour, through a link and through the
    // output folder, and --overwrite lifts none of these refusals. The fifth is turned down
    // because a picture has to be a PNG, before it matters that the file is an input.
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
        // The rows are refused for different kinds of reasons, so only a status other than 0 is
        // asked for, with the message telling them apart.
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
    // Half a second at 48000 Hz is 24000 frames, so the old text has given way to a whole render.
    EXPECT_EQ (readAudio (folder.file ("taken.wav")).buffer.getNumSamples(), 24000);
    EXPECT_EQ (contents (input), original);
    EXPECT_FALSE (hasTemporaryFile (folder));
}

TEST (RenderFiles, BatchRendersTheGoodFilesReportsTheBadOneAndExitsWithFailure)
{
    const ScratchFolder folder;
    writeAudio (folder.file ("a.wav"), drumLoop (48000.0, 0.5, 2), 48000.0, "wav", 24);
    // It starts with the letters of a real WAV file and has the right extension, so only an
    // attempt to read it shows that it is none.
    folder.file ("b.wav").replaceWithText ("RIFF but not really a wave file");
    writeAudio (folder.file ("c.flac"), drumLoop (44100.0, 0.5, 1), 44100.0, "flac", 16);
    // A valid file that can be opened but has more channels than the renderer takes. It must fail
    // by that rule and not as unreadable.
    juce::AudioBuffer<float> surround (6, 4800);
    surround.clear();
    writeAudio (folder.file ("d.wav"), surround, 48000.0, "wav", 16);
    // A recording cut short: the header announces more audio than follows.
    writeAudio (folder.file ("whole.wav"), drumLoop (48000.0, 1.0, 2), 48000.0, "wav", 24);
    const auto whole = contents (folder.file ("whole.wav"));
    // Half of the bytes are kept. The header at the front is intact and still announces the full
    // second.
    folder.file ("e.wav").replaceWithData (whole.getData(), whole.getSize() / 2);
    const auto badBytes = contents (folder.file ("b.wav"));

    // Of the six inputs a.wav and c.flac are good. The bad ones stand between and after them, so
    // rendering has to go on past a failure.
    const auto run = runRenderer (
        { "a.wav", "b.wav", "missing.wav", "c.flac", "d.wav", "e.wav", "-d", "out" }, folder.path());
    // One failed file is enough for status 1, even though other outputs were written.
    EXPECT_EQ (run.exitCode, 1) << run.err;
    EXPECT_NE (run.err.find ("b.wav: is not a WAV, AIFF, FLAC or Ogg Vorbis file"), std::string::npos)
        << run.err;
    EXPECT_NE (run.err.find ("missing.wav: no such file"), std::string::npos) << run.err;
    EXPECT_NE (run.err.find ("d.wav: has 6 channels"), std::string::npos) << run.err;
    EXPECT_NE (run.err.find ("e.wav: is truncated"), std::string::npos) << run.err;
    EXPECT_NE (run.out.find ("2 of 6 files rendered"), std::string::npos) << run.out;

    const auto out = folder.file ("out");
    EXPECT_EQ (readAudio (out.getChildFile ("a.wav")).buffer.getNumSamples(), 24000);
    // Half a second at this file's own rate of 44100 Hz: the files of a batch need not share a
    // rate.
    EXPECT_EQ (readAudio (out.getChildFile ("c.flac")).buffer.getNumSamples(), 22050);
    EXPECT_FALSE (out.getChildFile ("b.wav").exists());
    EXPECT_FALSE (out.getChildFile ("d.wav").exists());
    EXPECT_FALSE (out.getChildFile ("e.wav").exists())
        << "a truncated input must not pass for a whole render";
    EXPECT_EQ (contents (folder.file ("b.wav")), badBytes);
}

TEST (RenderFiles, ABatchOnSeveralThreadsWritesWhatOneThreadWritesAndReportsInInputOrder)
{
    // Long files first, so that the short ones finish before them on other
    // threads; a bad file in the middle fails alone.
    const ScratchFolder folder;
    const std::vector<std::pair<std::string, double>> takes{ { "t1.wav", 3.0 }, { "t2.wav", 2.0 },
                                                             { "t3.wav", 0.2 }, { "t5.wav", 0.3 },
                                                             { "t6.wav", 1.0 }, { "t7.wav", 0.1 } };
    std::vector<std::string> inputs;
    for (const auto& [name, seconds] : takes)
    {
        writeAudio (folder.file (name), drumLoop (48000.0, seconds, 2), 48000.0, "wav", 24);
        inputs.push_back (name);
        // The missing file is put fourth, which makes seven inputs of which six can be rendered.
        if (name == "t3.wav")
            inputs.push_back ("t4-missing.wav");
    }

    // The two runs differ only in the number of threads and the output folder, so any other
    // difference between them comes from the threading.
    const auto render = [&] (const std::string& jobs, const std::string& outputFolder)
    {
        auto arguments = inputs;
        arguments.insert (arguments.end(), { "-j", jobs, "-d", outputFolder, "--set", "attack=60" });
        return runRenderer (arguments, folder.path());
    };
    const auto one = render ("1", "one");
    const auto three = render ("3", "three");

    EXPECT_EQ (three.exitCode, 1) << three.err;
    EXPECT_NE (three.err.find ("t4-missing.wav: no such file"), std::string::npos) << three.err;
    EXPECT_NE (three.out.find ("6 of 7 files rendered"), std::string::npos) << three.out;
    // The reports differ only in the output folder's name.
    EXPECT_EQ (juce::String (three.out).replace ("/three/", "/one/"), juce::String (one.out));
    size_t previous = 0;
    for (const auto& [name, seconds] : takes)
    {
        // The position of each name must lie after that of the one before. t3 finishes long before
        // t1, so lines printed as files finish would fail here.
        const auto at = three.out.find ("/three/" + name);
        EXPECT_GT (at, previous) << name << " is reported out of order";
        previous = at;
        EXPECT_EQ (contents (folder.file ("three/" + name)), contents (folder.file ("one/" + name))) << name;
    }
}

TEST (RenderFiles, AnInterruptStopsEveryThreadOfABatchAndLeavesNothingUnfinished)
{
    const ScratchFolder folder;
    std::vector<std::string> arguments;
    // Eight takes of 20 seconds on four threads leave plenty of work under way and more waiting
    // when the signal arrives.
    for (int i = 0; i < 8; ++i)
    {
        const auto name = "take" + std::to_string (i) + ".wav";
        writeAudio (folder.file (name), drumLoop (48000.0, 20.0, 2), 48000.0, "wav", 24);
        arguments.push_back (name);
    }
    arguments.insert (arguments.end(), { "-j", "4", "-d", "out", "--plots" });

    const auto out = folder.file ("out");
    for (const bool twice : { false, true })
    {
        SCOPED_TRACE (twice ? "twice" : "once");
        // Outputs finished in the first pass would otherwise be refused as existing files in the
        // second.
        out.deleteRecursively();
        // Sent while several threads have a temporary file open.
        const auto run = runRenderer (
            arguments, folder.path(),
            { SIGINT,
              [&]
              { return out.findChildFiles (juce::File::findFiles, false, ".tolvo-render-*").size() >= 3; },
              twice });
        // 128 plus 2, the number of SIGINT.
        EXPECT_EQ (run.exitCode, 130) << run.out << run.err;
        EXPECT_TRUE (out.findChildFiles (juce::File::findFiles, false, ".tolvo-render-*").isEmpty())
            << "a temporary file was left behind";
        // Takes that were finished before the signal may stay, but each must have all of its 20 *
        // 48000 = 960000 frames.
        for (const auto& written : out.findChildFiles (juce::File::findFiles, false, "*.wav"))
            EXPECT_EQ (readAudio (written).buffer.getNumSamples(), 20 * 48000) << "only whole outputs";
    }
}

// Where the samples of a file written by the framework start: the byte after
// the "data" (WAV) or "SSND" (AIFF, which adds 8 bytes of offsets) chunk
// header.
size_t firstSampleByte (const juce::MemoryBlock& file, bool aiff)
{
    const std::string bytes (static_cast<const char*> (file.getData()), file.getSize());
    // The first match counts, so no earlier chunk may contain these four letters. In a plain WAV
    // with "data" at byte 36 the samples start at 44.
    const auto chunk = bytes.find (aiff ? "SSND" : "data");
    // The chunk header is 8 bytes: four letters and a size. 0 stands for a chunk that was not
    // found.
    return chunk == std::string::npos ? 0 : chunk + 8 + (aiff ? 8 : 0);
}

TEST (RenderFiles, ATruncatedFileNamesTheFrameWhereItsAudioEnds)
{
    struct Case
    {
        const char* name;
        const char* format;
        int channels, bits;
        int partialBytes; // of a frame cut in the middle
    };
    // A stereo 24-bit frame has 6 bytes, so 4 extra bytes end inside the second channel. A mono
    // 16-bit frame has 2, so 1 extra byte is half a sample.
    for (const Case c : { Case{ "cut.wav", "wav", 2, 24, 0 }, Case{ "cut.wav", "wav", 2, 24, 4 },
                          Case{ "cut.aiff", "aiff", 1, 16, 1 } })
    {
        SCOPED_TRACE (testing::Message() << c.format << ", " << c.channels << " channels, " << c.bits
                                         << " bits, " << c.partialBytes << " bytes of a frame past the cut");
        const ScratchFolder folder;
        const auto whole = folder.file (juce::String ("whole.") + c.format);
        writeAudio (whole, drumLoop (48000.0, 1.0, c.channels), 48000.0, c.format, c.bits);
        const auto bytes = contents (whole);
        // An odd number, so it cannot be a multiple of a reading block. An answer rounded to the
        // block in which reading failed would not match.
        constexpr int keptFrames = 24989;
        // For stereo at 24 bits this is 24989 * 2 * 24 / 8 = 149934 bytes of audio, or 149938 with
        // the partial frame. The division comes last, so it leaves no remainder.
        const auto cut = firstSampleByte (bytes, std::string (c.format) == "aiff") +
                         static_cast<size_t> (keptFrames * c.channels * c.bits / 8 + c.partialBytes);
        // The cut has to fall inside the file, or nothing would be truncated.
        ASSERT_LT (cut, bytes.getSize());
        folder.file (c.name).replaceWithData (bytes.getData(), cut);

        const auto run = runRenderer ({ c.name, "-o", "out.wav" }, folder.path());
        EXPECT_EQ (run.exitCode, 1) << run.err;
        // The same frame is expected with and without the extra bytes: a frame that is only partly
        // there does not count as audio.
        EXPECT_NE (run.err.find (
                       "is truncated: its audio ends before frame 24989 of the 48000 its header announces"),
                   std::string::npos)
            << run.err;
        EXPECT_FALSE (folder.file ("out.wav").exists());
    }
}

TEST (RenderFiles, NonAsciiArgumentsNameTheFilesTheyAre)
{
    const ScratchFolder folder;
    // For paths made in the test. The arguments of the renderer are passed on as plain bytes and
    // need no conversion.
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    writeAudio (folder.file (utf8 ("é kick.wav")), drumLoop (48000.0, 0.3, 2), 48000.0, "wav", 24);

    const auto named = runRenderer ({ "é kick.wav", "-o", "out-é.wav" }, folder.path());
    EXPECT_EQ (named.exitCode, 0) << named.err;
    EXPECT_TRUE (folder.file (utf8 ("out-é.wav")).existsAsFile());

    const auto inFolder = runRenderer ({ "é kick.wav", "-d", "dé" }, folder.path());
    EXPECT_EQ (inFolder.exitCode, 0) << inFolder.err;
    EXPECT_TRUE (folder.file (utf8 ("dé/é kick.wav")).existsAsFile());

    const auto missing = runRenderer ({ "ñandú.wav" }, folder.path());
    // The message must give the name back as it was typed, not as a garbled or escaped form.
    EXPECT_NE (missing.err.find ("ñandú.wav: no such file"), std::string::npos) << missing.err;
}

TEST (RenderFiles, NamesThatAreNotUtf8AreOpenedAsTheBytesTheyAre)
{
    // Latin-1 names, as an older program writes them: "kéck.wav" in "dé".
    const ScratchFolder folder;
    const auto base = path (folder.path()) + "/";
    // The literal is split because "c" is a hex digit: written in one piece, the escape would run
    // on and take it in.
    const std::string latinFolder = "d\xe9", latinName = "k\xe9"
                                                         "ck.wav";
    writeAudio (folder.file ("plain.wav"), drumLoop (48000.0, 0.3, 2), 48000.0, "wav", 24);
    // The folder and the name are made with system calls because the framework's paths are text
    // and cannot hold these bytes. The audio is written under a plain name first and then moved.
    ASSERT_EQ (::mkdir ((base + latinFolder).c_str(), 0777), 0);
    ASSERT_EQ (::rename ((base + "plain.wav").c_str(), (base + latinFolder + "/" + latinName).c_str()), 0);
    // Asks the system about the exact bytes, without going through the framework's paths.
    const auto exists = [&] (const std::string& bytes)
    { return ::access ((base + bytes).c_str(), F_OK) == 0; };
    const std::string replacement = "\xef\xbf\xbd"; // U+FFFD in UTF-8

    // Beside the input, named as the input is shown.
    const auto beside = runRenderer ({ latinFolder + "/" + latinName }, folder.path());
    EXPECT_EQ (beside.exitCode, 0) << beside.err;
    // The report shows each byte that is not UTF-8 as the replacement character, so that the
    // output stays valid text.
    EXPECT_NE (beside.out.find ("d" + replacement + "/k" + replacement + "ck.wav"), std::string::npos)
        << beside.out;
    // The existing folder is reached by its own bytes, while the new file is named with the
    // replacement character, just as the report shows it.
    EXPECT_TRUE (exists (latinFolder + "/k" + replacement + "ck-tolvo.wav"));

    // Into a folder whose name is not UTF-8 either.
    const auto inFolder =
        runRenderer ({ latinFolder + "/" + latinName, "-d", latinFolder, "--plots" }, folder.path());
    EXPECT_EQ (inFolder.exitCode, 0) << inFolder.err;
    EXPECT_TRUE (exists (latinFolder + "/k" + replacement + "ck.wav"));
    EXPECT_TRUE (exists (latinFolder + "/k" + replacement + "ck.png"));
    EXPECT_TRUE (exists (latinFolder + "/" + latinName)) << "the input is untouched";

    // A new file cannot be named so: refused before anything is written.
    const auto newName = runRenderer ({ latinFolder + "/" + latinName, "-o", "o\xe9.wav" }, folder.path());
    // Counted as a mistake in the arguments, with status 2, and not as a render that failed.
    EXPECT_EQ (newName.exitCode, 2);
    EXPECT_NE (newName.err.find ("o" + replacement + ".wav: no such file; the name is not valid UTF-8"),
               std::string::npos)
        << newName.err;
}

TEST (RenderFiles, AnInterruptedBatchCountsEveryFileAskedFor)
{
    const ScratchFolder folder;
    std::vector<std::string> arguments;
    for (int i = 0; i < 30; ++i)
    {
        // Numbered from 10 to 39, so that each name has two digits and take10 is the first input.
        const auto name = "take" + std::to_string (10 + i) + ".wav";
        writeAudio (folder.file (name), drumLoop (48000.0, 2.0, 2), 48000.0, "wav", 16);
        arguments.push_back (name);
    }
    arguments.insert (arguments.end(), { "-d", "out" });

    const auto out = folder.file ("out");
    // Once the first output has its final name, at least one file is done and the others are still
    // to come.
    const auto run = runRenderer (arguments, folder.path(),
                                  { SIGINT, [&] { return out.getChildFile ("take10.wav").existsAsFile(); } });
    EXPECT_EQ (run.exitCode, 130) << run.out << run.err;
    // The number in front depends on when the signal arrives and is left open. The total must be
    // the 30 asked for and not just those that were reached.
    EXPECT_NE (run.out.find (" of 30 files rendered"), std::string::npos) << run.out;
    // Shows that the signal did cut the batch short. Had all the files been rendered, the total
    // above would prove nothing.
    EXPECT_LT (out.getNumberOfChildFiles (juce::File::findFiles), 30);
    EXPECT_TRUE (out.findChildFiles (juce::File::findFiles, false, "*.tmp").isEmpty())
        << "nothing unfinished is left";
}

TEST (RenderFiles, AnInterruptAtAnyMomentLeavesNothingUnfinishedAndNeverExitsZero)
{
    const ScratchFolder folder;
    writeAudio (folder.file ("long.wav"), drumLoop (48000.0, 20.0, 2), 48000.0, "wav", 24);
    const auto output = folder.file ("out/long.wav");

    // The signal goes out after a number of the runner's checks, a few
    // milliseconds apart: from before the program has started to the end of
    // the render. Twice means a second signal right after the first. The exit
    // status is the shell's for the signal, 128 and its number.
    struct Case
    {
        int signalNumber;
        const char* name;
        std::vector<int> checks;
    };
    // Close together at first, where starting up passes through many states in a short time, and
    // further apart during the long render.
    const std::vector<int> everyMoment{ 0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144 };
    // Twelve moments for each of the first two signals and three for SIGHUP make 27, and 54 runs
    // with the second signal.
    for (const auto& c : { Case{ SIGINT, "SIGINT", everyMoment }, Case{ SIGTERM, "SIGTERM", everyMoment },
                           Case{ SIGHUP, "SIGHUP", { 0, 5, 34 } } })
        for (const bool twice : { false, true })
            for (const int checks : c.checks)
            {
                const int signalNumber = c.signalNumber;
                SCOPED_TRACE (testing::Message()
                              << c.name << (twice ? " twice" : "") << " after " << checks << " checks");
                // A whole file left by the previous run would pass for the output of this one.
                output.getParentDirectory().deleteRecursively();
                int seen = 0;
                // The count goes up after the comparison, so 0 checks sends the signal at the
                // first one, and 3 checks holds it back three times and sends it at the fourth.
                const auto run = runRenderer ({ "long.wav", "-d", "out" }, folder.path(),
                                              { signalNumber, [&] { return seen++ >= checks; }, twice });

                const bool completeOutput = output.existsAsFile();
                // The signal's status is 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP. 0 is
                // accepted only with the output in place, for a signal that came too late to stop
                // anything.
                EXPECT_TRUE (run.exitCode == 128 + signalNumber || (run.exitCode == 0 && completeOutput))
                    << "exit " << run.exitCode << "\n"
                    << run.err;
                EXPECT_TRUE (output.getParentDirectory()
                                 .findChildFiles (juce::File::findFiles, false, ".tolvo-render-*")
                                 .isEmpty())
                    << "a temporary file was left behind";
                // Tested whatever the status: a run that reports the interrupt may still have
                // finished its file, and then the file must be whole.
                if (completeOutput)
                {
                    EXPECT_EQ (readAudio (output).buffer.getNumSamples(), 20 * 48000) << "only whole outputs";
                }
            }
}

TEST (RenderFiles, FloatWavOutputHasTheHeaderNonPcmDataNeeds)
{
    // An 18-byte format chunk ending in a zero extension size, then a fact
    // chunk holding the frame count, and the samples as before.
    const ScratchFolder folder;
    writeAudio (folder.file ("in.wav"), drumLoop (48000.0, 0.5, 2), 48000.0, "wav", 24);
    const auto run = runRenderer ({ "in.wav", "-o", "float.wav", "--bits", "32" }, folder.path());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto bytes = contents (folder.file ("float.wav"));
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    // Numbers in a RIFF file have their lowest byte first.
    const auto word = [&] (size_t at) {
        return static_cast<unsigned> (data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24);
    };
    // The position of a chunk's name. Its size follows at + 4 and its content at + 8, which the
    // offsets below build on.
    const auto fmt = text.find ("fmt ");
    const auto fact = text.find ("fact");
    // These two must stop the test, since the bytes are then read at positions counted from what
    // was found.
    ASSERT_NE (fmt, std::string::npos);
    ASSERT_NE (fact, std::string::npos) << "no fact chunk";
    // The 16 bytes of a plain PCM format chunk and 2 for the extension size.
    EXPECT_EQ (word (fmt + 4), 18u) << "format chunk size";
    EXPECT_EQ (data[fmt + 8], 3) << "IEEE float";
    EXPECT_EQ (data[fmt + 8 + 16] | data[fmt + 8 + 17] << 8, 0) << "extension size";
    // 8 bytes of chunk header and 18 of content put the next chunk 26 bytes further on.
    EXPECT_EQ (fact, fmt + 8 + 18) << "the fact chunk follows the format chunk";
    EXPECT_EQ (word (fact + 4), 4u);
    EXPECT_EQ (word (fact + 8), 24000u) << "frames";
    // The size at byte 4 leaves out the first 8 bytes of the file. It would be too small if the
    // longer header had been added without correcting it.
    EXPECT_EQ (word (4) + 8, bytes.getSize()) << "the RIFF size still covers the file";

    // The changed header must still be one the framework's reader takes, with the audio found in
    // the right place.
    const auto written = readAudio (folder.file ("float.wav"));
    EXPECT_EQ (written.buffer.getNumSamples(), 24000);
    EXPECT_EQ (written.buffer.getNumChannels(), 2);
}

TEST (RenderFiles, AnInterruptedRenderLeavesNoFileBehind)
{
    const ScratchFolder folder;
    const auto input = folder.file ("long.wav");
    writeAudio (input, drumLoop (48000.0, 3.0, 2), 48000.0, "wav", 24);

    // This test calls the renderer within its own process and interrupts it through this flag, so
    // no signal is needed and the moment can be chosen exactly.
    std::atomic<bool> cancel{ false };
    RenderControl control;
    control.cancel = &cancel;
    bool sawTemporaryFile = false;
    // Runs in the middle of the render, which is the one time the temporary file can be seen. It
    // refers to variables of this test, which outlive the call to renderAll.
    control.progress = [&] (const juce::File&, double fraction)
    {
        sawTemporaryFile = sawTemporaryFile || hasTemporaryFile (folder);
        // Past the half, so a good part of the output has been written and has to be removed
        // again.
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
    // The input alone is left: no output, no picture and no temporary file.
    EXPECT_EQ (folder.fileNames(), juce::StringArray ("long.wav"));
}

TEST (RenderFiles, OutputsCarryTheInputsTagsAndNameTheProgramThatWroteThem)
{
    // Each format's own place for tags, and the mark a later run knows its
    // outputs by.
    struct Case
    {
        const char* name;
        FileFormat format;
        juce::StringPairArray metadata; // for the framework's writers
        // FLAC comments are kept apart from the metadata of the other formats and are handed to
        // the writer as a list of their own.
        juce::StringArray flacComments;
    };
    juce::StringPairArray wavTags, aiffTags, oggTags;
    wavTags.set ("INAM", "Kick take 3");
    wavTags.set ("bwav description", "Room A");
    // The AIFF title is stored as a cue note. There is one of them, so the renderer's mark has to
    // be added as the second.
    aiffTags.set ("NumCueNotes", "1");
    aiffTags.set ("CueNote0TimeStamp", "0");
    aiffTags.set ("CueNote0Identifier", "0");
    aiffTags.set ("CueNote0Text", "Kick take 3");
    oggTags.set ("id3title", "Kick take 3");
    // The FLAC row already names an encoder, which the renderer must replace with its own mark. It
    // must not end up with two.
    const Case cases[] = {
        { "in.wav", FileFormat::wav, wavTags, {} },
        { "in.aiff", FileFormat::aiff, aiffTags, {} },
        { "in.flac", FileFormat::flac, {}, { "TITLE=Kick take 3", "ARTIST=The Band", "ENCODER=some other" } },
        { "in.ogg", FileFormat::oggVorbis, oggTags, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScratchFolder folder;
        const auto loop = drumLoop (48000.0, 0.3, 2);
        {
            auto stream = folder.file (c.name).createOutputStream();
            // The second field is the bit depth, given as 0 for Vorbis, which has none.
            auto writer = createWriter ({ c.format, c.format == FileFormat::oggVorbis ? 0 : 24, {} },
                                        stream.get(), 48000.0, 2, c.metadata, c.flacComments);
            ASSERT_NE (writer, nullptr);
            // A writer that was created owns the stream from then on, so the pointer must let go
            // of it or it would be deleted twice. When creation fails the test ends above, and the
            // pointer still frees the stream.
            stream.release();
            // The writer is destroyed at the end of this block, which completes the file. It must
            // not be opened for reading before that.
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (loop, 0, loop.getNumSamples()));
        }
        const auto source = openInput (folder.file (c.name));
        ASSERT_EQ (source.error, "");
        // Tags alone, even one naming an encoder, must not make a file look like the renderer's
        // own output.
        EXPECT_FALSE (isRendererOutput (source));

        const auto run = runRenderer ({ c.name, "-d", "out" }, folder.path());
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto output = openInput (folder.file ("out").getChildFile (c.name));
        ASSERT_EQ (output.error, "");
        EXPECT_TRUE (isRendererOutput (output));
        const auto& tags = output.reader->metadataValues;
        switch (c.format)
        {
            case FileFormat::wav:
                EXPECT_EQ (tags["INAM"], "Kick take 3");
                EXPECT_EQ (tags["bwav description"], "Room A");
                EXPECT_EQ (tags["ISFT"], rendererMark());
                break;
            case FileFormat::aiff:
                // The count goes from 1 to 2: the input's note stays at index 0 and the mark
                // follows it.
                EXPECT_EQ (tags["NumCueNotes"], "2");
                EXPECT_EQ (tags["CueNote0Text"], "Kick take 3");
                EXPECT_TRUE (tags["CueNote1Text"].startsWith (rendererMark())) << tags["CueNote1Text"];
                break;
            case FileFormat::flac:
                // The comments keep their order, and the mark stands where the other encoder was
                // named.
                EXPECT_EQ (output.flacComments.joinIntoString ("|"),
                           "TITLE=Kick take 3|ARTIST=The Band|ENCODER=" + rendererMark())
                    << output.flacComments.joinIntoString (", ");
                break;
            case FileFormat::oggVorbis:
                EXPECT_EQ (tags["id3title"], "Kick take 3");
                EXPECT_EQ (tags["encoder"], rendererMark());
                break;
        }
        // A format changed on the way keeps only the mark.
        const auto converted = runRenderer ({ c.name, "-o", "converted.wav" }, folder.path());
        ASSERT_EQ (converted.exitCode, 0) << converted.err;
        // The mark is looked for through isRendererOutput, since it now sits where WAV keeps it,
        // whichever format the input had.
        EXPECT_TRUE (isRendererOutput (openInput (folder.file ("converted.wav"))));
    }
}

namespace
{
// A small file of the given header bytes and a little silence: what the
// framework's readers refuse, built byte by byte.
struct HeaderWriter
{
    juce::MemoryOutputStream bytes;

    // Writes exactly four bytes and no terminating zero, so the text must have four characters.
    void text (const char* fourCharacters) { bytes.write (fourCharacters, 4); }
    // Lowest byte first, as WAV needs: 48000 is 0xbb80, so in 4 bytes it becomes 80 bb 00 00.
    void little (std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.writeByte (static_cast<char> (value >> (8 * i)));
    }
    // Highest byte first, as AIFF needs: 24 in 4 bytes becomes 00 00 00 18.
    void big (std::uint32_t value, int size)
    {
        for (int i = size; --i >= 0;)
            bytes.writeByte (static_cast<char> (value >> (8 * i)));
    }
};

// Builds a stereo WAV at 48000 Hz with 64 bytes of zeros as its audio. The tag names the encoding,
// either directly in the format chunk or, when extensible, further back in it.
juce::MemoryBlock wavWith (std::uint16_t tag, std::uint16_t bits, bool extensible)
{
    HeaderWriter w;
    // The extensible form adds 2 bytes for the extension size and 22 for the extension itself to
    // the plain 16.
    const std::uint32_t fmtSize = extensible ? 40 : 16;
    w.text ("RIFF");
    // What follows the size field: "WAVE", the format chunk with its header, and the data chunk
    // with its header. That is 100 bytes in the plain form and 124 in the extensible one.
    w.little (4 + 8 + fmtSize + 8 + 64, 4);
    w.text ("WAVE");
    w.text ("fmt ");
    w.little (fmtSize, 4);
    // 0xfffe only says that the real tag comes later, so a reader that stops here cannot name the
    // encoding.
    w.little (extensible ? 0xfffe : tag, 2);
    w.little (2, 2);                       // channels
    w.little (48000, 4);                   // rate
    w.little (48000u * 2u * bits / 8u, 4); // bytes per second
    // The bytes of one frame over both channels: 16 for 64-bit samples and 1 for 4-bit ones.
    w.little (static_cast<std::uint32_t> (2 * bits / 8), 2);
    w.little (bits, 2);
    if (extensible)
    {
        w.little (22, 2);   // extension size
        w.little (bits, 2); // valid bits
        w.little (3, 4);    // channel mask
        w.little (tag, 2);  // the sub-format GUID opens with the tag
        for (const int byte :
             { 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 })
            w.bytes.writeByte (static_cast<char> (byte));
        w.bytes.writeByte (0);
    }
    w.text ("data");
    w.little (64, 4);
    w.bytes.writeRepeatedByte (0, 64);
    return w.bytes.getMemoryBlock();
}
} // namespace

TEST (RenderFiles, AnEncodingThatIsNotReadIsNamed)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* message;
    };
    HeaderWriter wave64, aiffc;
    for (const int byte :
         { 0x72, 0x69, 0x66, 0x66, 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0, 0 })
        wave64.bytes.writeByte (static_cast<char> (byte));
    // Zeros after the opening bytes, so the format has to be recognised by its start alone.
    wave64.bytes.writeRepeatedByte (0, 120);
    aiffc.text ("FORM");
    // The letters "AIFC" take 4 bytes, the header of the one chunk 8 and its content 24. There is
    // no sound chunk, so the encoding must be named from the description.
    aiffc.big (4 + 8 + 24, 4);
    aiffc.text ("AIFC");
    aiffc.text ("COMM");
    // The fields below add up to this: 2 for the channels, 4 for the frames, 2 for the bits, 10
    // for the rate, 4 for the encoding and 2 at the end.
    aiffc.big (24, 4);
    aiffc.big (2, 2);
    aiffc.big (100, 4);
    aiffc.big (16, 2);
    aiffc.bytes.writeRepeatedByte (0, 10); // the rate, as an 80-bit float
    aiffc.text ("ulaw");
    aiffc.bytes.writeRepeatedByte (0, 2);
    // The first two rows hold the same encoding in the plain and the extensible form and must be
    // described in the same words.
    const Case cases[] = {
        { "double.wav", wavWith (3, 64, false),
          "is a WAV file with 64-bit floating-point samples, which is not read" },
        { "double-extensible.wav", wavWith (3, 64, true),
          "is a WAV file with 64-bit floating-point samples" },
        { "mulaw.wav", wavWith (7, 8, false), "is a WAV file with \xc2\xb5-law samples" },
        { "alaw.wav", wavWith (6, 8, false), "is a WAV file with A-law samples" },
        { "adpcm.wav", wavWith (2, 4, false), "is a WAV file with Microsoft ADPCM samples" },
        { "ima.wav", wavWith (0x11, 4, false), "is a WAV file with IMA ADPCM samples" },
        { "take.w64", wave64.bytes.getMemoryBlock(), "is a Sony Wave64 (W64) file, which is not read" },
        { "mulaw.aifc", aiffc.bytes.getMemoryBlock(), "is an AIFF-C file with \xc2\xb5-law samples" },
    };
    const ScratchFolder folder;
    for (const auto& c : cases)
    {
        folder.file (c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize());
        const auto run = runRenderer ({ c.name, "-d", "out" }, folder.path());
        EXPECT_EQ (run.exitCode, 1) << c.name;
        EXPECT_NE (run.err.find (std::string (c.name) + ": " + c.message), std::string::npos) << run.err;
        // Naming the encoding is not enough: the message also has to tell the user what to do
        // about it.
        EXPECT_NE (run.err.find ("; convert it to"), std::string::npos) << run.err;
    }
}

TEST (RenderFiles, AWriteThatFailsNamesTheOutputAndTheSystemsReason)
{
    // A file-size limit makes writes fail part way, as a full disk does.
    struct Case
    {
        double seconds;
        juce::int64 limit;
        const char* message;
    };
    const ScratchFolder folder;
    // A second of stereo at 24 bits is 288000 bytes, so the audio itself hits the limit of 100000.
    // At 0.05 seconds it is 2400 * 6 = 14400 bytes and fits under 60000, which leaves the picture
    // as the file that fails.
    for (const auto& c : { Case{ 1.0, 100000, "in.wav: cannot write OUT: File too large" },
                           Case{ 0.05, 60000,
                                 "the output was written, but the picture was not: cannot write the picture "
                                 "PICTURE: File too large" } })
    {
        SCOPED_TRACE (c.message);
        writeAudio (folder.file ("in.wav"), drumLoop (48000.0, c.seconds, 2), 48000.0, "wav", 24);
        const auto out = folder.file ("out");
        // Both rows write to the same names, so the output of the first must not be there when the
        // second starts.
        out.deleteRecursively();
        const auto run = runRendererLimited (
            c.limit, { "in.wav", "-o", "out/out.wav", "--plot", "out/out.png" }, folder.path());
        EXPECT_EQ (run.exitCode, 1);
        // The full paths are known only now and take the place of the words in capitals. The
        // replacement goes by case, so the "output" in the second message is left alone.
        const auto expected = juce::String (c.message)
                                  .replace ("OUT", path (out.getChildFile ("out.wav")))
                                  .replace ("PICTURE", path (out.getChildFile ("out.png")));
        EXPECT_TRUE (juce::String (run.err).contains (expected)) << run.err;
        EXPECT_TRUE (out.findChildFiles (juce::File::findFiles, false, ".tolvo-render-*").isEmpty())
            << "a temporary file was left behind";
        EXPECT_FALSE (out.getChildFile ("out.png").exists());
    }
}

TEST (RenderFiles, ALaterRunRemovesTheTemporaryFilesOfARunKilledOutright)
{
    const ScratchFolder folder;
    writeAudio (folder.file ("long.wav"), drumLoop (48000.0, 20.0, 2), 48000.0, "wav", 24);
    writeAudio (folder.file ("short.wav"), drumLoop (48000.0, 0.2, 2), 48000.0, "wav", 24);
    const auto out = folder.file ("out");
    // Searches again at each call, so it serves both to wait for the file and to look at what is
    // left.
    const auto temporaries = [&]
    { return out.findChildFiles (juce::File::findFiles, false, ".tolvo-render-*"); };

    // SIGKILL leaves no moment for clean-up.
    const auto killed = runRenderer ({ "long.wav", "-d", "out" }, folder.path(),
                                     { SIGKILL, [&] { return temporaries().size() == 1; } });
    EXPECT_EQ (killed.exitCode, 128 + SIGKILL);
    const auto left = temporaries();
    // The steps below take this one name apart, so there must be exactly one.
    ASSERT_EQ (left.size(), 1);

    // Files whose process lives (the first process is always there) or
    // that another host wrote into a shared folder are not this run's to
    // remove.
    const auto ours = left[0].getFileName();
    // Takes off the prefix and then the last two parts, the process number and a random piece.
    // Cutting from the end keeps a host name with dashes whole: "my-box-4321-9f00aa11.tmp" gives
    // "my-box".
    const auto host = ours.fromFirstOccurrenceOf (".tolvo-render-", false, false)
                          .upToLastOccurrenceOf ("-", false, false)
                          .upToLastOccurrenceOf ("-", false, false);
    // The same host with process number 1, so only the process being alive can save this file.
    const auto live = out.getChildFile (".tolvo-render-" + host + "-1-0123abcd.tmp");
    // Keeps the number of the killed process and adds one letter to the host name. The file may be
    // spared only because of the host, and a comparison of the beginning alone would get it wrong.
    const auto elsewhere =
        out.getChildFile (".tolvo-render-" + host + "x-" +
                          left[0].getFileName().fromLastOccurrenceOf (host + "-", false, false));
    live.replaceWithText ("a live run's");
    elsewhere.replaceWithText ("another host's");

    // Another input into the same folder: the clean-up must not depend on rendering the same file
    // again.
    const auto later = runRenderer ({ "short.wav", "-d", "out" }, folder.path());
    EXPECT_EQ (later.exitCode, 0) << later.err;
    // The count must be 1, so the two files planted above are not counted as removed.
    EXPECT_NE (later.err.find ("tolvo-render: removed 1 unfinished temporary file ("), std::string::npos)
        << later.err;
    EXPECT_FALSE (left[0].exists());
    EXPECT_TRUE (live.exists());
    EXPECT_TRUE (elsewhere.exists());
    // 0.2 seconds at 48000 Hz are 9600 frames: the clean-up does not get in the way of the run's
    // own output.
    EXPECT_EQ (readAudio (out.getChildFile ("short.wav")).buffer.getNumSamples(), 9600);
}
