#include "tools/render/PulseHistory.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace tolvo::render
{
namespace
{
// Mean gains count a block as shaping from this change on (the pulse view's
// threshold for drawing a bar).
constexpr float shapingDb = 0.05f;

float absolutePeak (const float* const* channels, int channelCount, int offset, int length, float peak)
{
    for (int c = 0; c < channelCount; ++c)
        for (int i = offset; i < offset + length; ++i)
            peak = std::max (peak, std::abs (channels[c][i]));
    return peak;
}

void addBlockShaping (PulseColumn& column, float attackMax, float attackMin, float sustainMax,
                      float sustainMin)
{
    column.attackMax = std::max (column.attackMax, attackMax);
    column.attackMin = std::min (column.attackMin, attackMin);
    column.sustainMax = std::max (column.sustainMax, sustainMax);
    column.sustainMin = std::min (column.sustainMin, sustainMin);
    // A block's larger change, up or down, is its shaping.
    const float attack = attackMax >= -attackMin ? attackMax : attackMin;
    const float sustain = sustainMax >= -sustainMin ? sustainMax : sustainMin;
    if (std::abs (attack) > shapingDb)
    {
        column.attackSum += attack;
        ++column.attackBlocks;
    }
    if (std::abs (sustain) > shapingDb)
    {
        column.sustainSum += sustain;
        ++column.sustainBlocks;
    }
}

// Calls combine (column index, offset, length) for each stretch of the n
// frames from `start` that falls in one column of `frames` per column
// (fractional, so that a whole length spreads evenly).
template <typename ColumnOf, typename NextStart, typename Combine>
void forEachColumn (juce::int64 start, int n, juce::int64 end, ColumnOf&& columnOf, NextStart&& nextStart,
                    Combine&& combine)
{
    for (int offset = 0; offset < n;)
    {
        const juce::int64 frame = start + offset;
        if (frame < 0)
        {
            offset += static_cast<int> (std::min<juce::int64> (n - offset, -frame));
            continue;
        }
        if (frame >= end)
            break;
        const auto index = columnOf (frame);
        const int length = static_cast<int> (std::min<juce::int64> (n - offset, nextStart (index) - frame));
        combine (index, offset, length);
        offset += length;
    }
}
} // namespace

struct PulseHistory::Loudness
{
    ebur128_state* input = nullptr;
    ebur128_state* output = nullptr;
    std::vector<float> interleaved;

    ~Loudness()
    {
        for (auto* state : { &input, &output })
            if (*state != nullptr)
                ebur128_destroy (state);
    }

    // The column whose loudness is taken once a block ends in another one.
    int inputColumn = -1;
    int outputColumn = -1;

    static float shortTerm (ebur128_state* state)
    {
        double lufs = -HUGE_VAL;
        if (state == nullptr || ebur128_loudness_shortterm (state, &lufs) != EBUR128_SUCCESS ||
            !std::isfinite (lufs))
            return -std::numeric_limits<float>::infinity();
        return static_cast<float> (lufs);
    }

    // Adds n frames that end in column `column`. When they are the first of
    // a new column, the previous one's loudness is taken: a reading sums the
    // whole 3-second window, too much work for every block.
    void add (ebur128_state* state, int& pending, std::vector<PulseColumn>& columns,
              float PulseColumn::*member, const float* const* channels, int channelCount, int n, int column)
    {
        if (state == nullptr)
            return;
        interleaved.resize (static_cast<size_t> (n * channelCount));
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channelCount; ++c)
                interleaved[static_cast<size_t> (i * channelCount + c)] = channels[c][i];
        ebur128_add_frames_float (state, interleaved.data(), static_cast<size_t> (n));
        if (column != pending)
            finish (state, pending, columns, member);
        pending = column;
    }

    void finish (ebur128_state* state, int& pending, std::vector<PulseColumn>& columns,
                 float PulseColumn::*member)
    {
        if (pending >= 0)
            columns[static_cast<size_t> (pending)].*member = shortTerm (state);
        pending = -1;
    }
};

// The busiest stretch, found as the file streams past: columns of a fixed
// length in a ring that holds the stretch ending at the last complete column
// and the columns still being added to; the best stretch so far is copied
// out when a candidate beats it.
struct PulseHistory::Detail
{
    juce::int64 columnFrames = 1;
    juce::int64 totalColumns = 0;
    std::vector<PulseColumn> ring;
    std::vector<juce::int64> owner; // the column each slot of the ring holds
    std::vector<double> activity;   // of the last maxColumns complete columns
    double windowActivity = 0.0;
    juce::int64 completed = 0;
    std::vector<PulseColumn> best;
    juce::int64 bestStart = 0;
    double bestActivity = -1.0;

    PulseColumn& at (juce::int64 index)
    {
        const auto slot = static_cast<size_t> (index % static_cast<juce::int64> (ring.size()));
        if (owner[slot] != index)
        {
            ring[slot] = {};
            owner[slot] = index;
        }
        return ring[slot];
    }

    template <typename Combine>
    void forColumns (juce::int64 start, int n, Combine&& combine)
    {
        forEachColumn (
            start, n, totalColumns * columnFrames,
            [this] (juce::int64 frame) { return frame / columnFrames; },
            [this] (juce::int64 index) { return (index + 1) * columnFrames; },
            [&] (juce::int64 index, int offset, int length) { combine (at (index), offset, length); });
    }

