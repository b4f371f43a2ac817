/*
 * Gives the render tests their fixtures: audio written to scratch folders and read back, renders
 * made in this process, and runs of a child process with its output captured. The functions that
 * launch a program differ only in the command, shell set-up, environment or signal they pass on;
 * they meet in run(). That one redirects the child's standard streams to files in a scratch folder
 * of its own, waits for the child to end, and only then reads the files back. Using files instead
 * of pipes means a child that prints a lot never stalls waiting for a reader.
 */
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace tolvo::rendertest
{

ScratchFolder::ScratchFolder()
{
    // Tests run in parallel processes; the process ID keeps their folders apart.
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile ("tolvo-render-test-" + juce::String (::getpid()) + "-", "", false);
    // Creating the folder at once claims its name, so a second one made in this process, such as
    // the one run() keeps for its captures, gets a different number.
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

juce::StringArray ScratchFolder::fileNames() const
{
    // Hidden files too: a leftover temporary file would be one.
    juce::StringArray names;
    // The search stays at the top level: a subfolder is listed by its own name, its contents are
    // not.
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (entry.getFileName());
    // Case-sensitive order, so that tests can compare whole lists whatever order the file system
    // returns.
    names.sort (false);
    return names;
}

render::FileReport renderOne (const juce::File& input, const juce::File& output,
                              std::vector<render::ParameterSetting> settings, int blockSize,
                              std::optional<juce::File> plot)
{
    render::RenderOptions options;
    options.inputs = { input };
    options.outputFile = output;
    options.blockSize = blockSize;
    options.plotFile = std::move (plot);
    options.parameters.settings = std::move (settings);
    const auto reports = render::renderAll (options, {}, {});
    return reports.empty() ? render::FileReport{} : reports.front();
}

// Only channels 0 and 1 are filled, so `channels` has to be 1 or 2.
juce::AudioBuffer<float> drumLoop (double sampleRate, double seconds, int channels)
{
    const auto loop = signals::makeDrumLoop (sampleRate, seconds);
    juce::AudioBuffer<float> buffer (channels, static_cast<int> (loop.frames()));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // -6 dB, as a drum stem would sit.
        buffer.setSample (0, i, static_cast<float> (0.5 * loop.left[static_cast<size_t> (i)]));
        if (channels > 1)
            buffer.setSample (1, i, static_cast<float> (0.5 * loop.right[static_cast<size_t> (i)]));
    }
    return buffer;
}

// Returns void because the ASSERT macros need it; a failed one leaves this function but not the
// test that called it.
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                 const juce::String& format, int bits)
{
    std::unique_ptr<juce::AudioFormat> audioFormat;
    if (format == "wav")
        audioFormat = std::make_unique<juce::WavAudioFormat>();
    else if (format == "aiff")
        audioFormat = std::make_unique<juce::AiffAudioFormat>();
    else if (format == "flac")
        audioFormat = std::make_unique<juce::FlacAudioFormat>();
    else
        audioFormat = std::make_unique<juce::OggVorbisAudioFormat>();

    // FileOutputStream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk()) << file.getFullPathName();
    // The last argument is a quality index, which matters only to the Ogg writer here.
    std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat->createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), bits, {},
        format == "ogg" ? 8 : 0));
    ASSERT_NE (writer, nullptr) << format << " " << bits;
    // The writer owns the stream once it has been created; on failure it would still be ours.
    // Hence the release only after the null check, which avoids both a leak and a double delete.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

ReadAudio readAudio (const juce::File& file)
{
    ReadAudio result;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (file.createInputStream()));
    // A file that cannot be opened or decoded gives the defaults: sample rate 0 and an empty
    // buffer.
    if (reader == nullptr)
        return result;
    result.sampleRate = reader->sampleRate;
    result.bits = static_cast<int> (reader->bitsPerSample);
    result.isFloat = reader->usesFloatingPointData;
    result.formatName = reader->getFormatName();
    result.buffer.setSize (static_cast<int> (reader->numChannels),
                           static_cast<int> (reader->lengthInSamples));
    reader->read (&result.buffer, 0, result.buffer.getNumSamples(), 0, true, true);
    return result;
}

