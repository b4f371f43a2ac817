#pragma once

#include "fam/ReaperVista.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

namespace tolvo
{

class TolvoAudioProcessor;

// Where the parts of the embedded view go for one logical area. Every
// rectangle is in the area's logical units; an empty one is not drawn.
struct EmbedLayout
{
    enum Mode : int
    {
        row,  // a thin strip: dial, then name over value, side by side
        wide, // dials in columns, name above and value below, curve on the right
        tall  // two dials side by side, MIX below them, curve at the bottom
    };

    struct Card
    {
        juce::Rectangle<float> dial, label, value;
    };

    int mode = row;
    std::array<Card, 3> cards{}; // ATTACK, SUSTAIN, MIX
    int count = 2;
    juce::Rectangle<float> curve;
    bool compact = false;  // short names, values without their unit
    bool bigDial = false;  // large enough for scale dots
    bool columns = false;  // name, dial and value stacked in a column
    float scale = 1.0f;    // how much the base design was enlarged
    bool dialLess = false; // too narrow for dials: names and values only
};

// The amplitude picture the view draws, as shares of the curve's inner height
// at 65 evenly spaced moments, both scaled by the same factor so that the
// taller of the two tops out just below the box.
struct PulseCurve
{
    static constexpr int points = 65;

    std::array<float, points> reference{}; // a plain hit: a quick rise and an exponential decay
    std::array<float, points> processed{}; // the same hit as ATTACK, SUSTAIN and MIX shape it
    float peak = 1.0f;                     // the processed hit's highest sample, never below 1
};

// Tolvo's compact view inside REAPER's track and mixer panels: ATTACK, SUSTAIN
// and MIX as dials with their names and values, and a small picture of the
// hit those settings make. Runs on REAPER's interface thread.
class ReaperEmbed : public fam::ReaperVista
{
public:
    explicit ReaperEmbed (TolvoAudioProcessor& processor);

    void draw (juce::Graphics&, juce::Rectangle<float> area) override;
    std::vector<HotZone> hotZones (juce::Rectangle<float> area) override;
    juce::String signature() override;
    void embeddingChanged (int) override {}
    int minimumWidth() const override { return 40; }

    static EmbedLayout layoutFor (juce::Rectangle<float> area);

    // A hit's level over t = 0 ... 1: a linear rise over the first 7 %, then
    // an exponential decay.
    static float env (float t);
    // The hit with the attack and sustain gains the settings give it, all in
    // percent as the parameters show them.
    static float pulse (float t, float attackPercent, float sustainPercent, float mixPercent);
    static PulseCurve pulseCurve (float attackPercent, float sustainPercent, float mixPercent);

private:
    void drawCard (juce::Graphics&, const EmbedLayout&, int index);
    void drawCurve (juce::Graphics&, juce::Rectangle<float> area, float scale);

    std::array<juce::RangedAudioParameter*, 3> parameters{}; // in card order

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReaperEmbed)
};

} // namespace tolvo
