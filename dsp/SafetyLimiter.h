#pragma once

#include "dsp/Stereo.h"
#include "dsp/TruePeakMeter.h"

#include <cstdint>
#include <vector>

namespace tolvo
{

// Per-channel gain smoothing of the safety limiter: a sliding minimum holds the
// required reduction for W frames, two moving averages of W / 2 frames turn the
// step into a ramp that reaches the full reduction while the hold lasts, and a
// one-pole release brings the gain back afterwards.
//
// The queue of the sliding minimum and the inputs of the two averages live in
// lines rather than rings: entries are appended at the back and leave at the
// front, and when a block would run past a line's end its live part moves to
// the start. No index ever wraps inside a frame.
struct GainPath
{
    // Frames of room past the longest live part of a line.
    static constexpr int lineSlack = 256;

    // The queue: (gain, frame) pairs [head, head + count), gains increasing
    // from front to back.
    std::vector<double> minValues;
    std::vector<std::int64_t> minTimes;
    int head = 0;
    int count = 0;
    std::int64_t time = 0;
    double envelope = 1.0;
    // The last W / 2 inputs of each average, from avgIndex on.
    std::vector<double> avg1, avg2;
    double sum1 = 0.0;
    double sum2 = 0.0;
    int avgIndex = 0;
    std::vector<double> outDelay;
    int outIndex = 0;
    int extraDelay = 0;

    // Consecutive frames that asked for no reduction and left the envelope
    // where it was, and the gain the last of them gave (see process).
    int restingFrames = 0;
    double restingGain = 1.0;

    void allocate (int maxWindow);
    void initialise (int window, int maxWindow) noexcept;

    // gains[i] = the gain for required[i], frame by frame; the two arrays may
    // be the same. n is at most lineSlack.
    void process (const double* required, double* gains, int n, int window, int maxWindow,
                  double releaseCoef) noexcept;
};

// The gains of a limited block, in dB: the lowest of its frames and that of the last.
struct LimiterBlockGains
{
    double lowestDb = 0.0;
    double lastDb = 0.0;
};

// A 0 dBFS true-peak ceiling at the end of the chain. The true peak of each
// channel is measured ahead of the audio, the lowest required gain is held over
// the look-ahead window and smoothed, and the audio is delayed by the window
// plus the meters' detection delay so the reduction is complete when a crest
// leaves. When bypassed it applies gain 1 but keeps its delay.
class SafetyLimiter
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void configure (double driveDb, double ceilingDb, double releaseMs, double lookaheadMs,
                    double link) noexcept;

    // The most frames processBlock takes in one call.
    static constexpr int maxBlock = 256;

    // Limits one frame in place; returns the applied gain in dB (0 or negative).
    double processSample (double& left, double& right, bool bypass) noexcept;

    // Limits n <= maxBlock frames in place, exactly as n processSample calls
    // would, and returns the lowest and the last of their gains in dB. Running
    // each meter over the whole block keeps its state in registers and lets
    // frames overlap.
    LimiterBlockGains processBlock (Stereo* audio, int n, bool bypass) noexcept;

    int maxWindowLength() const noexcept { return maxWindow; }
    int windowLength() const noexcept { return window; }
    // Frames from input to output: the largest window plus the meters' delay.
    int delaySamples() const noexcept;

private:
    double sampleRate = 48000.0;
    double ceiling = 1.0;
    double driveTarget = 1.0;
    double driveSmoothed = -1.0;
    double releaseCoef = 0.0;
    double link = 1.0;
    int maxWindow = 8;
    int window = 8;
    TruePeakMeter meters[2];
    GainPath paths[2];
    // The audio delay as a line: the delaySamples() frames before delayEnd are
    // the frames on their way, left and right in one slot; new frames are
    // appended, and when a block would run past the end the frames on their
    // way move to the start.
    static constexpr int delaySlack = 2 * maxBlock;
    std::vector<Stereo> delay;
    int delayEnd = 0;
    std::vector<float> peaksL, peaksR;
    std::vector<double> gainsL, gainsR;
};

} // namespace tolvo
