// Entry of the benchmarks that use the plug-in's shared code: the processor's
// parameter state runs a framework timer and the editor's components need the
// framework, so it is initialised first. They paint into images at most and
// never reach a screen.

#include "tools/editor/Offscreen.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    tolvo::editorsession::keepOffScreen();
    const juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
