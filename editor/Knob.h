#pragma once

#include "editor/Palette.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tolvo
{

// A knob's rotary slider with fine adjustment: while Shift is held a drag
// turns it ten times more slowly, from wherever it has got to, and letting go
// of Shift goes on at normal speed from there, so neither change jumps.
// Double-click and Alt-click still return it to its default.
class KnobSlider : public juce::Slider
{
public:
    static constexpr float fineRatio = 0.1f;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    // The pointer as the framework's drag sees it: it moves with the real
    // pointer, a tenth as far while Shift is held.
    juce::Point<float> dragPosition;
    juce::Point<float> lastPointer;
};

// A titled rotary knob bound to one parameter. Changes go through the
// processor's undo manager and reach the host as gestures; a double-click or
// an Alt-click returns the knob to the parameter's default.
struct Knob
{
    static constexpr int labelHeight = 14;
    static constexpr int labelGap = 4;

    juce::Label label;
    KnobSlider slider;
    // Declared after the slider it drives, so it is destroyed first. Empty
    // when the parameter does not exist.
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    Role accentColour = Role::destacado;

    void setup (juce::Component& parent, const juce::String& title, juce::AudioProcessorValueTreeState& state,
                const juce::String& parameterId, Role accent, const juce::String& tooltip,
                juce::UndoManager* undoManager);

    // Title on top, the knob with its value box below.
    void setBounds (juce::Rectangle<int> area);
    void setVisible (bool visible);
};

// A parameter's default as a plain value, on its legal grid.
float plainDefault (const juce::RangedAudioParameter& parameter);

// Sets a parameter to a plain value (snapped to its legal values) as one
// gesture; nothing when the state has no such parameter.
void setParameterValue (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                        float value);

// A parameter's plain value: its normalised value clamped to 0...1, converted
// and snapped to a legal value.
float plainValue (const juce::RangedAudioParameter& parameter);

} // namespace tolvo
