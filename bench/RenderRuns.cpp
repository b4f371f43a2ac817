/*
 * Makes the test signals the render benchmarks feed to the renderer, and runs a program as a child
 * process to measure it. The writer asks a signal source for one block at a time and passes each
 * to a WAV writer, so memory use does not grow with the length. The runner forks, sets up the
 * child before replacing it with the program, then waits and turns the kernel's usage record into
 * a result. Failures come back as values: false from the writer, a nonzero status from the runner.
 */
#include "bench/RenderRuns.h"

#include "tools/DrumLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <numbers>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvo::bench
{

const char* signalName (BenchSignal signal) noexcept
{
    switch (signal)
    {
        case BenchSignal::noise:
            return "noise";
        case BenchSignal::tone:
            return "tone";
        case BenchSignal::drums:
            break;
    }
    return "drums";
}

namespace
{
// Fills the buffer with the signal's frames from `start` on.
class SignalSource
{
public:
    explicit SignalSource (BenchSignal kind)
        : signal (kind), loop (signals::makeDrumLoop (renderSampleRate, 8.0))
    {
    }

    // Drums and tone are computed from the absolute frame number, so block borders leave no jump.
    // Noise ignores `start` and continues its generator, so its blocks must be requested in order.
    void fill (juce::AudioBuffer<float>& buffer, juce::int64 start, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto frame = start + i;
            double left = 0.0, right = 0.0;
            if (signal == BenchSignal::drums)
            {
                // Peaks around -6 dBFS, as a drum stem from a session would.
                const auto at = static_cast<size_t> (frame % static_cast<juce::int64> (loop.frames()));
                left = 0.5 * loop.left[at];
                right = 0.5 * loop.right[at];
            }
            else if (signal == BenchSignal::noise)
            {
                left = 0.5 * noise.next();
                right = 0.5 * noise.next();
            }
            else
            {
                // A sine switched on at full level overshoots once, far above
                // its crests, which would hide them.
                const double time = static_cast<double> (frame) / renderSampleRate;
                const double phase = 2.0 * std::numbers::pi * 997.0 * time;
                // Rises linearly over the first 480 frames: frame 240 is at 5 ms and gets 0.5.
                const double fade = std::min (1.0, time / 0.01);
                left = 0.891 * fade * std::sin (phase);
                right = 0.891 * fade * std::cos (phase);
            }
            buffer.setSample (0, i, static_cast<float> (left));
            buffer.setSample (1, i, static_cast<float> (right));
        }
    }

private:
    BenchSignal signal;
    signals::StereoSignal loop;
    signals::Noise noise{ 7 };
};
} // namespace

bool writeLongWav (const juce::File& file, double minutes, BenchSignal signal)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (!stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), renderSampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer now owns the stream and will delete it; keeping it here too would free it twice.
    stream.release();

    SignalSource source (signal);
    constexpr int blockFrames = 65536;
    juce::AudioBuffer<float> buffer (2, blockFrames);
    const auto total = static_cast<juce::int64> (minutes * 60.0 * renderSampleRate);
    for (juce::int64 written = 0; written < total; written += blockFrames)
    {
        // The last block is usually short: 10 minutes is 28,800,000 frames, which is 439 full
        // blocks and one of 29,696.
        const int n = static_cast<int> (std::min<juce::int64> (total - written, blockFrames));
        source.fill (buffer, written, n);
        if (!writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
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
        // Done after the fork, so the benchmark itself stays unpinned; the affinity survives the
        // exec.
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
        // execv finds the end of the list by this null pointer.
        argv.push_back (nullptr);
        ::execv (argv[0], argv.data());
        // Reached only if execv fails. _Exit skips the exit handlers and stdio buffers copied from
        // the parent, which would otherwise run or print twice.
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
    // A child killed by a signal has no exit code and reports -1, as a failed fork does.
    run.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return run;
}

} // namespace tolvo::bench
