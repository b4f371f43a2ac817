#pragma once

#include "tools/render/LoudnessMeter.h"
#include "tools/render/OfflineTruePeakMeter.h"

namespace tolvo::render
{

// Levels of one side of a render (the input or the output), in dB. A silent
// side reads minus infinity; what was not measured is NaN.
struct Levels
{
    double samplePeakDb = 0.0;
    double truePeakDb = 0.0;
    double loudnessLufs = 0.0; // integrated, ITU-R BS.1770 with its gates
};

// Measures a whole file a block at a time: the sample peak, the true peak with
// an interpolator far longer than the safety limiter's detector (see
// OfflineTruePeakMeter), and the integrated loudness (see LoudnessMeter).
// Memory stays the same however long the file is: the loudness gate works on a
// fixed histogram of block loudness.
class LevelMeter
{
public:
    LevelMeter();
    ~LevelMeter();
    LevelMeter (const LevelMeter&) = delete;
    LevelMeter& operator= (const LevelMeter&) = delete;

    // Sizes everything for blocks of up to maxBlock frames. Without
    // `fullMetering` only the sample peak is measured, which costs next to
    // nothing. False when the loudness meter cannot be made for this rate and
    // channel count.
    bool prepare (double sampleRate, int channels, int maxBlock, bool fullMetering = true);

    void add (const float* const* channels, int n);

    // Ends the measurement, the reconstruction just past the last sample
    // included.
    Levels finish();

private:
    int channelCount = 0;
    bool full = true;
    OfflineTruePeakMeter truePeakMeter;
    LoudnessMeter loudnessMeter;
    float samplePeak = 0.0f;
};

double toDb (double linear);

} // namespace tolvo::render
