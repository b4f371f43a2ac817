// A batch rendered on several threads at once, each file in a processor of
// its own, with the shared progress, the reports handed on in input order and
// an interrupt that every thread obeys. Built with ThreadSanitizer, a data race
// between the renders (in the processors, the file readers and writers, the
// meters or the pictures) ends the run with a report.

#include "tools/DrumLoop.h"
#include "tools/render/Renderer.h"
#include "tools/render/SafeOutputFile.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <thread>

using namespace tolvo;

namespace
{
struct Stems
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tolvo-parallel-batch-", "", false);
    std::vector<juce::File> inputs;

    Stems()
    {
        folder.createDirectory();
        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        for (int i = 0; i < 6; ++i)
        {
            const bool asFlac = i % 3 == 2;
            const auto file = folder.getChildFile ("stem" + juce::String (i) + (asFlac ? ".flac" : ".wav"));
            // Lengths that make later files finish before earlier ones.
            const auto loop = signals::makeDrumLoop (48000.0, 0.6 - 0.08 * i);
            juce::AudioBuffer<float> buffer (2, static_cast<int> (loop.frames()));
            for (int s = 0; s < buffer.getNumSamples(); ++s)
            {
                buffer.setSample (0, s, static_cast<float> (0.5 * loop.left[static_cast<size_t> (s)]));
                buffer.setSample (1, s, static_cast<float> (0.5 * loop.right[static_cast<size_t> (s)]));
            }
            juce::AudioFormat& format = asFlac ? static_cast<juce::AudioFormat&> (flac) : wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
            inputs.push_back (file);
        }
        // One that fails, in the middle.
        inputs.insert (inputs.begin() + 3, folder.getChildFile ("missing.wav"));
    }
    ~Stems() { folder.deleteRecursively(); }

    render::RenderOptions options (const juce::String& outputs, int jobs) const
    {
        render::RenderOptions options;
        options.inputs = inputs;
        options.outputFolder = folder.getChildFile (outputs);
        options.plotBesideOutputs = true;
        options.jobs = jobs;
        options.parameters.settings = { { "attack", "60" }, { "sustain", "-30" } };
        return options;
    }
};
} // namespace

TEST (ParallelBatch, ThreadsRenderWhatOneThreadRendersAndHandReportsOnInInputOrder)
{
    const Stems stems;
    const auto one = render::renderAll (stems.options ("one", 1), {}, {});

    render::RenderControl control;
    int batchCalls = 0;
    render::BatchProgress last;
    control.batch = [&] (const render::BatchProgress& state)
    {
        ++batchCalls;
        last = state;
    };
    std::vector<juce::File> handedOn;
    const auto three =
        render::renderAll (stems.options ("three", 3), control,
                           [&] (const render::FileReport& report) { handedOn.push_back (report.input); });

    ASSERT_EQ (three.size(), stems.inputs.size());
    EXPECT_EQ (handedOn, stems.inputs);
    EXPECT_GT (batchCalls, 0);
    EXPECT_EQ (last.filesDone, 7);
    EXPECT_DOUBLE_EQ (last.fraction, 1.0);
    for (size_t i = 0; i < three.size(); ++i)
    {
        SCOPED_TRACE (stems.inputs[i].getFileName().toStdString());
        EXPECT_EQ (three[i].ok, stems.inputs[i].getFileName() != "missing.wav");
        if (!three[i].ok)
            continue;
        juce::MemoryBlock a, b;
        one[i].output.loadFileAsData (a);
        three[i].output.loadFileAsData (b);
        EXPECT_TRUE (a.getSize() > 0 && a == b);
        EXPECT_EQ (three[i].out.truePeakDb, one[i].out.truePeakDb);
    }
}

TEST (ParallelBatch, AnInterruptStopsEveryThreadAndLeavesNothingUnfinished)
{
    const Stems stems;
    std::atomic<bool> cancel{ false };
    render::RenderControl control;
    control.cancel = &cancel;
    control.progress = [&] (const juce::File&, double fraction)
    {
        if (fraction > 0.3)
            cancel = true;
    };
    const auto reports = render::renderAll (stems.options ("out", 3), control, {});

    EXPECT_LT (reports.size(), stems.inputs.size());
    const auto out = stems.folder.getChildFile ("out");
    EXPECT_TRUE (out.findChildFiles (juce::File::findFiles, false, ".tolvo-render-*").isEmpty());
    for (const auto& report : reports)
        EXPECT_TRUE (report.ok || report.error == "interrupted" || report.error.contains ("no such file"))
            << report.error;
}

TEST (ParallelBatch, ThreadsThatStartInOneNewFolderAtOnceAllGetTheirFile)
{
    // The first files of a batch open their outputs at the same moment, in an
    // output folder that does not exist yet: each thread may find it missing
    // and try to create it.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("tolvo-parallel-folder-", "", false);
    for (int round = 0; round < 20; ++round)
    {
        const auto folder = root.getChildFile ("round" + juce::String (round) + "/a/b");
        std::atomic<int> waiting{ 4 }, opened{ 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back (
                [&, t]
                {
                    --waiting;
                    while (waiting.load() > 0)
                        std::this_thread::yield();
                    juce::String error;
                    render::SafeOutputFile file (folder.getChildFile ("out" + juce::String (t) + ".wav"),
                                                 error);
                    opened += file.isOpen() ? 1 : 0;
                    EXPECT_TRUE (error.isEmpty()) << error;
                });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ (opened.load(), 4) << "round " << round;
    }
    root.deleteRecursively();
}
