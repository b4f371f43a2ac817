#pragma once

#include <array>
#include <vector>

namespace tolvo::render
{

// The true peak of a whole file, to the accuracy of a measuring instrument
// rather than of a limiter's detector: the largest magnitude of the signal
// reconstructed between the samples, on a grid of 16 points per sample with a
// parabola through the three points around each local maximum. The
// reconstruction doubles the rate with a 2048-tap Kaiser-windowed sinc
// (beta 8) for the points halfway between samples, then interpolates those in
// 8 phases with a 16-tap one (beta 10).
//
// Sines up to 0.49 of the sample rate (23.5 kHz at 48 kHz, 21.6 kHz at
// 44.1 kHz), at any phase, read within 0.001 dB of their amplitude, and up to
// 0.4975 within 0.002 dB. The length is for what lies that near Nyquist: a
// limiter whose detector is short leaves its overs there, in content that
// short interpolators (the limiter's own, or one of 64 taps) misread by
// tenths of a decibel, and that even 1024 taps misread by a few hundredths.
//
// The samples before the first and after the last count as silence, so the
// ringing just outside the file is measured too. Channels share one reading
// (the largest). A sample that is not finite is replaced by the last finite
// sample of its channel.
//
// The long stage is not run everywhere: every halfway point first gets the sum
// of its 64 central taps and a bound on the other 1984 from the signal's
// content near Nyquist (see farScale in the .cpp). Every sample interval gets
// a grid of four points (the sample, the halfway point and the two quarter
// points); only the points whose bound could reach the file's peak get finer
// points around them, down to 1/16 sample, and only the last few get the long
// stage in full. See the .cpp for why that misses no peak.
class OfflineTruePeakMeter
{
public:
    static constexpr int pointsPerSample = 16;
    static constexpr int longTapCount = 2048;
    static constexpr int centralTapCount = 64;
    static constexpr int shortTapCount = 16;

    // Picks the AVX2 kernels when the active instruction path allows them.
    void prepare (int channels, int maxBlock);
    void reset();

    void add (const float* const* channels, int n);

    // Feeds the silence that follows the file until its last samples have
    // left the interpolator, and returns the peak (linear, never negative).
    // Adding more afterwards continues after that silence.
    float finish();

private:
    // Line positions: `history` samples kept from before the block, then the
    // block. The block's intervals start at `first` .. first + n - 1; their
    // points reach back to the interval first - 4 and ahead to first + n + 3
    // through the short stage. The long stage of an interval c reads
    // c - 1023 .. c + 1024, its bound the running sums c - 1024 .. c + 1024,
    // and the bounds are taken for groups of 16 intervals from first - 32.
    static constexpr int group = 16; // intervals that share one bound
    static constexpr int first = longTapCount / 2 + 2 * group;
    static constexpr int margin = 4;
    static constexpr int history = first + longTapCount / 2 + margin;

    struct Channel
    {
        std::vector<float> line;
        // Running sums of the line with every other sample negated; which
        // ones follows the sample's place in the file.
        std::vector<double> alternatingSum;
        bool negateEven = false; // whether the even line positions are the negated ones
        float lastFinite = 0.0f;
    };

    // A point of the reconstruction, 16 per line position: its value, exact
    // or estimated, and how far from it the exact value can be.
    struct GridPoint
    {
        int index;
        float value;
        float slack;
    };

    void addChannel (Channel& channel, const float* input, int n);
    void boundFarTaps (const double* sums, int n);
    void measure (const float* line, int n);
    GridPoint estimateAt (int point) const noexcept;
    void computeExact (const float* line, int fromInterval, int toInterval) noexcept;
    void refine (const float* line, int firstPoint, int lastPoint);

    using Dot = float (*) (const float* weights, const float* x, int count) noexcept;
    using Halfway = void (*) (const float* x, int n, float* out) noexcept;
    Dot dot = nullptr;
    Halfway halfway = nullptr;

    std::array<Channel, 2> lines;
    int channelCount = 0;
    int capacity = 0;
    // The block's doubled-rate signal from the interval first - margin on,
    // sample then halfway point: estimated, and exact where computed.
    std::vector<float> estimated, exact;
    std::vector<char> exactKnown; // per interval
    std::vector<float> halfwaySums, quarterSums, slackOfGroup;
    std::vector<double> chunkLow, chunkHigh, chunkScratch;
    std::vector<GridPoint> live, next;
    std::vector<float> fine;
    float peak = 0.0f;
};

} // namespace tolvo::render
