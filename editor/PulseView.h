#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace tolvo
{

// One tick of the pulse history: levels in dB (floor -100) and the extremes of
// the attack and sustain gains since the previous tick.
struct PulseFrame
{
    float inDb = -100.0f;
    float outDb = -100.0f;
    float attackGainMax = 0.0f;
    float attackGainMin = 0.0f;
    float sustainGainMax = 0.0f;
    float sustainGainMin = 0.0f;
};

// The scrolling display of the last 300 ticks: the input as a mirrored grey
// envelope, the output as a light line, and what the attack and sustain
// shaping add or remove as bars around the zero line; a header with the
// current gains and the level-match and delta state; a warning badge while
// the safety limiter acts or after safety was switched off.
class PulseView : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int historyLength = 300;
    static constexpr int limiterHoldTicks = 75;
    static constexpr int safetyOffHoldTicks = 150;

    struct Tick
    {
        PulseFrame frame{};
        float limiterGainMin = 0.0f;
        float levelMatchGain = 0.0f;
        bool safetyOn = true;
        bool levelMatchOn = true;
        bool deltaOn = false;
    };

    // It paints every pixel of its bounds, corners included.
    PulseView() { setOpaque (true); }

    // One timer tick; repaints.
    void update (const Tick& tick);

    void paint (juce::Graphics&) override;

    // Levels: -60 dB or less on the zero line, 0 dBFS at the plot's edge.
    static float levelFraction (float db);
    // Gains: +-24 dB at the plot's edges.
    static float gainFraction (float db);

    // The header's status text.
    juce::String statusText() const;
    // The badge's message, or empty when none shows.
    juce::String warningText() const;

    std::array<PulseFrame, historyLength> pulseHistory{};
    int pulseHead = 0;
    int limiterHold = 0;
    int safetyOffHold = 0;
    int tickCount = 0;
    bool lastSafetyOn = true;
    Tick pulseNow{};
};

} // namespace tolvo
