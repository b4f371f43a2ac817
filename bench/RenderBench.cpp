// How fast tolvo-render renders long files, how much memory it needs, and
// what its report's meters cost: makes stereo 48 kHz 24-bit WAV files of the
// given lengths (drums by default, or noise, or a steady tone), runs the built
// tolvo-render on each, pinned to one core, with its default report (true
// peaks and loudness of input and output) and with --no-meters in turn, and
// no editor (so the processor's own output metering is off). It prints the
// realtime factor (audio duration / time, decoding and encoding included) on
// the renderer's own CPU time (user + system) and on the wall time, the
// renderer's peak resident memory, and the cost of the report's meters as a
// share of the rest of the render: (full - without) / without on CPU time,
// pair by pair, its median with the smallest and largest. On a machine busy
// with other work only the CPU figures measure the renderer.
//
// Usage: tolvo_render_bench [--signal drums|noise|tone] [MINUTES...]
//        (default: drums, 10 60)
// Environment: TOLVO_BENCH_DIR for the files (default: a temporary folder),
// TOLVO_BENCH_RUNS for the pairs of runs per length, the fastest of each kind
// giving the factors (default: 3 for files up to 10 minutes, 1 above),
// TOLVO_BENCH_EXTRA for one more tolvo-render option on every run (such as
// --block-size 64), TOLVO_BENCH_RENDERER for another tolvo-render (an older
// build, to compare).

#include "bench/RenderRuns.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tolvo::bench;

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;

    BenchSignal signal = BenchSignal::drums;
    std::vector<double> lengths;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--signal" && i + 1 < argc)
        {
            const std::string name = argv[++i];
            const auto known = { BenchSignal::drums, BenchSignal::noise, BenchSignal::tone };
            const auto* found = std::find_if (known.begin(), known.end(),
                                              [&name] (BenchSignal s) { return name == signalName (s); });
            if (found == known.end())
            {
                std::printf ("unknown signal %s (drums, noise or tone)\n", name.c_str());
                return 2;
            }
            signal = *found;
        }
        else
        {
            lengths.push_back (std::atof (argument.c_str()));
        }
    }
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
    const char* rendererSetting = std::getenv ("TOLVO_BENCH_RENDERER");
    const std::string renderer = rendererSetting != nullptr ? rendererSetting : TOLVO_RENDER_EXE;

    std::printf ("tolvo-render%s%s, %s, stereo 48 kHz 24-bit WAV in and out, one core (CPU 0)\n",
                 extra.empty() ? "" : " ", extra.c_str(), signalName (signal));
    std::fflush (stdout);
    int failures = 0;
    for (const double minutes : lengths)
    {
        const auto name =
            juce::String ("bench-") + signalName (signal) + "-" + juce::String (minutes) + "min";
        const auto input = folder.getChildFile (name + ".wav");
        const auto output = folder.getChildFile (name + "-out.wav");
        if (!writeLongWav (input, minutes, signal))
        {
            std::printf ("cannot write %s\n", input.getFullPathName().toRawUTF8());
            return 1;
        }

        const int runs = runsSetting != nullptr ? std::max (1, std::atoi (runsSetting))
                         : minutes <= 10.0      ? 3
                                                : 1;
        struct Variant
        {
            const char* name;
            const char* option;
            RenderRun best;
        };
        std::array<Variant, 2> variants{ Variant{ "full report", nullptr, {} },
                                         Variant{ "--no-meters", "--no-meters", {} } };
        std::vector<double> meterShares;
        for (int r = 0; r < runs && failures == 0; ++r)
        {
            std::array<double, 2> cpuSeconds{};
            for (size_t v = 0; v < variants.size(); ++v)
            {
                std::vector<std::string> arguments{ renderer,      input.getFullPathName().toStdString(),
                                                    "--output",    output.getFullPathName().toStdString(),
                                                    "--overwrite", "--quiet",
                                                    "--set",       "attack=50",
                                                    "--set",       "sustain=-30" };
                if (variants[v].option != nullptr)
                    arguments.push_back (variants[v].option);
                if (!extra.empty())
                    arguments.push_back (extra);
                const auto run = runProgram (arguments, true);
                if (run.status != 0)
                {
                    std::printf ("%g min, %s: tolvo-render failed (status %d)\n", minutes, variants[v].name,
                                 run.status);
                    ++failures;
                    break;
                }
                auto& best = variants[v].best;
                const long peak = std::max (best.peakKilobytes, run.peakKilobytes);
                if (best.status != 0 || run.cpuSeconds < best.cpuSeconds)
                    best = run;
                best.peakKilobytes = peak;
                cpuSeconds[v] = run.cpuSeconds;
            }
            if (failures == 0)
                meterShares.push_back ((cpuSeconds[0] - cpuSeconds[1]) / cpuSeconds[1]);
        }
        if (failures == 0)
        {
            for (const auto& variant : variants)
                std::printf ("%5g min, %-11s %6.1fx realtime on CPU time (%.2f s), %6.1fx on wall time "
                             "(%.2f s), peak RSS %.1f MB (best of %d)\n",
                             minutes, variant.name, minutes * 60.0 / variant.best.cpuSeconds,
                             variant.best.cpuSeconds, minutes * 60.0 / variant.best.seconds,
                             variant.best.seconds, static_cast<double> (variant.best.peakKilobytes) / 1024.0,
                             runs);
            std::sort (meterShares.begin(), meterShares.end());
            std::printf (
                "%5g min, the report's meters cost %.2f of the rest of the render (%.2f to %.2f over "
                "%d pairs)\n",
                minutes, meterShares[meterShares.size() / 2], meterShares.front(), meterShares.back(), runs);
        }
        std::fflush (stdout);
        input.deleteFile();
        output.deleteFile();
    }
    return failures == 0 ? 0 : 1;
}
