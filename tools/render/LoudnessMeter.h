#pragma once

#include <cstdint>
#include <vector>

namespace tolvo::render
{

// Integrated loudness of a whole file after ITU-R BS.1770-4 (as EBU R 128
// uses it): each channel K-weighted (the standard's high shelf and high-pass,
// designed for the file's rate), its mean square over blocks of 400 ms every
// 100 ms, the channels summed with weight 1 (a mono file counts as one
// channel), the blocks gated at -70 LUFS and then 10 LU below the loudness of
// those that passed. Memory stays the same however long the file is: the
// gates work on a histogram of block loudness in steps of 0.01 LU that keeps
// the exact energy of the blocks in each step, so only the blocks in the one
// step the relative gate falls into are weighed by that step's mean.
//
// The filters run in double precision, both channels at once and two samples
// a step; that is most of the work, a few nanoseconds a frame, a sixth of
// what libebur128 (which the tests check this against) takes.
class LoudnessMeter
{
public:
    // False when the rate cannot carry the K-weighting (its shelf must lie
    // below Nyquist) or is not a number.
    bool prepare (double sampleRate, int channels);
    void reset();

    void add (const float* const* channels, int n);

    // In LUFS; minus infinity when no block passes the gates (silence, or a
    // file shorter than one block).
    double integratedLufs() const;

private:
    // One second-order section in direct form I, run two samples a step:
    // the second output is computed from the outputs before the first too
    // (through c1 = a1^2 - a2 and c2 = a1 a2), so the two do not wait for
    // each other and the filter's feedback costs half the time.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double c1 = 0.0, c2 = 0.0;
    };

    void addBlockEnergy (double energy);

    int channelCount = 0;
    Biquad shelf, highPass;
    // Filter states per channel: the shelf's last two inputs and outputs,
    // then the high-pass's.
    double state[2][8]{};
    int subBlockLength = 4800; // 100 ms
    int subBlockFill = 0;
    double subBlockSum[2]{};
    // The last four 100 ms sums of squares (of the channels together) and how
    // many of them there are yet.
    double recent[4]{};
    int recentCount = 0;
    int recentNext = 0;
    std::vector<double> binEnergy;
    std::vector<std::uint64_t> binCount;
};

} // namespace tolvo::render
