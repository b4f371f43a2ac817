/*
 * Draws the window's buttons, labels, knobs, tooltips and resize corner in the colours of the
 * current theme. applyColourTable() fills JUCE's colour table for components that look colours up
 * there, while the drawing methods also read the palette directly at each paint. The table is a
 * copy, so it must be applied again after a theme change, as must applyValueBoxColours() for the
 * knobs' value boxes. Tooltips are measured and drawn through the same layout helper, so the box
 * fits its text.
 */
#include "editor/TolvoLookAndFeel.h"

#include "editor/Palette.h"
#include "fam/Dial.h"
#include "fam/Fonts.h"

#include <cmath>

namespace tolvo
{
namespace
{
// Shared by the buttons and the tooltip plate, so that their corners match.
constexpr float plateCorner = 5.0f;
// Limits the text alone; getTooltipBounds() adds 20 for padding, so a box is at most about 340
// wide.
constexpr float tooltipMaxWidth = 320.0f;
} // namespace

TolvoLookAndFeel::TolvoLookAndFeel()
{
    applyColourTable();
}

// These are defaults: a colour set directly on a component wins over them. Setting them repaints
// nothing, so a caller changing the theme must also refresh the components, as
// TolvoContent::applyThemeColours() does.
void TolvoLookAndFeel::applyColourTable()
{
    const auto texto = themeColour (Role::texto);
    const auto placa = themeColour (Role::placa);
    const auto panel = themeColour (Role::panel);
    const auto destacado = themeColour (Role::destacado);
    const auto rotulos = themeColour (Role::rotulos);
    const auto borde = bordeColour();

    setColour (juce::Slider::textBoxTextColourId, texto);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::rotarySliderFillColourId, destacado);
    setColour (juce::Label::textColourId, texto);
    setColour (juce::TextButton::buttonOnColourId, destacado);
    setColour (juce::TextButton::textColourOnId, destacado);
    setColour (juce::TextButton::textColourOffId, rotulos);
    setColour (juce::TextEditor::backgroundColourId, placa);
    setColour (juce::TextEditor::textColourId, texto);
    setColour (juce::TextEditor::outlineColourId, borde);
    // The cast picks the overload of withAlpha() that takes 0 to 255, so 128 is about half. The
    // float overload takes 0 to 1, and a plain int would be ambiguous between the two.
    setColour (juce::TextEditor::focusedOutlineColourId, texto.withAlpha (static_cast<juce::uint8> (128)));
    setColour (juce::AlertWindow::backgroundColourId, panel);
    setColour (juce::AlertWindow::textColourId, texto);
    setColour (juce::AlertWindow::outlineColourId, borde);
    setColour (juce::PopupMenu::backgroundColourId, panel);
    setColour (juce::PopupMenu::textColourId, texto);
    setColour (juce::PopupMenu::headerTextColourId, rotulos);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, placa.brighter (0.15f));
    setColour (juce::PopupMenu::highlightedTextColourId, texto);
}

// True for a button that is on and that toggles by clicking. The A and B slot buttons are switched
// by code alone, so they get the on text colour but no tint, outline or dot.
bool TolvoLookAndFeel::hasOnLook (const juce::Button& button)
{
    return button.getToggleState() && button.getClickingTogglesState();
}

juce::Font TolvoLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The size grows with the button up to a limit: a height of 20 gives 10.4, while 24 would give
    // 12.48 and is held at 11.5.
    return fam::makeFont (juce::jmin (static_cast<float> (buttonHeight) * 0.52f, 11.5f));
}

