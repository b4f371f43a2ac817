#pragma once

#include "tools/render/AudioFiles.h"
#include "tools/render/CommandLine.h"
#include "tools/render/ParameterText.h"
#include "tools/render/RenderReport.h"

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace tolvo::render
{

// Where a batch stands, for a single progress line.
struct BatchProgress
{
    int filesDone = 0;
    int files = 0;             // the files asked for
    double fraction = 0.0;     // of all the audio to render, 0 to 1
    double totalSeconds = 0.0; // of audio, in the files that will be rendered
    double secondsLeft = -1.0; // estimated from the pace so far; below 0 until known
};

// How a render is followed and stopped. renderAll calls these one at a time,
// whichever thread renders the file, so they need no lock of their own.
struct RenderControl
{
    // Called when a file starts, with its length in seconds.
    std::function<void (const juce::File& input, double seconds)> started;
    // Called now and then with the share of the file done (0 to 1).
    std::function<void (const juce::File& input, double fraction)> progress;
    // renderAll only: the whole batch, after every progress call and file.
    std::function<void (const BatchProgress&)> batch;
    // Set (by a signal handler, say) to stop: the current file is abandoned
    // and nothing of it is left behind.
    const std::atomic<bool>* cancel = nullptr;

    bool cancelled() const noexcept { return cancel != nullptr && cancel->load (std::memory_order_relaxed); }
};

struct RenderJob
{
    juce::File output;
    std::optional<juce::File> plot;
    OutputEncoding encoding;
    int blockSize = defaultBlockSize;
    bool overwrite = false;
    bool meters = true;
    bool dither = false; // TPDF dither before rounding to integer samples
};

// Streams one opened input through a fresh processor set up by `setup`, in
// blocks of job.blockSize frames, and writes the output with the processor's
// latency removed: the first latencySamples output frames are dropped and the
// processor is fed that many frames of silence after the input, so the output
// has the input's length and lines up with it. The output appears under its
// name only when complete. Memory does not grow with the file's length.
FileReport renderFile (InputAudio& input, const juce::File& inputFile, const RenderJob& job,
                       const ParameterSetup& setup, const RenderControl& control);

// The whole command line's work: every input planned and checked in order,
// then rendered on options.jobs threads (0: one per core), each file in a
// processor of its own; a file that fails is reported and the others go on.
// `onFile` hears of the files in input order, each as soon as it and every
// file before it are done. After an interrupt, files not yet started get no
// report.
std::vector<FileReport> renderAll (const RenderOptions& options, const RenderControl& control,
                                   const std::function<void (const FileReport&)>& onFile);

} // namespace tolvo::render
