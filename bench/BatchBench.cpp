// How much faster tolvo-render renders a batch on two threads than on one:
// makes a folder of stereo 48 kHz 24-bit WAV stems (16 one-minute files by
// default) from the synthetic drum loop, and renders them with --no-meters,
// --jobs 1 and --jobs 2 in turn, several rounds, free to use every core. It
// prints each setting's best wall time, the speed-up (best against best, and
// the median of the rounds' own ratios, which a shared machine's swings affect
// less) and the peak resident memory of each.
//
// Usage: tolvo_batch_bench [FILES [MINUTES [ROUNDS]]]   (default: 16 1 3)
// Environment: TOLVO_BENCH_DIR for the files (default: a temporary folder).

#include "bench/RenderRuns.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tolvo::bench;

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const int files = argc > 1 ? std::max (1, std::atoi (argv[1])) : 16;
    const double minutes = argc > 2 ? std::max (0.01, std::atof (argv[2])) : 1.0;
    const int rounds = argc > 3 ? std::max (1, std::atoi (argv[3])) : 3;

    const char* folderSetting = std::getenv ("TOLVO_BENCH_DIR");
    const auto folder =
        (folderSetting != nullptr
             ? juce::File (folderSetting)
             : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolvo-batch-bench"))
            .getChildFile ("stems");
    folder.deleteRecursively();
    folder.createDirectory();
    std::vector<std::string> inputs;
    for (int i = 0; i < files; ++i)
    {
        const auto file = folder.getChildFile ("stem" + juce::String (i).paddedLeft ('0', 2) + ".wav");
        if (!writeLongWav (file, minutes))
        {
            std::printf ("cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        inputs.push_back (file.getFullPathName().toStdString());
    }
    const auto outputs = folder.getSiblingFile ("rendered");

    std::printf ("tolvo-render --no-meters, %d stereo 48 kHz 24-bit WAV files of %g min, %d rounds, "
                 "%d cores\n",
                 files, minutes, rounds, juce::SystemStats::getNumCpus());
    std::fflush (stdout);

    struct Setting
    {
        int jobs;
        RenderRun best;
        long peakKilobytes = 0;
    };
    std::vector<Setting> settings{ { 1, {} }, { 2, {} } };
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round)
    {
        std::vector<double> seconds;
        for (auto& setting : settings)
        {
            auto arguments = inputs;
            arguments.insert (arguments.begin(), TOLVO_RENDER_EXE);
            arguments.insert (arguments.end(), { "-d", outputs.getFullPathName().toStdString(), "--overwrite",
                                                 "--quiet", "--no-meters", "--jobs",
                                                 std::to_string (setting.jobs), "--set", "attack=50" });
            const auto run = runProgram (arguments, false);
            if (run.status != 0)
            {
                std::printf ("--jobs %d: tolvo-render failed (status %d)\n", setting.jobs, run.status);
                return 1;
            }
            if (setting.best.status != 0 || run.seconds < setting.best.seconds)
                setting.best = run;
            setting.peakKilobytes = std::max (setting.peakKilobytes, run.peakKilobytes);
            seconds.push_back (run.seconds);
        }
        ratios.push_back (seconds[0] / seconds[1]);
    }

    const double audioSeconds = files * minutes * 60.0;
    for (const auto& setting : settings)
        std::printf ("--jobs %d: best %.2f s wall (%.1fx realtime), %.2f s CPU, peak RSS %.1f MB\n",
                     setting.jobs, setting.best.seconds, audioSeconds / setting.best.seconds,
                     setting.best.cpuSeconds, static_cast<double> (setting.peakKilobytes) / 1024.0);
    std::sort (ratios.begin(), ratios.end());
    std::printf ("speed-up of --jobs 2: %.2fx best against best, %.2fx median of the rounds\n",
                 settings[0].best.seconds / settings[1].best.seconds, ratios[ratios.size() / 2]);
    folder.getParentDirectory().deleteRecursively();
    return 0;
}