// Ignores the background colour JUCE passes in and starts from the theme's plate colour. The on
// tint goes in first, then the pressed or hover lightening, with pressed taking precedence, and
// the fading for a disabled button last.
void TolvoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool highlighted, bool down)
{
    const auto onColour = button.findColour (juce::TextButton::buttonOnColourId);
    const bool onLook = hasOnLook (button);

    auto base = themeColour (Role::placa);
    if (onLook)
        base = base.interpolatedWith (onColour, 0.2f);
    if (down)
        base = base.brighter (0.12f);
    else if (highlighted)
        base = base.brighter (0.06f);
    // isEnabled is false for a button whose parent is disabled too.
    if (!button.isEnabled())
        base = base.withMultipliedAlpha (0.5f);

    const auto width = static_cast<float> (button.getWidth());
    const auto height = static_cast<float> (button.getHeight());
    g.setColour (base);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, plateCorner);

    if (onLook)
    {
        g.setColour (onColour.withAlpha (static_cast<juce::uint8> (102)));
        // The half-pixel inset centres the 1-pixel line inside the bounds; on the edge itself,
        // half of it would be clipped.
        g.drawRoundedRectangle (0.5f, 0.5f, width - 1.0f, height - 1.0f, plateCorner, 1.0f);
    }
}

// The text colour follows the plain toggle state, while the dot needs hasOnLook(). The font comes
// from getTextButtonFont(), and the same font measures the text, so the dot lands beside it.
void TolvoLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);

    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    g.setColour (colour);

    const auto text = button.getButtonText();
    g.drawText (text, button.getLocalBounds(), juce::Justification::centred, true);

    if (hasOnLook (button))
    {
        const auto textWidth = font.getStringWidthFloat (text);
        const auto width = static_cast<float> (button.getWidth());
        const auto height = static_cast<float> (button.getHeight());
        g.setColour (button.findColour (juce::TextButton::buttonOnColourId));
        // The dot is 5 wide and ends 4.5 pixels before the centred text. In a button 100 wide with
        // text 40 wide, the text starts at 30 and the dot covers 20.5 to 25.5.
        g.fillEllipse (width / 2.0f - textWidth / 2.0f - 9.5f, height / 2.0f - 2.5f, 5.0f, 5.0f);
    }
}

// Serves both the knobs' value boxes and plain labels. The pill is inset by 8 on either side and
// appears if the label has a visible background; otherwise just the text is drawn.
void TolvoLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto width = static_cast<float> (label.getWidth());
    const auto height = static_cast<float> (label.getHeight());
    // A label narrower than 16 would make this negative, so it stops at 0.
    const auto pillWidth = juce::jmax (0.0f, width - 16.0f);

    const auto background = label.findColour (juce::Label::backgroundColourId);
    if (background.getAlpha() != 0)
    {
        g.setColour (background);
        g.fillRoundedRectangle (8.0f, 0.0f, pillWidth, height, 8.0f);
    }

    if (label.isBeingEdited())
    {
        g.setColour (label.findColour (juce::Label::outlineWhenEditingColourId));
        g.drawRoundedRectangle (8.0f, 0.5f, pillWidth, juce::jmax (0.0f, height - 1.0f), 8.0f, 1.0f);
        // While typing, the text editor inside the label shows the text; drawing the label's own
        // as well would put the old value underneath.
        return;
    }

    auto colour = label.findColour (juce::Label::textColourId);
    if (!label.isEnabled())
        colour = colour.withMultipliedAlpha (0.4f);
    g.setColour (colour);
    g.setFont (getLabelFont (label));
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    // One line at a minimum scale of 1, so long text is cut short and not squeezed.
    g.drawFittedText (label.getText(), area, label.getJustificationType(), 1, 1.0f);
}

// Translates the slider's state into a DialLook and leaves the drawing to fam::drawDial(). The arc
// colour is looked up on the slider, so a knob's own accent replaces the table's default.
void TolvoLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float position, float startAngle, float endAngle,
                                         juce::Slider& slider)
{
    fam::DialLook look;
    look.position = position;
    look.startAngle = startAngle;
    look.endAngle = endAngle;
    look.body = themeColour (Role::placa);
    look.pointer = themeColour (Role::texto);
    look.dots = themeColour (Role::rotulos);
    look.arc = slider.findColour (juce::Slider::rotarySliderFillColourId);
    look.enabled = slider.isEnabled();
    look.hover = slider.isMouseOverOrDragging();
    look.scale = static_cast<bool> (slider.getProperties()["scale"]);
    // Bipolar means that zero lies strictly inside the range. From -24 to 24 with no skew, zero
    // sits at 0.5; from 0 to 100 the dial is not bipolar and its zero position is the start.
    // Asking the slider for the proportion keeps this right for a skewed range too.
    look.bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    look.zeroPosition = look.bipolar ? static_cast<float> (slider.valueToProportionOfLength (0.0)) : 0.0f;
    fam::drawDial (g, juce::Rectangle<int> (x, y, width, height).reduced (6).toFloat(), look);
}

