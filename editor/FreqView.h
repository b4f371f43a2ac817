#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolvo
{

// The detector band (above: a thin line with small handles) and the
// processing range (below: a coloured band with tall handles) on one
// logarithmic axis from 20 Hz to 20 kHz. Dragging a handle moves that edge,
// keeping the two edges of a band at least a third of an octave apart; a
// double-click returns it to its default.
class FreqView : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr float margin = 14.0f;
    static constexpr float minimumBandRatio = 1.26f;
    static constexpr float pickDistance = 12.0f;
    // Points above this belong to the detector, the others to the range.
    static constexpr float detectorZoneBottom = 46.0f;

    explicit FreqView (juce::AudioProcessorValueTreeState& state);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    float freqToX (float frequency) const;
    double xToFreq (float x) const;

    // The band edge whose handle is within reach of a point, or null.
    juce::RangedAudioParameter* handleAt (juce::Point<float> position) const;

    // "FULL" when both edges are open, otherwise "low – high" in the
    // parameters' own value texts.
    static juce::String bandText (const juce::RangedAudioParameter& low,
                                  const juce::RangedAudioParameter& high);

private:
    bool parametersMissing() const { return procLo == nullptr; }

    juce::RangedAudioParameter* procLo;
    juce::RangedAudioParameter* procHi;
    juce::RangedAudioParameter* detHp;
    juce::RangedAudioParameter* detLp;
    juce::RangedAudioParameter* dragParam = nullptr;
};

} // namespace tolvo