    void complete (juce::int64 index)
    {
        const auto slot = static_cast<size_t> (index % maxColumns);
        if (index >= maxColumns)
            windowActivity -= activity[slot];
        activity[slot] = at (index).activity();
        windowActivity += activity[slot];
        completed = index + 1;

        // A candidate every sixth of a stretch, and the one ending the file.
        if (completed < maxColumns ||
            ((completed - maxColumns) % (maxColumns / 6) != 0 && completed != totalColumns))
            return;
        if (windowActivity > bestActivity + 1.0e-6)
        {
            bestActivity = windowActivity;
            bestStart = completed - maxColumns;
            for (juce::int64 i = 0; i < maxColumns; ++i)
                best[static_cast<size_t> (i)] = at (bestStart + i);
        }
    }
};

PulseHistory::PulseHistory() = default;
PulseHistory::~PulseHistory() = default;

void PulseHistory::prepare (juce::int64 frames, double sampleRate, int channels, int maxLag)
{
    totalFrames = std::max<juce::int64> (0, frames);
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const auto count = std::clamp<juce::int64> (totalFrames, 1, maxColumns);
    columns.assign (static_cast<size_t> (count), PulseColumn{});
    loudness.reset();
    detail.reset();
    if (static_cast<double> (totalFrames) <= longFileSeconds * rate)
        return;

    loudness = std::make_unique<Loudness>();
    for (auto* state : { &loudness->input, &loudness->output })
        *state = ebur128_init (static_cast<unsigned> (channels), static_cast<unsigned long> (rate),
                               EBUR128_MODE_S);

    detail = std::make_unique<Detail>();
    detail->columnFrames = std::max<juce::int64> (1, std::llround (detailSeconds * rate / maxColumns));
    detail->totalColumns = (totalFrames + detail->columnFrames - 1) / detail->columnFrames;
    // Room for the stretch and for the columns the input is ahead by.
    const auto ahead = (std::max (0, maxLag) + detail->columnFrames - 1) / detail->columnFrames + 2;
    detail->ring.assign (static_cast<size_t> (maxColumns + ahead), PulseColumn{});
    detail->owner.assign (detail->ring.size(), -1);
    detail->activity.assign (static_cast<size_t> (maxColumns), 0.0);
    detail->best.assign (static_cast<size_t> (maxColumns), PulseColumn{});
}

int PulseHistory::columnOf (juce::int64 frame) const noexcept
{
    return static_cast<int> (frame * static_cast<juce::int64> (columns.size()) /
                             std::max<juce::int64> (1, totalFrames));
}

template <typename Combine>
void PulseHistory::forColumns (juce::int64 start, int n, Combine&& combine)
{
    const auto count = static_cast<juce::int64> (columns.size());
    forEachColumn (
        start, n, totalFrames, [this] (juce::int64 frame) { return columnOf (frame); },
        // The first frame that belongs to the next column.
        [this, count] (juce::int64 index) { return ((index + 1) * totalFrames + count - 1) / count; },
        [&] (juce::int64 index, int offset, int length)
        { combine (columns[static_cast<size_t> (index)], offset, length); });
    if (detail != nullptr)
        detail->forColumns (start, n, combine);
}

void PulseHistory::addPeaks (float PulseColumn::*member, const float* const* channels, int channelCount,
                             juce::int64 start, int n)
{
    forColumns (start, n,
                [&] (PulseColumn& column, int offset, int length)
                { column.*member = absolutePeak (channels, channelCount, offset, length, column.*member); });
}

void PulseHistory::addInput (const float* const* channels, int channelCount, juce::int64 start, int n)
{
    addPeaks (&PulseColumn::inPeak, channels, channelCount, start, n);
    if (loudness != nullptr && n > 0 && start + n <= totalFrames)
        loudness->add (loudness->input, loudness->inputColumn, columns, &PulseColumn::inLoudness, channels,
                       channelCount, n, columnOf (start + n - 1));
}

void PulseHistory::addOutput (const float* const* channels, int channelCount, juce::int64 start, int n)
{
    addPeaks (&PulseColumn::outPeak, channels, channelCount, start, n);
    if (loudness != nullptr && n > 0 && start + n <= totalFrames)
        loudness->add (loudness->output, loudness->outputColumn, columns, &PulseColumn::outLoudness, channels,
                       channelCount, n, columnOf (start + n - 1));
}

void PulseHistory::addShaping (juce::int64 start, int n, float attackMax, float attackMin, float sustainMax,
                               float sustainMin)
{
    forColumns (start, n,
                [&] (PulseColumn& column, int, int)
                { addBlockShaping (column, attackMax, attackMin, sustainMax, sustainMin); });
}

void PulseHistory::addLimiter (juce::int64 start, int n, float limiterMin)
{
    forColumns (start, n,
                [&] (PulseColumn& column, int, int)
                { column.limiterMin = std::min (column.limiterMin, limiterMin); });
}

void PulseHistory::completeTo (juce::int64 frame)
{
    if (loudness != nullptr && frame >= totalFrames)
    {
        loudness->finish (loudness->input, loudness->inputColumn, columns, &PulseColumn::inLoudness);
        loudness->finish (loudness->output, loudness->outputColumn, columns, &PulseColumn::outLoudness);
    }
    if (detail == nullptr)
        return;
    const auto end = frame >= totalFrames ? detail->totalColumns : frame / detail->columnFrames;
    while (detail->completed < end)
        detail->complete (detail->completed);
}

const std::vector<PulseColumn>& PulseHistory::detailColumns() const noexcept
{
    static const std::vector<PulseColumn> none;
    return detail != nullptr ? detail->best : none;
}

juce::int64 PulseHistory::detailStart() const noexcept
{
    return detail != nullptr ? detail->bestStart * detail->columnFrames : 0;
}

juce::int64 PulseHistory::detailFrames() const noexcept
{
    return detail != nullptr
               ? std::min<juce::int64> (maxColumns * detail->columnFrames, totalFrames - detailStart())
               : 0;
}

} // namespace tolvo::render
