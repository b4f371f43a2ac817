#include "bench/RenderRuns.h"

#include "tools/DrumLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvo::bench
{

bool writeLongWav (const juce::File& file, double minutes)
{
    const auto loop = tolvo::signals::makeDrumLoop (renderSampleRate, 8.0);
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
        wav.createWriterFor (stream.get(), renderSampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();

    auto remaining = static_cast<juce::int64> (minutes * 60.0 * renderSampleRate);
    while (remaining > 0)
    {
        const int n = static_cast<int> (std::min<juce::int64> (remaining, loopFrames));
        if (!writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
        remaining -= n;
    }
    return true;
}

RenderRun runProgram (const std::vector<std::string>& arguments, bool pinToOneCore)
{
    RenderRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (pinToOneCore)
        {
            cpu_set_t cpus;
            CPU_ZERO (&cpus);
            CPU_SET (0, &cpus);
            ::sched_setaffinity (0, sizeof cpus, &cpus);
        }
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

} // namespace tolvo::bench
