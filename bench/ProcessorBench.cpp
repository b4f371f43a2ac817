// What the plug-in's audio callback costs on top of the engine it wraps: the
// float/double conversion, the parameter snapshot and the meter taps, with and
// without an editor open (true-peak metering runs only with one), and with a
// real editor open, which must cost the callback nothing beyond that metering.
// Both sides
// process the same stereo 48 kHz drum loop in the same 512-frame blocks with
// the same settings, in one binary, so their realtime factors compare directly.

#include "bench/BenchSupport.h"
#include "dsp/TransientEngine.h"
#include "editor/TolvoAudioProcessorEditor.h"
#include "processor/TolvoAudioProcessor.h"
#include "tools/DrumLoop.h"

#include <algorithm>

namespace
{
using namespace tolvo;

constexpr int blockSize = 512;
constexpr double loopSeconds = 2.0;

void setParameter (TolvoAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Shaping that keeps every stage busy, as in the engine benchmark.
void setShaping (TolvoAudioProcessor& processor)
{
    setParameter (processor, ids::attack, 50.0f);
    setParameter (processor, ids::sustain, -30.0f);
    setParameter (processor, ids::match, 1.0f);
    setParameter (processor, ids::guard, 1.0f);
}

void BM_BareEngine (benchmark::State& state)
{
    // The settings come from the processor's parameters, so both sides run
    // exactly the same engine configuration.
    TolvoAudioProcessor settingsSource;
    setShaping (settingsSource);
    const auto settings = settingsSource.currentEngineSettings();

    const auto loop = signals::makeDrumLoop (bench::referenceRate, loopSeconds);
    std::vector<double> left = loop.left, right = loop.right;
    TransientEngine engine;
    engine.prepare (bench::referenceRate);
    engine.setSettings (settings);

    for (auto _ : state)
        bench::processLoop (engine, loop, left, right, settings, static_cast<std::size_t> (blockSize));
    state.SetLabel (simd::pathName (simd::activePath()));
    bench::reportFrames (state, static_cast<std::int64_t> (loop.frames()));
}

void BM_Callback (benchmark::State& state)
{
    // 0: no editor; 1: metering switched on as an editor does; 2: a real
    // editor open.
    const auto editor = state.range (0);
    TolvoAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, bench::referenceRate, blockSize);
    processor.prepareToPlay (bench::referenceRate, blockSize);
    setShaping (processor);
    processor.getMeterTaps().editorCount.store (editor == 1 ? 1 : 0);
    std::unique_ptr<juce::AudioProcessorEditor> window (editor == 2 ? processor.createEditor() : nullptr);

    const auto loop = signals::makeDrumLoop (bench::referenceRate, loopSeconds);
    const int frames = static_cast<int> (loop.frames());
    juce::AudioBuffer<float> input (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        input.setSample (0, i, static_cast<float> (loop.left[static_cast<std::size_t> (i)]));
        input.setSample (1, i, static_cast<float> (loop.right[static_cast<std::size_t> (i)]));
    }
    juce::AudioBuffer<float> work (input);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int start = 0; start < frames; start += blockSize)
        {
            const int n = std::min (frames - start, blockSize);
            for (int channel = 0; channel < 2; ++channel)
                std::copy_n (input.getReadPointer (channel, start), n, work.getWritePointer (channel, start));
            juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, start, n);
            processor.processBlock (block, midi);
        }
        benchmark::DoNotOptimize (work.getWritePointer (0));
        benchmark::DoNotOptimize (work.getWritePointer (1));
        benchmark::ClobberMemory();
    }
    state.SetLabel (simd::pathName (simd::activePath()));
    bench::reportFrames (state, frames);
}
} // namespace

BENCHMARK (BM_BareEngine)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Callback)->ArgName ("editor")->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
