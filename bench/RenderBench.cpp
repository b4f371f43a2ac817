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

#include "bench/RenderRuns.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tolvo::bench;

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
        RenderRun best;
        for (int r = 0; r < runs; ++r)
        {
            std::vector<std::string> arguments{ TOLVO_RENDER_EXE, input.getFullPathName().toStdString(),
                                                "--output",       output.getFullPathName().toStdString(),
                                                "--overwrite",    "--quiet",
                                                "--set",          "attack=50",
                                                "--set",          "sustain=-30" };
            if (!extra.empty())
                arguments.push_back (extra);
            const auto run = runProgram (arguments, true);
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
