#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace tolvo
{

// The input-peak and output-true-peak panel: per channel a bar with a fast
// decay and a peak-hold marker with a slow one, a held reading per column, and
// an over indicator. A click resets the two readings.
class Meters : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr float fastDecay = 0.82f;
    static constexpr float slowDecay = 0.985f;
    static constexpr int overHoldTicks = 45;
    static constexpr float overThreshold = 1.0001f;

    struct Levels
    {
        std::array<float, 2> inPeak{};
        std::array<float, 2> outPeak{};
        float outTruePeak = 0.0f;
        bool limiterActive = false;
    };

    // It paints every pixel of its bounds, corners included.
    Meters() { setOpaque (true); }

    // One timer tick's taps, all linear; repaints.
    void update (const Levels& levels);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // A level's share of the bar height: -40 dB at the bottom, 0 dB at the top.
    static float heightFraction (float db);

    std::array<float, 2> inFast{};
    std::array<float, 2> outFast{};
    std::array<float, 2> inSlow{};
    std::array<float, 2> outSlow{};
    float inHeld = 0.0f;
    float outTpHeld = 0.0f;
    int overHold = 0;
};

} // namespace tolvo
