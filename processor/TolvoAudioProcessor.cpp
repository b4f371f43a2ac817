/*
 * Carries audio between the host's float buffers and the double-precision engine, and publishes
 * meter readings for each block. The constructor caches a pointer to each parameter's atomic
 * value, and engine settings are then read through those pointers. Preparing sizes the scratch
 * buffers, which the callback fills, has processed in place and copies back piece by piece. Input
 * peaks are taken before that loop, and the other readings reach the shared taps after it.
 */
#include "processor/TolvoAudioProcessor.h"

#include "processor/ReaperEmbed.h"

#include <algorithm>
#include <cmath>

namespace tolvo
{
namespace
{
// Also the floor for the callback's piece size: an empty scratch buffer would leave its loop
// without progress.
constexpr int minimumScratchFrames = 512;

// Eight running maxima instead of one let the compiler keep them in one vector
// register rather than in a serial chain of comparisons.
float absolutePeak (const float* samples, int n) noexcept
{
    // Starting from zero makes an empty block read as 0. With 19 samples the lanes take 0 to 15 in
    // two rounds and the last three go to lane 0.
    std::array<float, 8> peaks{};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int lane = 0; lane < 8; ++lane)
            peaks[static_cast<size_t> (lane)] =
                std::max (peaks[static_cast<size_t> (lane)], std::abs (samples[i + lane]));
    for (; i < n; ++i)
        peaks[0] = std::max (peaks[0], std::abs (samples[i]));
    return *std::max_element (peaks.begin(), peaks.end());
}
} // namespace

TolvoAudioProcessor::TolvoAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , state (*this, &undoManager, stateType, createParameterLayout())
{
    // Has to come before the first currentEngineSettings call below, which dereferences every
    // entry. Caching also spares the callback a lookup by ID.
    for (size_t i = 0; i < parameterTable.size(); ++i)
        rawValues[i] = state.getRawParameterValue (parameterTable[i].id);
    scratchLeft.assign (minimumScratchFrames, 0.0);
    scratchRight.assign (minimumScratchFrames, 0.0);

    // A host that runs the callback before preparing gets 48 kHz behaviour
    // instead of an unprepared engine.
    engine.prepare (48000.0);
    engine.setSettings (currentEngineSettings());
    for (auto& meter : truePeakMeters)
        meter.prepare (48000.0);
}

TolvoAudioProcessor::~TolvoAudioProcessor() = default;

juce::VST3ClientExtensions* TolvoAudioProcessor::getVST3ClientExtensions()
{
    // Concurrent first callers wait here until the one object exists, then share it.
    std::call_once (reaperEmbedCreated, [this] { reaperEmbed = std::make_unique<ReaperEmbed> (*this); });
    return reaperEmbed.get();
}

juce::AudioProcessorParameter* TolvoAudioProcessor::getBypassParameter() const
{
    return state.getParameter (ids::bypass);
}

bool TolvoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Input and output must match, so mono to stereo is refused, as is a disabled main bus, whose
    // set is neither mono nor stereo.
    const auto input = layouts.getMainInputChannelSet();
    return input == layouts.getMainOutputChannelSet() &&
           (input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo());
}

EngineSettings TolvoAudioProcessor::currentEngineSettings() const noexcept
{
    RawParameterValues raw{};
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = rawValues[i]->load (std::memory_order_relaxed);
    return makeEngineSettings (raw);
}

void TolvoAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The engine gets its rate and settings before its latency is read further down, so the
    // reported figure belongs to the new preparation.
    engine.prepare (sampleRate);
    engine.setSettings (currentEngineSettings());
    for (auto& meter : truePeakMeters)
        meter.prepare (sampleRate);

    // A host announcing 64 frames still gets 512, one announcing 2048 gets 2048. Allocating here
    // spares the callback from it.
    const auto frames = static_cast<size_t> (std::max (minimumScratchFrames, maximumExpectedSamplesPerBlock));
    scratchLeft.assign (frames, 0.0);
    scratchRight.assign (frames, 0.0);

    // The framework notifies the host only when the value really changes.
    const int latency = engine.latencySamples();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void TolvoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int channels = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    if (channels == 0)
        return;

    const bool stereo = channels >= 2;
    float* const left = buffer.getWritePointer (0);
    // In mono this is an alias of left, so a write through it would replace the left output; the
    // copy back checks stereo first.
    float* const right = stereo ? buffer.getWritePointer (1) : left;

    // Taken now because the loop below overwrites the buffer with the output.
    MeterTaps::combineMax (taps.inPeak[0], absolutePeak (left, n));
    MeterTaps::combineMax (taps.inPeak[1], absolutePeak (right, n));

    engine.setSettings (currentEngineSettings());

    // Read once so that a block is metered either whole or not at all; without an editor the
    // true-peak work is skipped.
    const bool metering = taps.editorCount.load (std::memory_order_relaxed) > 0;
    GainExtremes extremes;
    float truePeakMax = 0.0f;

    const int chunk = static_cast<int> (scratchLeft.size());
    for (int start = 0; start < n; start += chunk)
    {
        // A 1200-frame block with 512-frame scratch buffers runs as 512, 512 and 176.
        const int count = std::min (chunk, n - start);
        double* const l = scratchLeft.data();
        double* const r = scratchRight.data();
        // In mono the engine's right input is the same sample; its right
        // output is discarded.
        for (int i = 0; i < count; ++i)
        {
            l[i] = left[start + i];
            r[i] = right[start + i];
        }

        extremes.include (engine.processBlock (l, r, count));

        for (int i = 0; i < count; ++i)
            left[start + i] = static_cast<float> (l[i]);
        if (stereo)
            for (int i = 0; i < count; ++i)
                right[start + i] = static_cast<float> (r[i]);

        // Comes after the copy back, so it measures the float samples the host receives.
        if (metering)
            measureOutputTruePeaks (left + start, right + start, count, truePeakMax);
    }

    MeterTaps::combineMax (taps.attackGainMax, static_cast<float> (extremes.attackMax));
    MeterTaps::combineMax (taps.sustainGainMax, static_cast<float> (extremes.sustainMax));
    MeterTaps::combineMax (taps.outTruePeak, truePeakMax);
    MeterTaps::combineMin (taps.attackGainMin, static_cast<float> (extremes.attackMin));
    MeterTaps::combineMin (taps.sustainGainMin, static_cast<float> (extremes.sustainMin));
    MeterTaps::combineMin (taps.limiterGainMin, static_cast<float> (extremes.limiterMin));
    taps.levelMatchGain.store (static_cast<float> (engine.levelMatchGainDb()), std::memory_order_relaxed);

    MeterTaps::combineMax (taps.outPeak[0], absolutePeak (left, n));
    MeterTaps::combineMax (taps.outPeak[1], absolutePeak (right, n));
}

void TolvoAudioProcessor::measureOutputTruePeaks (const float* left, const float* right, int n,
                                                  float& blockMax) noexcept
{
    // Each meter follows its own channel; in mono both follow the one channel.
    // The meters read a run of samples at a time, exactly as sample by sample.
    constexpr int run = 256;
    std::array<float, run> peaks;
    for (int start = 0; start < n; start += run)
    {
        const int count = std::min (run, n - start);
        for (const auto& [meter, samples] :
             { std::pair{ &truePeakMeters[1], right }, std::pair{ &truePeakMeters[0], left } })
        {
            meter->measureBlock (samples + start, peaks.data(), count);
            // The maximum carries over from earlier pieces of the same host block. Since count is
            // at least 1 here, the range searched is never empty.
            blockMax = std::max (blockMax, *std::max_element (peaks.begin(), peaks.begin() + count));
        }
    }
}

} // namespace tolvo
