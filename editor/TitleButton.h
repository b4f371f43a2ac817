#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvo
{

// The invisible button over the emblem and the product title: a faint
// lightening under the mouse, a pointing hand, and a click that opens the
// information box.
class TitleButton : public juce::Button
{
public:
    TitleButton() : juce::Button ({}) { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        if (!highlighted && !down)
            return;
        g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (down ? 20 : 10)));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    }
};

} // namespace tolvo