// Sets explicit colours on the label, so they do not follow the look-and-feel table. It has to run
// when the box is created and again at each theme change.
void TolvoLookAndFeel::applyValueBoxColours (juce::Label& box)
{
    const auto texto = themeColour (Role::texto);
    box.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    box.setColour (juce::Label::outlineWhenEditingColourId, texto.withAlpha (static_cast<juce::uint8> (128)));
    box.setColour (juce::Label::backgroundColourId, themeColour (Role::placa));
    box.setColour (juce::Label::textColourId, texto);

    // The label hands these to the editor it opens for typing. The
    // framework's own box gives that editor the slider's text-box background
    // made opaque: black, over the whole box.
    box.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::textColourId, texto);
    box.setColour (juce::TextEditor::highlightColourId, texto.withAlpha (static_cast<juce::uint8> (64)));
    box.setColour (juce::TextEditor::highlightedTextColourId, texto);
    box.setColour (juce::CaretComponent::caretColourId, texto);
    // An editor that is already open took its colours when it was opened, so a theme change during
    // typing must be passed on to it. Text already typed keeps its own colour, hence the second
    // call.
    if (auto* editor = box.getCurrentTextEditor())
    {
        box.copyAllExplicitColoursTo (*editor);
        editor->applyColourToAllText (texto);
    }
}

// Builds the framework's own box and restyles it. The slider takes ownership of the returned
// label. The callback captures the label it is stored in, so the pointer lasts as long as the
// callback does.
juce::Label* TolvoLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = LookAndFeel_V4::createSliderTextBox (slider);
    applyValueBoxColours (*box);
    box->setFont (fam::plainFont (11.5f));
    // Typed text sits where the value stood, inside the pill.
    box->onEditorShow = [box]
    {
        if (auto* editor = box->getCurrentTextEditor())
            editor->setJustification (juce::Justification::centred);
    };
    return box;
}

void TolvoLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                              juce::TextEditor& editor)
{
    // An editor inside a label gets its outline from drawLabel(), as a pill; a second, square one
    // would cross it. Other editors keep the framework's outline.
    if (dynamic_cast<juce::Label*> (editor.getParentComponent()) != nullptr)
        return;
    LookAndFeel_V4::drawTextEditorOutline (g, width, height, editor);
}

void TolvoLookAndFeel::drawCornerResizer (juce::Graphics& g, int width, int height, bool mouseOver,
                                          bool dragging)
{
    const auto colour = mouseOver || dragging ? themeColour (Role::texto) : themeColour (Role::rotulos);
    g.setColour (colour.withMultipliedAlpha (mouseOver || dragging ? 0.9f : 0.6f));
    // 3 pixels in from both edges, where the background margin is.
    const auto right = static_cast<float> (width) - 3.0f;
    const auto bottom = static_cast<float> (height) - 3.0f;
    // Three parallel diagonals across the corner. For a 16 x 16 area both edges fall at 13, so the
    // shortest line runs from (9, 13) to (13, 9).
    for (const float length : { 4.0f, 8.0f, 12.0f })
        g.drawLine (right - length, bottom, right, bottom - length, 1.2f);
}

// Used for both measuring and drawing, so the lines break at the same places in each. The colour
// is built into the layout, which is made anew at each call and so follows the theme.
juce::TextLayout TolvoLookAndFeel::layoutTooltip (const juce::String& text)
{
    juce::AttributedString string;
    string.setJustification (juce::Justification::centredLeft);
    string.setWordWrap (juce::AttributedString::byWord);
    string.append (text, fam::plainFont (13.0f), themeColour (Role::texto));

    juce::TextLayout layout;
    layout.createLayout (string, tooltipMaxWidth);
    return layout;
}

