#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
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
// 0.4975 within 0.006 dB. The length is for what lies that near Nyquist: a
// limiter whose detector is short leaves its overs there, in content that
// short interpolators (the limiter's own, or one of 64 taps) misread by
// tenths of a decibel, and that even 1024 taps misread by a few hundredths.
//
// The samples before the first and after the last count as silence, so the
// ringing just outside the file is measured too. Channels share one reading
// (the largest). A sample that is not finite is replaced by the last finite
// sample of its channel.
//
// Every halfway point is computed in full, as a fast convolution: the long
// filter runs over frames of 14337 samples through FFTW in single precision
// (overlap-save), a few percent of the direct sum's work. Its rounding is some
// millionths of a decibel, so a reading depends on where the frames fall only
// that far. Every sample interval gets four points (the sample, the halfway
// point and the two quarter points); only around the points that could be
// next to the file's peak are all 16 points computed (see keepRatio in the
// .cpp for why that misses no peak).
class OfflineTruePeakMeter
{
public:
    static constexpr int pointsPerSample = 16;
    static constexpr int longTapCount = 2048;
    static constexpr int shortTapCount = 16;
    // The long filter's convolution frame: the 2047 samples before it, then
    // the new ones.
    static constexpr int fftSize = 16384;

    OfflineTruePeakMeter();
    ~OfflineTruePeakMeter();
    OfflineTruePeakMeter (const OfflineTruePeakMeter&) = delete;
    OfflineTruePeakMeter& operator= (const OfflineTruePeakMeter&) = delete;

    // Picks the AVX2 or AVX-512 kernels when the active instruction path
    // allows them.
    // The meter keeps its own frames, so blocks of any length may follow.
    void prepare (int channels, int maxBlock);
    void reset();

    void add (const float* const* channels, int n);

    // Feeds the silence that follows the file until its last samples have
    // left the interpolator, and returns the peak (linear, never negative).
    // Adding more afterwards continues after that silence.
    float finish();

private:
    static constexpr int frameLength = fftSize - (longTapCount - 1);
    // Sample intervals of context kept on either side of those searched: a
    // point's short taps reach four intervals either way, and its finer
    // neighbours one more.
    static constexpr int margin = 6;
    static constexpr int lineLength = frameLength + 2 * margin;
    // Doubled-rate samples a run of fine points reads past its last: the
    // widest vector (16) and the short taps after it.
    static constexpr int zRoom = 24;
    // The frame's intervals as bits, candidate or not for the fine search.
    static constexpr int candidateWords = (frameLength + 63) / 64;

    template <typename T>
    struct FftwRelease
    {
        void operator() (T* data) const noexcept;
    };
    template <typename T>
    using FftwArray = std::unique_ptr<T[], FftwRelease<T>>;

    struct Channel
    {
        FftwArray<float> frame; // fftSize: the convolution's input
        int filled = 0;         // new samples in the frame so far
        float lastFinite = 0.0f;
        // Per sample interval, margin of history first: its first sample and
        // its halfway point.
        std::vector<float> samples, halfways;
    };

    void addChannel (Channel& channel, const float* input, int n);
    void convolve (Channel& channel);
    void search (Channel& channel);
    int nextCandidate (int from, bool candidate) const noexcept;
    // Every point of the 1/16-sample grid in the runs gathered.
    void searchFinely (const Channel& channel);

    using Coarse = float (*) (const float* q, const float* samples, const float* halfways, int n,
                              float* largest) noexcept;
    using FineRuns = float (*) (const float* z, const int* runs, int runCount) noexcept;
    Coarse coarse = nullptr;
    FineRuns fineRuns = nullptr;

    std::array<Channel, 2> lines;
    int channelCount = 0;
    long long framesAdded = 0; // per channel, the silence of earlier finishes included
    FftwArray<std::complex<float>> spectrum;
    FftwArray<float> convolved;
    // The doubled-rate signal of the line (sample, halfway point, ...), the
    // largest coarse point per searched interval, and the runs of
    // doubled-rate samples to search finely (the first and last of each).
    std::vector<float> z, largest;
    std::vector<std::uint64_t> candidates;
    std::vector<int> runs;
    float peak = 0.0f;
};

} // namespace tolvo::render
