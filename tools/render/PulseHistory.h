#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <memory>
#include <vector>

namespace tolvo::render
{

// One column of a picture: what happened over the stretch of the file it
// covers. Levels are linear peaks, gains in dB.
struct PulseColumn
{
    float inPeak = 0.0f;
    float outPeak = 0.0f;
    // The extremes of the gains over the stretch.
    float attackMax = 0.0f;
    float attackMin = 0.0f;
    float sustainMax = 0.0f;
    float sustainMin = 0.0f;
    float limiterMin = 0.0f;
    // The typical shaping: the mean of the processing blocks' largest
    // attack change and of their largest sustain change, over the blocks that
    // changed anything; 0 where none did.
    double attackSum = 0.0, sustainSum = 0.0;
    int attackBlocks = 0, sustainBlocks = 0;
    // Short-term loudness (3 s, ITU-R BS.1770) at the column's end, in LUFS;
    // minus infinity in silence. Measured for overviews only.
    float inLoudness = -std::numeric_limits<float>::infinity();
    float outLoudness = -std::numeric_limits<float>::infinity();

    float typicalAttack() const noexcept
    {
        return attackBlocks > 0 ? static_cast<float> (attackSum / attackBlocks) : 0.0f;
    }
    float typicalSustain() const noexcept
    {
        return sustainBlocks > 0 ? static_cast<float> (sustainSum / sustainBlocks) : 0.0f;
    }
    // How much the shaping moved the gain here, weighed by how loud the
    // input is (shaping near silence changes little that is heard): the
    // measure of the busiest stretch.
    float activity() const noexcept { return (attackMax - attackMin + sustainMax - sustainMin) * inPeak; }
};

// A whole file folded into columns as it streams past, so a picture costs the
// same memory for a minute or for an hour. Frame positions are input
// positions; the output is added already aligned.
//
// A file up to longFileSeconds is kept at full detail: maxColumns columns
// over its whole length. A longer one is kept twice: as an overview of the
// whole file (the same columns, with the loudness and the typical shaping,
// which stay readable where every column holds many hits), and at full detail
// over the detailSeconds in which the shaping moved the gain the most (its
// busiest stretch), found as the file streams past with a ring of columns.
class PulseHistory
{
public:
    static constexpr int maxColumns = 1000;
    static constexpr double longFileSeconds = 120.0;
    static constexpr double detailSeconds = 60.0;

    PulseHistory();
    ~PulseHistory();
    PulseHistory (const PulseHistory&) = delete;
    PulseHistory& operator= (const PulseHistory&) = delete;

    // `maxLag` is the most frames the output is added behind the input (the
    // latency and a block): the detail ring keeps that much more.
    void prepare (juce::int64 totalFrames, double sampleRate, int channels, int maxLag);

    void addInput (const float* const* channels, int channelCount, juce::int64 start, int n);
    void addOutput (const float* const* channels, int channelCount, juce::int64 start, int n);
    // The gains the processor published over one block.
    void addShaping (juce::int64 start, int n, float attackMax, float attackMin, float sustainMax,
                     float sustainMin);
    void addLimiter (juce::int64 start, int n, float limiterMin);
    // Everything before `frame` has been added, in every stream.
    void completeTo (juce::int64 frame);

    bool isLong() const noexcept { return detail != nullptr; }
    double sampleRate() const noexcept { return rate; }
    juce::int64 frameCount() const noexcept { return totalFrames; }

    // The whole file: at full detail, or the overview of a long file.
    int columnCount() const noexcept { return static_cast<int> (columns.size()); }
    const PulseColumn& column (int index) const noexcept { return columns[static_cast<size_t> (index)]; }

    // A long file's busiest stretch, at full detail: its columns (empty for a
    // file that is not long) and the frames it covers.
    const std::vector<PulseColumn>& detailColumns() const noexcept;
    juce::int64 detailStart() const noexcept;
    juce::int64 detailFrames() const noexcept;

private:
    struct Loudness;
    struct Detail;

    int columnOf (juce::int64 frame) const noexcept;
    void addPeaks (float PulseColumn::*member, const float* const* channels, int channelCount,
                   juce::int64 start, int n);
    template <typename Combine>
    void forColumns (juce::int64 start, int n, Combine&& combine);

    juce::int64 totalFrames = 0;
    double rate = 48000.0;
    std::vector<PulseColumn> columns;
    std::unique_ptr<Loudness> loudness;
    std::unique_ptr<Detail> detail;
};

} // namespace tolvo::render
