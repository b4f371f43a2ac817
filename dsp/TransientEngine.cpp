#include "dsp/TransientEngine.h"

#include <algorithm>
#include <cmath>

namespace tolvo
{
namespace
{
// The limiter's operating values are fixed; no parameter reaches them.
constexpr double limiterDriveDb = 0.0;
constexpr double limiterCeilingDb = 0.0;
constexpr double limiterReleaseMs = 100.0;
constexpr double limiterLookaheadMs = 1.5;
constexpr double limiterLink = 1.0;

double sanitise (double sample) noexcept
{
    return std::isfinite (sample) ? sample : 0.0;
}

// Writes into a ring and returns the sample written (ring length - 1) frames
// ago; advances the write position.
Stereo pass (std::vector<Stereo>& ring, int& write, Stereo input) noexcept
{
    ring[static_cast<size_t> (write)] = input;
    const int read = write + 1 == static_cast<int> (ring.size()) ? 0 : write + 1;
    write = read;
    return ring[static_cast<size_t> (read)];
}
} // namespace

void TransientEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    inputDelayLength = static_cast<int> (std::lround (0.001 * sampleRate));

    limiter.prepare (sampleRate);
    latency = inputDelayLength + limiter.delaySamples();

    inputDelay.assign (static_cast<size_t> (inputDelayLength + 1), Stereo {});
    dryDelay.assign (static_cast<size_t> (latency + 1), Stereo {});

    levelMatcher.prepare (sampleRate);
    bypassRate = 200.0 / sampleRate;
    settingsReceived = false;

    // The stored snapshot's coefficients follow the new rate at once, so the
    // engine is coherent even before the next setSettings arrives.
    updateCoefficients();
    reset();
}

void TransientEngine::reset() noexcept
{
    std::fill (inputDelay.begin(), inputDelay.end(), Stereo {});
    std::fill (dryDelay.begin(), dryDelay.end(), Stereo {});
    detector.reset();
    range.reset();
    levelMatcher.reset();

    limiter.reset();
    limiter.configure (limiterDriveDb, limiterCeilingDb, limiterReleaseMs, limiterLookaheadMs, limiterLink);

    inputWrite = 0;
    dryWrite = 0;
    gainComputer.reset();
    gainComputer.attackGainDb = 0.0;
    gainComputer.sustainGainDb = 0.0;
    limiterDb = 0.0;
    bypassPosition = settings.bypassOn ? 1.0 : 0.0;
}

void TransientEngine::setSettings (const EngineSettings& snapshot) noexcept
{
    // A fresh start jumps straight to the requested bypass state instead of
    // fading into it.
    if (! settingsReceived)
        bypassPosition = snapshot.bypassOn ? 1.0 : 0.0;

    settings = snapshot;
    settingsReceived = true;
    updateCoefficients();
}

void TransientEngine::updateCoefficients() noexcept
{
    detector.configure (settings, sampleRate);
    gainComputer.configure (settings, sampleRate);
    range.configure (settings, sampleRate);
    outputGain = std::pow (10.0, settings.outputDb / 20.0);
}

void TransientEngine::processSample (double& left, double& right) noexcept
{
    const double inL = sanitise (left);
    const double inR = sanitise (right);
    const Stereo input = makeStereo (inL, inR);

    // Detection sees the input 1 ms before the audio it controls: look-ahead.
    detector.tick (inL, inR);
    const double gain = gainComputer.tick (
        detector.attackDiffDb, detector.sustainDiffDb, detector.samplesSinceHit, settings);

    const Stereo delayed = pass (inputDelay, inputWrite, input);
    const auto shaped = range.tick (delayed, gain, settings.mixAmount);

    const double match = levelMatcher.processSample (
        delayed[0], delayed[1], shaped.wet[0], shaped.wet[1], settings.levelMatchOn);

    // Delta plays only the difference the shaping makes, so the output gain
    // does not apply to it.
    const Stereo out = settings.deltaOn ? shaped.wet * match - shaped.ref : shaped.wet * match * outputGain;

    double outL = out[0];
    double outR = out[1];
    limiterDb = limiter.processSample (outL, outR, ! settings.guardOn);
    const Stereo limited = makeStereo (outL, outR);

    const Stereo dry = pass (dryDelay, dryWrite, input);

    // One-pole glide with coefficient 800 / fs per frame, about 1.25 ms.
    const double target = settings.bypassOn ? 1.0 : 0.0;
    bypassPosition += (target - bypassPosition) * std::min (1.0, 4.0 * bypassRate);
    const Stereo result = limited + (dry - limited) * bypassPosition;

    left = result[0];
    right = result[1];
}

} // namespace tolvo
