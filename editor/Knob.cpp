#include "editor/Knob.h"

#include "editor/Fonts.h"

namespace tolvo
{

float plainDefault (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
}

float plainValue (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getValue())));
}

void setParameterValue (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, float value)
{
    auto* parameter = state.getParameter (parameterId);
    if (parameter == nullptr)
        return;
    const auto& range = parameter->getNormalisableRange();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    parameter->endChangeGesture();
}

void Knob::setup (juce::Component& parent, const juce::String& title, juce::AudioProcessorValueTreeState& state,
                  const juce::String& parameterId, Role accent, const juce::String& tooltip,
                  juce::UndoManager* undoManager)
{
    label.setText (title, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (makeFont (11.0f));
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
