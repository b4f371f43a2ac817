#include "dsp/TransientEngine.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <limits>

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

// Far beyond any real signal (100 dB above full scale), yet small enough that
// every square, sum and gain inside the engine stays finite.
constexpr double maxInputMagnitude = 1.0e5;

// Non-finite samples become silence, absurdly large ones are bounded, so no
// input can drive a stage's state to infinity or NaN. Both channels at once
// and without branches; a NaN is not finite, so how it is bounded does not
// matter.
Stereo sanitise (Stereo frame) noexcept
{
    using Bits = long long __attribute__ ((vector_size (16)));
    const Stereo bounded =
        _mm_min_pd (_mm_max_pd (frame, splat (-maxInputMagnitude)), splat (maxInputMagnitude));
    const Stereo magnitude = (Stereo) ((Bits) frame & std::numeric_limits<long long>::max());
    return (Stereo) ((Bits) bounded & (magnitude <= std::numeric_limits<double>::max()));
}
} // namespace

void TransientEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    inputDelayLength = static_cast<int> (std::lround (0.001 * sampleRate));

    simdPath = simd::activePath();
    detector.prepare();
    gainComputer.prepare();
    range.prepare();
    limiter.prepare (sampleRate);
    latency = inputDelayLength + limiter.delaySamples();

    inputLine.assign (static_cast<size_t> (latency + runsPerLine * runLength), Stereo{});

    levelMatcher.prepare (sampleRate);
    bypassRate = 200.0 / sampleRate;

    for (auto* buffer : { &scratch.wet, &scratch.ref, &scratch.out })
        buffer->assign (runLength, Stereo{});
    for (auto* buffer : { &scratch.attackDiff, &scratch.sustainDiff, &scratch.gain, &scratch.match })
        buffer->assign (runLength, 0.0);
    scratch.samplesSinceHit.assign (runLength, 0);
    settingsReceived = false;

    // The stored snapshot's coefficients follow the new rate at once, so the
    // engine is coherent even before the next setSettings arrives.
    updateCoefficients();
    reset();
}

void TransientEngine::reset() noexcept
{
    std::fill (inputLine.begin(), inputLine.end(), Stereo{});
    inputEnd = latency;
    detector.reset();
    range.reset();
    levelMatcher.reset();

    limiter.reset();
    limiter.configure (limiterDriveDb, limiterCeilingDb, limiterReleaseMs, limiterLookaheadMs, limiterLink);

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
    if (!settingsReceived)
        bypassPosition = snapshot.bypassOn ? 1.0 : 0.0;
    // The coefficients follow from the snapshot and the rate alone; the host
    // hands the same snapshot block after block while nothing moves.
    else if (snapshot == settings)
        return;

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
    GainExtremes ignored;
    processRun (&left, &right, 1, ignored);
}

GainExtremes TransientEngine::processBlock (double* left, double* right, int n) noexcept
{
    GainExtremes extremes;
    for (int start = 0; start < n; start += runLength)
        processRun (left + start, right + start, std::min (runLength, n - start), extremes);
    return extremes;
}

template <typename Pack>
[[gnu::always_inline]] inline void TransientEngine::filter (const Stereo* input, const Stereo* delayed,
                                                            double* levels, Stereo* mid, Stereo* ref,
                                                            int n) noexcept
{
    auto band = detector.bandPipeline<Pack> (input, levels, n);
    auto crossover = range.crossoverPipeline<Pack> (delayed, mid, ref, n);
    band.begin();
    crossover.begin();
    for (int t = 3; t < n; ++t)
    {
        band.step (t);
        crossover.step (t);
    }
    band.end();
    crossover.end();
}

__attribute__ ((target ("avx2"))) void TransientEngine::filterAvx (const Stereo* input, const Stereo* delayed,
                                                                   double* levels, Stereo* mid, Stereo* ref,
                                                                   int n) noexcept
{
    filter<pack::Avx> (input, delayed, levels, mid, ref, n);
}

void TransientEngine::processRun (double* left, double* right, int n, GainExtremes& extremes) noexcept
{
    if (inputEnd + n > static_cast<int> (inputLine.size()))
    {
        std::copy_n (inputLine.begin() + (inputEnd - latency), latency, inputLine.begin());
        inputEnd = latency;
    }
    Stereo* const input = inputLine.data() + inputEnd;
    const Stereo* const delayed = input - inputDelayLength;
    const Stereo* const dry = input - latency;
    inputEnd += n;
    Stereo* const wet = scratch.wet.data();
    Stereo* const ref = scratch.ref.data();
    Stereo* const out = scratch.out.data();
    double* const gain = scratch.gain.data();
    double* const match = scratch.match.data();

    for (int i = 0; i < n; ++i)
        input[i] = sanitise (makeStereo (left[i], right[i]));

    // Detection sees the input 1 ms before the audio it controls: look-ahead.
    // The detector band and the crossover run side by side; the middle band
    // waits in wet for its gain.
    if (simdPath != simd::Path::sse2)
        filterAvx (input, delayed, scratch.attackDiff.data(), wet, ref, n);
    else
        filter<pack::Baseline> (input, delayed, scratch.attackDiff.data(), wet, ref, n);

    // A difference whose amount is zero moves no gain (the gain computer
    // multiplies it by that zero), so the detector need not take it.
    detector.processLevels (scratch.attackDiff.data(), scratch.sustainDiff.data(),
                            scratch.samplesSinceHit.data(), n,
                            { settings.attackAmount != 0.0, settings.sustainAmount != 0.0 });
    gainComputer.processBlock (scratch.attackDiff.data(), scratch.sustainDiff.data(),
                               scratch.samplesSinceHit.data(), settings, gain, extremes, n);
    range.applyGain (ref, wet, gain, settings.mixAmount, wet, n);
    levelMatcher.processBlock (delayed, wet, match, n, settings.levelMatchOn);

    // Delta plays only the difference the shaping makes, so the output gain
    // does not apply to it.
    if (settings.deltaOn)
        for (int i = 0; i < n; ++i)
            out[i] = wet[i] * match[i] - ref[i];
    else
        for (int i = 0; i < n; ++i)
            out[i] = wet[i] * match[i] * outputGain;

    const auto limited = limiter.processBlock (out, n, !settings.guardOn);
    extremes.includeLimiter (limited.lowestDb);
    limiterDb = limited.lastDb;

    // One-pole glide with coefficient 800 / fs per frame, about 1.25 ms.
    // Once it has arrived, each step adds exactly 0, so a settled position
    // needs no frame-by-frame chain of glide steps.
    const double target = settings.bypassOn ? 1.0 : 0.0;
    const double glide = std::min (1.0, 4.0 * bypassRate);
    if (bypassPosition == target)
    {
        const double position = bypassPosition;
        for (int i = 0; i < n; ++i)
        {
            const Stereo result = out[i] + (dry[i] - out[i]) * position;
            left[i] = result[0];
            right[i] = result[1];
        }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        bypassPosition += (target - bypassPosition) * glide;
        const Stereo result = out[i] + (dry[i] - out[i]) * bypassPosition;
        left[i] = result[0];
        right[i] = result[1];
    }
}

} // namespace tolvo
