#pragma once

#include "dsp/EngineSettings.h"
#include "dsp/GainComputer.h"
#include "dsp/GainExtremes.h"
#include "dsp/LevelMatcher.h"
#include "dsp/ProcessingRange.h"
#include "dsp/SafetyLimiter.h"
#include "dsp/Simd.h"
#include "dsp/Stereo.h"
#include "dsp/TransientDetector.h"

#include <vector>

namespace tolvo
{

// The transient shaper, one stereo frame at a time in double precision.
//
// Calling order: prepare, setSettings, then per block setSettings followed by
// processSample for every frame. Only prepare allocates. The latency is
// constant for a sample rate; the dry path is delayed by exactly as much as the
// processed one, so bypass and the crossfade line up sample for sample.
class TransientEngine
{
public:
    void prepare (double newSampleRate);
    void reset() noexcept;
    void setSettings (const EngineSettings& snapshot) noexcept;
    void processSample (double& left, double& right) noexcept;

    // Processes n frames in place, with results identical to n processSample
    // calls, and returns the extremes of the published gains over them. Each
    // stage runs over a run of frames before the next one starts: the stages
    // only feed forward, so nothing changes but speed. After the call the
    // published values are those of the last frame.
    GainExtremes processBlock (double* left, double* right, int n) noexcept;

    // 1 ms input delay + the limiter's largest window + its meters' delay.
    int latencySamples() const noexcept { return latency; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Rewritten by every processSample call.
    double attackGainDb() const noexcept { return gainComputer.attackGainDb; }
    double sustainGainDb() const noexcept { return gainComputer.sustainGainDb; }
    double levelMatchGainDb() const noexcept { return levelMatcher.correctionDb(); }
    double limiterGainDb() const noexcept { return limiterDb; }

private:
    // Frames per stage run; longer blocks are taken in runs of this size.
    static constexpr int runLength = SafetyLimiter::maxBlock;
    // Room for this many runs after the history, so the history moves rarely.
    static constexpr int runsPerLine = 4;

    void updateCoefficients() noexcept;
    // The detector band of the input and the crossover of the delayed input,
    // in one loop so that their chains of arithmetic overlap.
    template <typename Pack>
    void filter (const Stereo* input, const Stereo* delayed, double* levels, Stereo* mid, Stereo* ref,
                 int n) noexcept;
    void filterAvx (const Stereo* input, const Stereo* delayed, double* levels, Stereo* mid, Stereo* ref,
                    int n) noexcept;
    void processRun (double* left, double* right, int n, GainExtremes& extremes) noexcept;

    // Per-frame values handed from one stage to the next within a run.
    struct Scratch
    {
        std::vector<Stereo> wet, ref, out;
        std::vector<double> attackDiff, sustainDiff, gain, match;
        std::vector<int> samplesSinceHit;
    };

    double sampleRate = 48000.0;
    simd::Path simdPath = simd::Path::sse2;
    EngineSettings settings;
    bool settingsReceived = false;
    int inputDelayLength = 48;
    int latency = 251;

    // The sanitised input, both channels of a frame in one slot. The `latency`
    // frames before `inputEnd` are the history that the delayed paths read: the
    // processing range's input lies inputDelayLength frames back, the dry path
    // latency frames back, so every run reads its delayed frames in place. New
    // runs are appended; when the line is full, the history moves to the front.
    std::vector<Stereo> inputLine;
    int inputEnd = 0;

    double outputGain = 1.0;
    double bypassRate = 200.0 / 48000.0;
    double bypassPosition = 0.0;
    double limiterDb = 0.0;

    TransientDetector detector;
    GainComputer gainComputer;
    ProcessingRange range;
    LevelMatcher levelMatcher;
    SafetyLimiter limiter;
    Scratch scratch;
};

} // namespace tolvo
