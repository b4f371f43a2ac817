// What one more plug-in instance costs in memory: creates and prepares a batch
// of processors in one process and divides the growth of the resident set by
// their number. One instance is made first, outside the measurement, so the
// one-time costs of the first one (framework singletons, lazily loaded code
// and data, the allocator's first arenas) are not spread over the batch.

#include "editor/TolvoAudioProcessorEditor.h"
#include "processor/TolvoAudioProcessor.h"
#include "tools/editor/Offscreen.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int instanceCount = 50;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Resident set size in bytes: the second field of /proc/self/statm, in pages.
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long totalPages = 0, residentPages = 0;
    statm >> totalPages >> residentPages;
    return static_cast<double> (residentPages) * static_cast<double> (::sysconf (_SC_PAGESIZE));
}

std::unique_ptr<tolvo::TolvoAudioProcessor> makePreparedInstance()
{
    auto processor = std::make_unique<tolvo::TolvoAudioProcessor>();
    processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}
} // namespace

int main()
{
    tolvo::editorsession::keepOffScreen();
    const juce::ScopedJuceInitialiser_GUI framework;

    std::vector<std::unique_ptr<tolvo::TolvoAudioProcessor>> instances;
    instances.reserve (instanceCount + 1);
    instances.push_back (makePreparedInstance());

    const double before = residentBytes();
    const auto heapBefore = static_cast<double> (::mallinfo2().uordblks);
    for (int i = 0; i < instanceCount; ++i)
        instances.push_back (makePreparedInstance());
    const double after = residentBytes();
    const auto heapAfter = static_cast<double> (::mallinfo2().uordblks);

    std::printf ("sizeof (TolvoAudioProcessor): %zu bytes (%.1f KiB)\n", sizeof (tolvo::TolvoAudioProcessor),
                 static_cast<double> (sizeof (tolvo::TolvoAudioProcessor)) / 1024.0);
    std::printf ("resident set: %.1f MiB before, %.1f MiB after %d more prepared instances at %.0f Hz\n",
                 before / (1024.0 * 1024.0), after / (1024.0 * 1024.0), instanceCount, sampleRate);
    std::printf ("memory per instance: %.1f KiB (of which allocated on the heap: %.1f KiB)\n",
                 (after - before) / instanceCount / 1024.0,
                 (heapAfter - heapBefore) / instanceCount / 1024.0);

    // An open editor: its components, look-and-feel and views, and then the
    // software image a window of the largest size paints into. A first
    // editor, opened and closed before, takes the one-time costs (fonts,
    // typeface caches, the emblem's parse) out of the figure.
    std::unique_ptr<juce::AudioProcessorEditor> (instances.front()->createEditor()).reset();
    const double editorBefore = residentBytes();
    const auto editorHeapBefore = static_cast<double> (::mallinfo2().uordblks);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instances.back()->createEditor());
    const double editorOpen = residentBytes();
    const auto editorHeapOpen = static_cast<double> (::mallinfo2().uordblks);
    editor->setSize (1800, 1200);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const double editorPainted = residentBytes();
    std::printf ("an open editor: %.1f KiB resident (%.1f KiB on the heap); with a painted 1800 x 1200 "
                 "window image: %.1f MiB\n",
                 (editorOpen - editorBefore) / 1024.0, (editorHeapOpen - editorHeapBefore) / 1024.0,
                 (editorPainted - editorBefore) / (1024.0 * 1024.0));
    return 0;
}
