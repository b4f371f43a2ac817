#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvo
{

// The editor's flat, rounded look: plates for buttons and value boxes, arc
// knobs with a round body and a pointer, tooltips on the plate colour. What it
// does not draw itself (menus, alert windows, scroll bars, text editors) keeps
// the V4 drawing, fed the theme colours through the colour table.
class TolvoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TolvoLookAndFeel();

    // Copies the current theme palette into the colour ids the framework's
    // own drawing reads; run again after every theme change.
    void applyColourTable();

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // A text editor inside a label is that label being typed into: the label
    // draws the pill and its outline, so the editor draws none of its own.
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // The window's resize corner: three short strokes in rotulos (texto
    // while it is pointed at or dragged) inside the corner of the background
    // margin.
    void drawCornerResizer (juce::Graphics&, int width, int height, bool mouseOver, bool dragging) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPosition,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // A button is drawn "on" (tinted plate, outline and dot) only when the
    // user toggles it by clicking; buttons switched by code show their state
    // through the text colour alone.
    static bool hasOnLook (const juce::Button&);

    // A knob's value box in the theme of the moment: a placa pill with the
    // value in texto, and while the value is typed the same pill, outlined,
    // with the typed text on it (the editor is clear, so the pill shows).
    static void applyValueBoxColours (juce::Label& box);

    // The scale the framework gives a desktop tooltip window shown now.
    static float desktopTooltipScale();

    // The tooltip text as it is measured and drawn.
    static juce::TextLayout layoutTooltip (const juce::String& text);
};

} // namespace tolvo
