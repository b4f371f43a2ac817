// How fast tolvo-render renders long files and how much memory it needs: makes
// stereo 48 kHz 24-bit WAV files of the given lengths from the synthetic drum
// loop, runs the built tolvo-render on each, pinned to one core, with its
// default report metering (true peaks and loudness of input and output) and no
// editor (so the processor's own output metering is off), and prints the
// realtime factor (audio duration / wall time, decoding and encoding
// included) and the renderer's peak resident memory. The factor is given for
// the renderer's own CPU time (user + system) and for the wall time; on a
// machine busy with other work only the first is a measure of the renderer.
//
// Usage: tolvo_render_bench [MINUTES...]   (default: 10 60)
// Environment: TOLVO_BENCH_DIR for the files (default: a temporary folder),
// TOLVO_BENCH_RUNS for the runs per length, of which the fastest counts
// (default: 3 for files up to 10 minutes, 1 above), TOLVO_BENCH_EXTRA for one
// more tolvo-render option (such as --no-meters).

#include "tools/DrumLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

// Writes `minutes` of the 8-second loop, block by block, so making an hour of
// audio needs no more memory than making 8 seconds.
bool writeLongWav (const juce::File& file, double minutes)
{
    const auto loop = tolvo::signals::makeDrumLoop (sampleRate, 8.0);
    const int loopFrames = static_cast<int> (loop.frames());
    juce::AudioBuffer<float> buffer (2, loopFrames);
    for (int i = 0; i < loopFrames; ++i)
    {
        // Peaks around -6 dBFS, as a drum stem from a session would.
        buffer.setSample (0, i, static_cast<float> (loop.left[static_cast<size_t> (i)] * 0.5));
        buffer.setSample (1, i, static_cast<float> (loop.right[static_cast<size_t> (i)] * 0.5));
    }

    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (!stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();

    auto remaining = static_cast<juce::int64> (minutes * 60.0 * sampleRate);
    while (remaining > 0)
    {
        const int n = static_cast<int> (std::min<juce::int64> (remaining, loopFrames));
        if (!writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
        remaining -= n;
    }
    return true;
}

struct Run
{
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    long peakKilobytes = 0;
    int status = -1;
};

// Runs tolvo-render in a child pinned to CPU 0; the child's own resource usage
// gives its peak resident memory.
Run runRenderer (const std::vector<std::string>& arguments)
{
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0)
    {
        cpu_set_t cpus;
        CPU_ZERO (&cpus);
        CPU_SET (0, &cpus);
        ::sched_setaffinity (0, sizeof cpus, &cpus);
        // The report is not part of the measurement's output.
        const int quiet = ::open ("/dev/null", O_WRONLY);
        ::dup2 (quiet, 1);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));
        argv.push_back (nullptr);
        ::execv (argv[0], argv.data());
        std::_Exit (127);
    }
    if (child < 0)
        return run;

    int status = 0;
    struct rusage usage
    {
    };
    ::wait4 (child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    run.peakKilobytes = usage.ru_maxrss;
    const auto toSeconds = [] (const timeval& t)
    { return static_cast<double> (t.tv_sec) + 1.0e-6 * static_cast<double> (t.tv_usec); };
    run.cpuSeconds = toSeconds (usage.ru_utime) + toSeconds (usage.ru_stime);
    run.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return run;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;

    std::vector<double> lengths;
    for (int i = 1; i < argc; ++i)
        lengths.push_back (std::atof (argv[i]));
    if (lengths.empty())
        lengths = { 10.0, 60.0 };

    const char* folderSetting = std::getenv ("TOLVO_BENCH_DIR");
    const auto folder =
        folderSetting != nullptr
            ? juce::File (folderSetting)
            : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolvo-render-bench");
    folder.createDirectory();
    const char* runsSetting = std::getenv ("TOLVO_BENCH_RUNS");
    const char* extraSetting = std::getenv ("TOLVO_BENCH_EXTRA");
    const std::string extra = extraSetting != nullptr ? extraSetting : "";

    std::printf ("tolvo-render%s%s, stereo 48 kHz 24-bit WAV in and out, one core (CPU 0)\n",
                 extra.empty() ? "" : " ", extra.c_str());
    std::fflush (stdout);
    int failures = 0;
    for (const double minutes : lengths)
    {
        const auto input = folder.getChildFile ("bench-" + juce::String (minutes) + "min.wav");
        const auto output = folder.getChildFile ("bench-" + juce::String (minutes) + "min-out.wav");
        if (!writeLongWav (input, minutes))
        {
            std::printf ("cannot write %s\n", input.getFullPathName().toRawUTF8());
            return 1;
        }

        const int runs = runsSetting != nullptr ? std::max (1, std::atoi (runsSetting))
                         : minutes <= 10.0      ? 3
                                                : 1;
        Run best;
        for (int r = 0; r < runs; ++r)
        {
            std::vector<std::string> arguments{ TOLVO_RENDER_EXE, input.getFullPathName().toStdString(),
                                                "--output",       output.getFullPathName().toStdString(),
                                                "--overwrite",    "--quiet",
                                                "--set",          "attack=50",
                                                "--set",          "sustain=-30" };
            if (!extra.empty())
                arguments.push_back (extra);
            const auto run = runRenderer (arguments);
            if (run.status != 0)
            {
                std::printf ("%g min: tolvo-render failed (status %d)\n", minutes, run.status);
                ++failures;
                break;
            }
            if (best.status != 0 || run.cpuSeconds < best.cpuSeconds)
                best = run;
            best.peakKilobytes = std::max (best.peakKilobytes, run.peakKilobytes);
        }
        if (best.status == 0)
            std::printf ("%5g min: %6.1fx realtime on CPU time (%.2f s), %6.1fx on wall time (%.2f s), "
                         "peak RSS %.1f MB (best of %d)\n",
                         minutes, minutes * 60.0 / best.cpuSeconds, best.cpuSeconds,
                         minutes * 60.0 / best.seconds, best.seconds,
                         static_cast<double> (best.peakKilobytes) / 1024.0, runs);
        std::fflush (stdout);
        input.deleteFile();
        output.deleteFile();
    }
    return failures == 0 ? 0 : 1;
}
