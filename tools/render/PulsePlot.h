#pragma once

#include "tools/render/RenderReport.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tolvo::render
{

// One column of the picture: the extremes over the stretch of the file it
// covers. Levels are linear peaks, gains in dB.
struct PulseColumn
{
    float inPeak = 0.0f;
    float outPeak = 0.0f;
    float attackMax = 0.0f;
    float attackMin = 0.0f;
    float sustainMax = 0.0f;
    float sustainMin = 0.0f;
    float limiterMin = 0.0f;
};

// The whole file folded into a fixed number of columns as it streams past, so
// the picture costs the same memory for a minute or for an hour. Frame
// positions are input positions; the output is added already aligned.
class PulseHistory
{
public:
    static constexpr int maxColumns = 1000;

    void prepare (juce::int64 totalFrames);

    void addInput (const float* const* channels, int channelCount, juce::int64 start, int n);
    void addOutput (const float* const* channels, int channelCount, juce::int64 start, int n);
    // The gains the processor published over one block.
    void addShaping (juce::int64 start, int n, float attackMax, float attackMin, float sustainMax,
                     float sustainMin);
    void addLimiter (juce::int64 start, int n, float limiterMin);

    int columnCount() const noexcept { return static_cast<int> (columns.size()); }
    const PulseColumn& column (int index) const noexcept { return columns[static_cast<size_t> (index)]; }
    juce::int64 frameCount() const noexcept { return totalFrames; }

private:
    int columnOf (juce::int64 frame) const noexcept;
    void addPeaks (float PulseColumn::*member, const float* const* channels, int channelCount,
                   juce::int64 start, int n);
    template <typename Combine>
    void forColumns (juce::int64 start, int n, Combine&& combine);

    juce::int64 totalFrames = 0;
    std::vector<PulseColumn> columns;
};

// Draws the file in the look of the plug-in's pulse view (input envelope in
// grey, output line, attack bars in coral, sustain bars in teal, around a zero
// line), with a title, the settings, labelled level, gain and time axes, where
// the safety limiter acted, and the report's figures.
juce::Image drawPulsePlot (const PulseHistory& history, const FileReport& report);

// Writes the picture as PNG through a temporary file. False with `error` set
// when it fails.
bool writePng (const juce::Image& image, const juce::File& file, bool overwrite, juce::String& error);

} // namespace tolvo::render