// With no component under the mouse the answer is 1, and getTooltipBounds() then leaves the area
// as it is.
float TolvoLookAndFeel::desktopTooltipScale()
{
    // The framework scales a desktop tooltip window like the component under
    // the mouse, the one whose tip it shows.
    const auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    return under != nullptr ? juce::Component::getApproximateScaleFactorForComponent (under) : 1.0f;
}

// Brings the display area into the window's units, measures the text, picks a side of the pointer
// for each axis, and finally pushes the box inside the area.
juce::Rectangle<int> TolvoLookAndFeel::getTooltipBounds (const juce::String& tipText,
                                                         juce::Point<int> screenPosition,
                                                         juce::Rectangle<int> parentArea)
{
    // A desktop tooltip window scaled by s is given the pointer in its own
    // units (the screen position divided by s) but the display's area in
    // screen units, so at any window size but 900 wide the two disagree: the
    // sides would be chosen against the wrong centre and the box kept in the
    // wrong area. The area is brought into the window's units, rounded
    // inwards so that the box, scaled back, stays on the display.
    if (const float scale = desktopTooltipScale(); scale > 0.0f && scale != 1.0f)
    {
        // Near edges round up and far edges round down. At a scale of 1.5, a left edge of 100
        // becomes 67, or 100.5 scaled back, and a right edge of 1920 becomes floor(1919 / 1.5) =
        // 1279, or 1918.5.
        const int left = static_cast<int> (std::ceil (static_cast<float> (parentArea.getX()) / scale));
        const int top = static_cast<int> (std::ceil (static_cast<float> (parentArea.getY()) / scale));
        const int right =
            static_cast<int> (std::floor (static_cast<float> (parentArea.getRight() - 1) / scale));
        const int bottom =
            static_cast<int> (std::floor (static_cast<float> (parentArea.getBottom() - 1) / scale));
        // On a very small area the rounding could put the far edge before the near one; the
        // maximum turns that into an empty size, not a negative one.
        parentArea = juce::Rectangle<int>::leftTopRightBottom (left, top, juce::jmax (left, right),
                                                               juce::jmax (top, bottom));
    }

    const auto layout = layoutTooltip (tipText);
    // Rounded up, so a fraction of a pixel cannot cut the text. The 20 and 14 added below are
    // twice the 10 and 7 at which drawTooltip() places it.
    const auto textWidth = static_cast<int> (std::ceil (layout.getWidth()));
    const auto textHeight = static_cast<int> (std::ceil (layout.getHeight()));
    const int w = textWidth + 20;
    const int h = textHeight + 14;

    // Away from the nearer edges: left of the pointer in the right half,
    // above it in the lower half.
    const int x =
        screenPosition.x > parentArea.getCentreX() ? screenPosition.x - w - 12 : screenPosition.x + 24;
    // The vertical gap is 6 pixels either way: above the pointer, the box starts at textHeight +
    // 20 over it and is textHeight + 14 high. Sideways, the gap is 12 on the left and 24 on the
    // right.
    const int y = screenPosition.y > parentArea.getCentreY() ? screenPosition.y - textHeight - 20
                                                             : screenPosition.y + 6;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

// Paints in layers: the whole window, the rounded plate, its outline, then the text. The first
// layer must cover everything and so comes before the others.
void TolvoLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    // A tooltip window is opaque, so what the rounded plate leaves at the
    // corners would show black; it takes the background of the window the
    // tip floats over.
    g.fillAll (themeColour (Role::fondo));
    g.setColour (themeColour (Role::placa).brighter (0.08f));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, plateCorner);
    g.setColour (bordeColour().brighter (0.2f));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, plateCorner, 1.0f);

    // The text area is the box less the padding that getTooltipBounds() added. The size stops at 0
    // for a box smaller than its padding.
    layoutTooltip (text).draw (g,
                               { 10.0f, 7.0f, juce::jmax (0.0f, w - 20.0f), juce::jmax (0.0f, h - 14.0f) });
}

} // namespace tolvo
