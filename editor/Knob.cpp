#include "editor/Knob.h"

#include "fam/Fonts.h"

#include <cmath>

namespace tolvo
{
namespace
{
// The slider range the framework's attachment gives a knob, except that a
// value that is not a number snaps to what the parameter reports (its default
// for such a value). A host may send a parameter not-a-number, and the
// attachment passes it on as it came; the slider, finding it unequal to
// itself, would post the change again and again for as long as the editor is
// open.
juce::NormalisableRange<double> guardedSliderRange (const juce::RangedAudioParameter& parameter)
{
    auto range = parameter.getNormalisableRange();
    auto from0To1 = [range] (double start, double end, double normalised) mutable
    {
        range.start = static_cast<float> (start);
        range.end = static_cast<float> (end);
        return static_cast<double> (range.convertFrom0to1 (static_cast<float> (normalised)));
    };
    auto to0To1 = [range] (double start, double end, double value) mutable
    {
        range.start = static_cast<float> (start);
        range.end = static_cast<float> (end);
        return static_cast<double> (range.convertTo0to1 (static_cast<float> (value)));
    };
    auto snap = [range, &parameter] (double start, double end, double value) mutable
    {
        if (std::isnan (value))
            return static_cast<double> (plainValue (parameter));
        range.start = static_cast<float> (start);
        range.end = static_cast<float> (end);
        return static_cast<double> (range.snapToLegalValue (static_cast<float> (value)));
    };
    juce::NormalisableRange<double> guarded (range.start, range.end, std::move (from0To1), std::move (to0To1),
                                             std::move (snap));
    guarded.interval = range.interval;
    guarded.skew = range.skew;
    guarded.symmetricSkew = range.symmetricSkew;
    return guarded;
}
} // namespace

void KnobSlider::mouseDown (const juce::MouseEvent& event)
{
    dragPosition = lastPointer = event.position;
    juce::Slider::mouseDown (event);
}

void KnobSlider::mouseDrag (const juce::MouseEvent& event)
{
    // The framework turns the knob by the distance from the press, so only
    // the pointer's movement since the last event is scaled.
    const auto movement = event.position - lastPointer;
    lastPointer = event.position;
    dragPosition += event.mods.isShiftDown() ? movement * fineRatio : movement;
    juce::Slider::mouseDrag (event.withNewPosition (dragPosition));
}

float plainDefault (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (
        range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
}

float plainValue (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getValue())));
}

void setParameterValue (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                        float value)
{
    auto* parameter = state.getParameter (parameterId);
    if (parameter == nullptr)
        return;
    const auto& range = parameter->getNormalisableRange();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    parameter->endChangeGesture();
}

void Knob::setup (juce::Component& parent, const juce::String& title,
                  juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, Role accent,
                  const juce::String& tooltip, juce::UndoManager* undoManager)
{
    label.setText (title, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (fam::makeFont (11.0f));
    parent.addAndMakeVisible (label);

    accentColour = accent;

    slider.setRepaintsOnMouseActivity (true);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 16);
    slider.setTooltip (tooltip);
    parent.addAndMakeVisible (slider);

    if (auto* parameter = state.getParameter (parameterId))
    {
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, undoManager);
        slider.setNormalisableRange (guardedSliderRange (*parameter));
        slider.setDoubleClickReturnValue (true, plainDefault (*parameter), juce::ModifierKeys::altModifier);
    }
}

void Knob::setBounds (juce::Rectangle<int> area)
{
    label.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), labelHeight)));
    area.removeFromTop (juce::jmin (area.getHeight(), labelGap));
    slider.setBounds (area);
}

void Knob::setVisible (bool visible)
{
    label.setVisible (visible);
    slider.setVisible (visible);
}

} // namespace tolvo
