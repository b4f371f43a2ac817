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

struct RenderControl
{
    // Called when a file starts, with its length in seconds.
    std::function<void (const juce::File& input, double seconds)> started;
    // Called now and then with the share of the current file done (0 to 1).
    std::function<void (const juce::File& input, double fraction)> progress;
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
};

// Streams one opened input through a fresh processor set up by `setup`, in
// blocks of job.blockSize frames, and writes the output with the processor's
// latency removed: the first latencySamples output frames are dropped and the
// processor is fed that many frames of silence after the input, so the output
// has the input's length and lines up with it. The output appears under its
// name only when complete. Memory does not grow with the file's length.
FileReport renderFile (InputAudio& input, const juce::File& inputFile, const RenderJob& job,
                       const ParameterSetup& setup, const RenderControl& control);

// The whole command line's work: every input in order, each planned, checked
// and rendered; a file that fails is reported and the others go on.
// `onFile` hears of each file as soon as it is done.
std::vector<FileReport> renderAll (const RenderOptions& options, const RenderControl& control,
                                   const std::function<void (const FileReport&)>& onFile);

} // namespace tolvo::render
