#pragma once

#include "dsp/EngineSettings.h"
#include "dsp/TransientEngine.h"
#include "tools/DrumLoop.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace tolvo::testing
{

using signals::StereoSignal;

inline StereoSignal makeSine (double sampleRate, double frequency, double amplitude, std::size_t frames)
{
    StereoSignal signal;
    signal.sampleRate = sampleRate;
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double value =
            amplitude * std::sin (2.0 * std::numbers::pi * frequency * static_cast<double> (i) / sampleRate);
        signal.left.push_back (value);
        signal.right.push_back (value);
    }
    return signal;
}

// Amplitude of one frequency in x[first .. first + count), by correlation with a
// sine and a cosine. Exact for a steady tone when the span holds whole cycles.
inline double toneAmplitude (const std::vector<double>& x, std::size_t first, std::size_t count,
                             double frequency, double sampleRate)
{
    double sinSum = 0.0;
    double cosSum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double> (i) / sampleRate;
        sinSum += x[first + i] * std::sin (phase);
        cosSum += x[first + i] * std::cos (phase);
    }
    return 2.0 / static_cast<double> (count) * std::hypot (sinSum, cosSum);
}

inline double toDb (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

// Values the engine published after one frame.
struct Published
{
    double attackGainDb;
    double sustainGainDb;
    double levelMatchGainDb;
    double limiterGainDb;
};

struct Rendered
{
    StereoSignal audio;
    std::vector<Published> published;
};

// Runs a prepared engine over a signal the way a host does: setSettings at the
// start of every block, then every frame of the block. The output keeps the
// engine's latency.
inline Rendered renderBlocks (TransientEngine& engine, const StereoSignal& input,
                              const EngineSettings& settings, std::size_t blockSize)
{
    Rendered result;
    result.audio.sampleRate = input.sampleRate;
    result.audio.left.resize (input.frames());
    result.audio.right.resize (input.frames());
    result.published.resize (input.frames());
    for (std::size_t start = 0; start < input.frames(); start += blockSize)
    {
        engine.setSettings (settings);
        for (std::size_t i = start; i < std::min (input.frames(), start + blockSize); ++i)
        {
            double left = input.left[i];
            double right = input.right[i];
            engine.processSample (left, right);
            result.audio.left[i] = left;
            result.audio.right[i] = right;
            result.published[i] = { engine.attackGainDb(), engine.sustainGainDb(), engine.levelMatchGainDb(),
                                    engine.limiterGainDb() };
        }
    }
    return result;
}

inline Rendered render (const StereoSignal& input, const EngineSettings& settings,
                        std::size_t blockSize = 512)
{
    TransientEngine engine;
    engine.prepare (input.sampleRate);
    engine.setSettings (settings);
    return renderBlocks (engine, input, settings, blockSize);
}

// Every shaping stage at rest: what comes out is the input through the
// crossover's allpass, delayed by the latency.
inline EngineSettings neutralSettings()
{
    EngineSettings settings;
    settings.levelMatchOn = false;
    settings.guardOn = false;
    return settings;
}

} // namespace tolvo::testing