std::string path (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

RunResult runRenderer (const std::vector<std::string>& arguments, const juce::File& workingFolder)
{
    return runRenderer (arguments, workingFolder, {});
}

namespace
{
struct Launch
{
    std::vector<std::string> command; // the program and its arguments
    std::string shellSetUp;           // shell commands run before it
    std::string standardInput;
};

// Declared ahead for the wrappers below; the definition near the end is in the same unnamed
// namespace.
RunResult run (const Launch& launch, const juce::File& workingFolder, const Interruption& interruption,
               const std::vector<std::string>& environment);

Launch renderer (const std::vector<std::string>& arguments, const std::string& shellSetUp = {})
{
    Launch launch{ { TOLVO_RENDER_EXE }, shellSetUp, {} };
    launch.command.insert (launch.command.end(), arguments.begin(), arguments.end());
    return launch;
}
} // namespace

RunResult runRenderer (const std::vector<std::string>& arguments, const juce::File& workingFolder,
                       const Interruption& interruption)
{
    return run (renderer (arguments), workingFolder, interruption, {});
}

RunResult runRendererWith (const std::vector<std::string>& environment,
                           const std::vector<std::string>& arguments, const juce::File& workingFolder)
{
    return run (renderer (arguments), workingFolder, {}, environment);
}

RunResult runProgram (const std::vector<std::string>& command, const juce::File& workingFolder,
                      const std::string& standardInput)
{
    return run ({ command, {}, standardInput }, workingFolder, {}, {});
}

// The division rounds down: 100000 bytes become 195 blocks, a limit of 99840 bytes. An ignored
// signal stays ignored across exec, so the renderer sees a failed write instead of being killed.
// The limit also covers the captured stdout and stderr, which are files too.
RunResult runRendererLimited (juce::int64 maxFileBytes, const std::vector<std::string>& arguments,
                              const juce::File& workingFolder)
{
    // The shell's limit counts blocks of 512 bytes.
    return run (
        renderer (arguments, "trap '' XFSZ; ulimit -f " + std::to_string (maxFileBytes / 512) + " && "),
        workingFolder, {}, {});
}

ScopedEnvironment::ScopedEnvironment (const char* variable, const juce::String& value) : name (variable)
{
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* existing = std::getenv (variable))
        previous = existing;
    ::setenv (variable, value.toRawUTF8(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    // A variable that was set but empty comes back empty; one that was absent is removed again.
    if (previous.has_value())
        ::setenv (name.c_str(), previous->c_str(), 1);
    else
        ::unsetenv (name.c_str());
}

namespace
{
RunResult run (const Launch& launch, const juce::File& workingFolder, const Interruption& interruption,
               const std::vector<std::string>& environment)
{
    RunResult result;
    const ScratchFolder captures;
    const auto outPath = path (captures.file ("stdout.txt"));
    const auto errPath = path (captures.file ("stderr.txt"));
    const auto inPath = path (captures.file ("stdin.txt"));
    // The explicit "\n" keeps JUCE from writing its default CR LF line ends.
    captures.file ("stdin.txt").replaceWithText (launch.standardInput, false, false, "\n");

    // The user's environment without a display: the renderer must not need
    // one. Variables given replace those of the same name.
    const auto replaced = [&] (const char* variable)
    {
        // The compared length takes in the '=', so "HOME=/x" compares five characters and matches
        // HOME but not HOMEPAGE. Entries must therefore have the form NAME=value.
        for (const auto& entry : environment)
            if (std::strncmp (variable, entry.c_str(), entry.find ('=') + 1) == 0)
                return true;
        return false;
    };
    // envp points into these strings, so they must stay unchanged until the spawn.
    std::vector<std::string> given (environment);
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp (*variable, "DISPLAY=", 8) != 0 &&
            std::strncmp (*variable, "WAYLAND_DISPLAY=", 16) != 0 && !replaced (*variable))
            envp.push_back (*variable);
    // Added after the filter, so a DISPLAY given on purpose still reaches the child.
    for (auto& entry : given)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn has no portable working-folder action, so the child runs
    // through a tiny shell step: cd, then exec.
    std::vector<std::string> shellArguments{ "/bin/sh", "-c", launch.shellSetUp + "cd \"$0\" && exec \"$@\"",
                                             path (workingFolder) };
    // After -c the shell takes the folder as $0 and the command as "$@". Passed as arguments and
    // not pasted into the script, paths with spaces or quotes need no escaping.
    shellArguments.insert (shellArguments.end(), launch.command.begin(), launch.command.end());
    std::vector<char*> shellArgv;
    for (auto& argument : shellArguments)
        shellArgv.push_back (argument.data());
    shellArgv.push_back (nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn (&child, "/bin/sh", &actions, nullptr, shellArgv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    // If the shell cannot be started, the result keeps exitCode -1 and empty output.
    if (spawned != 0)
        return result;
    int status = 0;
    // A default Interruption has signal 0 and no condition, and means a plain wait.
    if (interruption.signal != 0 && interruption.when)
    {
        // The shell step execs the renderer, so the child is the renderer.
        bool ended = false;
        while (!ended && !interruption.when())
        {
            // With WNOHANG, waitpid returns 0 while the child runs and its ID once it has ended.
            // By then the child is reaped, so it must be neither signalled nor waited for again.
            ended = ::waitpid (child, &status, WNOHANG) == child;
            if (!ended)
                ::usleep (2000);
        }
        if (!ended)
        {
            ::kill (child, interruption.signal);
            if (interruption.twice)
                ::kill (child, interruption.signal);
            ::waitpid (child, &status, 0);
        }
    }
    else
    {
        ::waitpid (child, &status, 0);
    }
    // Death by a signal is reported as a shell does it: SIGINT, number 2, gives 130.
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

    const auto slurp = [] (const std::string& file)
    {
        std::ifstream in (file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // Has to happen before returning, as `captures` deletes the files when it goes.
    result.out = slurp (outPath);
    result.err = slurp (errPath);
    return result;
}
} // namespace

Difference compareAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    Difference result;
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
    {
        // Infinity fails any tolerance a test may set. With 1000 and 990 frames, `frame` is 990,
        // the first one without a partner.
        result.largest = std::numeric_limits<float>::infinity();
        result.frame = std::min (a.getNumSamples(), b.getNumSamples());
        return result;
    }
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float d = std::abs (a.getSample (c, i) - b.getSample (c, i));
            // Strictly greater, so among equal differences the first is kept, going channel by
            // channel; identical buffers leave 0 everywhere.
            if (d > result.largest)
                result = { d, c, i };
        }
    return result;
}

} // namespace tolvo::rendertest
