/*
 * Draws buttons, knobs, tooltips, the value box and the resize corner into software images and
 * compares single pixels with colours worked out from the active theme. The fixture supplies the
 * editor and its content; small helpers paint a component over a background, draw a knob on its
 * own and pick a pixel on a circle. Expected colours are read from the palette after a theme is
 * selected, since the selection changes what the role lookup returns. Where a part is translucent,
 * the test repeats the blending step by step, so the order of the layers matters.
 */
#include "EditorTestSupport.h"

#include "editor/HelpTexts.h"

#include <cmath>

using namespace tolvo;
using namespace tolvo::editortest;
using Role = fam::ThemeRole;

namespace
{
// Paints a component alone over an opaque background, as it would look inside
// the editor.
juce::Image paintOver (juce::Component& component, juce::Colour background)
{
    // A software image keeps the drawing off any native or GPU renderer, so the pixels can be read
    // back directly. The opaque fill comes first, so translucent parts blend with a known colour,
    // and the last argument of paintEntireComponent makes it ignore the component's own alpha.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}

// The pixel at angle a (radians clockwise from 12 o'clock) and distance d from
// a centre.
juce::Colour pixelOnAngle (const juce::Image& image, float cx, float cy, float d, float a)
{
    // The cosine is subtracted because y grows downwards. The half pixel is taken off because
    // pixel i covers i to i + 1 and has its centre at i + 0.5. With centre 56, distance 50 and
    // angle 2 pi the point is (55.5, 5.5) before rounding, at the top of the ring. Angles above 2
    // pi need no wrapping.
    return image.getPixelAt (juce::roundToInt (cx + d * std::sin (a) - 0.5f),
                             juce::roundToInt (cy - d * std::cos (a) - 0.5f));
}

class LookAndFeel : public EditorFixture
{
protected:
    // A knob drawn by the look-and-feel alone into a 112 x 112 area: after
    // the 6-pixel inset the knob has radius 50 around (56, 56) and its arc
    // is 4.5 thick.
    juce::Image drawKnob (juce::Slider& slider, juce::Colour background = {})
    {
        juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        // The default background is transparent and leaves the cleared image as it is, so a test
        // can read from a pixel's alpha whether something was drawn there and how strongly.
        if (!background.isTransparent())
            g.fillAll (background);
        const auto params = slider.getRotaryParameters();
        // Calls the drawing method directly, so the slider's text box and other children stay out
        // of the image. The value is passed as a proportion of the slider's travel, which takes
        // any skew of its range into account.
        content().getTolvoLookAndFeel().drawRotarySlider (
            g, 0, 0, size, size, static_cast<float> (slider.valueToProportionOfLength (slider.getValue())),
            params.startAngleRadians, params.endAngleRadians, slider);
        return image;
    }

    static constexpr int size = 112;
    static constexpr float centre = 56.0f;
    static constexpr float radius = 50.0f;
    // The arc runs from 216 to 504 degrees, a sweep of 288 with its middle at 360, which is 12
    // o'clock. The drawing takes its angles from the slider while the tests take them from here,
    // so the two must agree or the sampled pixels miss their target.
    static constexpr float start = 1.2f * juce::MathConstants<float>::pi;
    static constexpr float end = 2.8f * juce::MathConstants<float>::pi;
};
} // namespace

TEST_F (LookAndFeel, ColourTableFollowsThePalette)
{
    fam::selectFamilyTheme (5);
    auto& lf = content().getTolvoLookAndFeel();
    // The table is filled again after the theme is selected, so that findColour answers with the
    // new palette; the role colours compared below are read after the selection too.
    lf.applyColourTable();
    const auto placa = role (Role::placa);
    EXPECT_EQ (lf.findColour (juce::TextButton::textColourOffId), role (Role::rotulos));
    EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId), role (Role::panel));
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), placa.brighter (0.15f));
    EXPECT_EQ (lf.findColour (juce::TextEditor::focusedOutlineColourId),
               role (Role::texto).withAlpha ((juce::uint8) 128));
    EXPECT_EQ (lf.findColour (juce::AlertWindow::outlineColourId), fam::themePalette().borde());
    EXPECT_EQ (lf.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
}

TEST_F (LookAndFeel, ToggledButtonsShowTheTintedPlateOutlineAndDotInTheirOnColour)
{
    const auto placa = role (Role::placa);
    const auto fondo = role (Role::fondo);
    const struct
    {
        juce::TextButton& button;
        juce::Colour on;
    } cases[] = {
        { content().buttons().levelMatch, role (Role::destacado) },
        { content().buttons().delta, fam::themePalette().aviso() },
        { content().buttons().bypass, fam::themePalette().aviso() },
    };
    for (const auto& c : cases)
    {
        const auto name = c.button.getButtonText().toStdString();
        // Only the look is wanted, so the toggle sends no notification and no listener reacts to
        // it.
        c.button.setToggleState (true, juce::dontSendNotification);
        const auto image = paintOver (c.button, fondo);
        const int w = c.button.getWidth();
        const int h = c.button.getHeight();
        // The plate of a switched-on button is placa moved 20 % of the way to the button's on
        // colour. It is sampled at (3, h - 4), low on the left, inside the outline and clear of
        // both text and dot.
        const auto plate = placa.interpolatedWith (c.on, 0.2f);

        EXPECT_TRUE (near (image.getPixelAt (3, h - 4), plate))
            << name << ": plate " << describe (image.getPixelAt (3, h - 4)) << ", expected "
            << describe (plate);
        // Alpha 102 of 255 is 40 %. The outline lies over the tinted plate, not over plain placa,
        // so the plate has to be worked out first.
        const auto outline = over (c.on.withAlpha ((juce::uint8) 102), plate);
        EXPECT_TRUE (near (image.getPixelAt (0, h / 2), outline, 4))
            << name << ": outline " << describe (image.getPixelAt (0, h / 2)) << ", expected "
            << describe (outline);

        const auto textWidth = content()
                                   .getTolvoLookAndFeel()
                                   .getTextButtonFont (c.button, h)
                                   .getStringWidthFloat (c.button.getButtonText());
        // The text is centred and the dot's centre is 7 pixels left of where it begins. For a
        // button 94 wide with text 40 wide that is 47 - 20 - 7 = 20. The width must be measured
        // with the button's own font, or the sample misses the dot.
        const auto dotCentre = juce::Point<float> (w / 2.0f - textWidth / 2.0f - 7.0f, h / 2.0f);
        EXPECT_TRUE (near (image.getPixelAt ((int) dotCentre.x, (int) dotCentre.y), c.on, 6))
            << name << ": dot " << describe (image.getPixelAt ((int) dotCentre.x, (int) dotCentre.y));
        // Nothing of the dot 5 pixels further left.
        EXPECT_TRUE (near (image.getPixelAt ((int) dotCentre.x - 5, (int) dotCentre.y), plate)) << name;

        // The same two points must fall back to plain placa, which shows that tint and outline
        // come from the toggle state.
        c.button.setToggleState (false, juce::dontSendNotification);
        const auto offImage = paintOver (c.button, fondo);
        EXPECT_TRUE (near (offImage.getPixelAt (3, h - 4), placa)) << name << " off";
        EXPECT_TRUE (near (offImage.getPixelAt (0, h / 2), placa)) << name << " off has no outline";
    }
}

TEST_F (LookAndFeel, CodeSwitchedButtonShowsItsStateInTheTextOnly)
{
    auto& a = content().buttons().slotA;
    a.setToggleState (true, juce::dontSendNotification);
    const auto image = paintOver (a, role (Role::fondo));
    const auto placa = role (Role::placa);
    EXPECT_TRUE (near (image.getPixelAt (3, a.getHeight() - 4), placa)) << "no tint";
    EXPECT_TRUE (near (image.getPixelAt (0, a.getHeight() / 2), placa)) << "no outline";
    EXPECT_GT (countPixels (image, a.getLocalBounds(), role (Role::destacado), 8), 3)
        << "the letter in destacado";
    // Were there a dot, it would fall into this strip: the button is 34 wide, so with a letter 8
    // wide the dot's centre would be at 17 - 4 - 7 = 6.
    EXPECT_EQ (countPixels (image, { 0, 0, 10, a.getHeight() }, role (Role::destacado), 60), 0) << "no dot";
}

TEST_F (LookAndFeel, DisabledButtonDrawsPlateAndTextAtHalfAlpha)
{
    auto& undo = content().buttons().undo;
    undo.setEnabled (false);
    const auto fondo = role (Role::fondo);
    const auto image = paintOver (undo, fondo);
    const auto plate = over (role (Role::placa).withMultipliedAlpha (0.5f), fondo);
    EXPECT_TRUE (near (image.getPixelAt (3, undo.getHeight() - 4), plate))
        << describe (image.getPixelAt (3, undo.getHeight() - 4)) << ", expected " << describe (plate);

    // Two layers are blended in turn: the half-transparent plate over the background, then the
    // half-transparent text over that result. Blending the text straight over fondo would give
    // another colour.
    const auto halfText = over (role (Role::rotulos).withMultipliedAlpha (0.5f), plate);
    EXPECT_GT (countPixels (image, undo.getLocalBounds(), halfText, 4), 3) << "text at half alpha";
    EXPECT_EQ (countPixels (image, undo.getLocalBounds(), role (Role::rotulos), 4), 0)
        << "no text at full alpha";

    // A disabled parent disables the look of its children too.
    undo.setEnabled (true);
    // The button itself is enabled again by now, so the dimmed look can only come from its parent:
    // isEnabled() is false as soon as any parent is disabled.
    content().setEnabled (false);
    const auto viaParent = paintOver (undo, fondo);
    EXPECT_TRUE (near (viaParent.getPixelAt (3, undo.getHeight() - 4), plate));
    content().setEnabled (true);
}

TEST_F (LookAndFeel, BipolarKnobDrawsItsArcFromZeroAndMarksZero)
{
    auto& output = content().knob (TolvoContent::outputKnob).slider;
    const auto track = role (Role::placa).brighter (0.08f);
    const auto arc = role (Role::destacado);
    // 12 o'clock is written as 2 pi, not 0, because the knob's angles run from 1.2 pi to 2.8 pi.
    // The step of 0.1 pi is 18 degrees, far enough from the middle to miss the zero mark.
    const float twelve = 2.0f * juce::MathConstants<float>::pi;
    const float step = 0.1f * juce::MathConstants<float>::pi;

    setPlain (ids::output, 0.0f);
    auto image = drawKnob (output);
    EXPECT_TRUE (near (pixelOnAngle (image, centre, centre, radius, twelve), role (Role::rotulos), 12))
        << "zero mark at 12 o'clock: " << describe (pixelOnAngle (image, centre, centre, radius, twelve));
    for (const float a : { twelve - step, twelve + step })
        EXPECT_TRUE (near (pixelOnAngle (image, centre, centre, radius, a), track)) << "no arc at 0 dB";

    // A positive value must fill only the side clockwise from zero. An arc that began at the start
    // angle would also cover the point 18 degrees before 12 o'clock, which has to stay
    // track-coloured.
    setPlain (ids::output, 6.0f);
    image = drawKnob (output);
    EXPECT_TRUE (near (pixelOnAngle (image, centre, centre, radius, twelve + step), arc))
        << "arc clockwise from 12 o'clock: "
        << describe (pixelOnAngle (image, centre, centre, radius, twelve + step));
    EXPECT_TRUE (near (pixelOnAngle (image, centre, centre, radius, twelve - step), track))
        << "nothing before zero";

    // The scale: eleven dots just outside the track.
    const auto dot = pixelOnAngle (image, centre, centre, radius + 4.5f, start);
    // The sample is 54.5 from the centre. The track is 4.5 thick around radius 50 and ends at
    // 52.25, so on the transparent image any strong alpha here belongs to a dot.
    EXPECT_GT (dot.getAlpha(), 60) << "first scale dot";
}

TEST_F (LookAndFeel, UnipolarKnobWithoutScaleStartsItsArcAtTheStartAngle)
{
    auto& sensitivity = content().knob (TolvoContent::sensitivityKnob).slider;
    setPlain (ids::sens, 50.0f);
    const auto image = drawKnob (sensitivity);
    const float step = 0.1f * juce::MathConstants<float>::pi;
    EXPECT_TRUE (near (pixelOnAngle (image, centre, centre, radius, start + step), role (Role::acento)))
        << describe (pixelOnAngle (image, centre, centre, radius, start + step));
    EXPECT_TRUE (
        near (pixelOnAngle (image, centre, centre, radius, end - step), role (Role::placa).brighter (0.08f)));
    // The same point carries the first dot on the output knob. Here it must be fully transparent,
    // which can be tested because no background was filled in.
    EXPECT_EQ (pixelOnAngle (image, centre, centre, radius + 4.5f, start).getAlpha(), 0) << "no scale dots";
    const float middle = 2.0f * juce::MathConstants<float>::pi;
    EXPECT_FALSE (near (pixelOnAngle (image, centre, centre, radius, middle), role (Role::rotulos), 12))
        << "no zero mark";
}

TEST_F (LookAndFeel, DisabledKnobDrawsEverythingAtThirtyPercent)
{
    auto& sustain = content().knob (TolvoContent::sustainKnob).slider;
    setPlain (ids::sustain, 50.0f);
    sustain.setEnabled (false);
    const auto image = drawKnob (sustain);
    // The body, away from the pointer and the rings.
    const auto body = image.getPixelAt (56, 80);
    // 30 % of 255 is 76.5, so about 77. The image has no background, so a pixel's alpha is the
    // strength with which the knob was drawn.
    EXPECT_NEAR (body.getAlpha(), 77, 2) << describe (body);
    const auto trackPixel = pixelOnAngle (image, centre, centre, radius, end - 0.1f);
    EXPECT_NEAR (trackPixel.getAlpha(), 77, 3) << describe (trackPixel);
    // The arc at 30 % over the track at 30 %.
    const auto arcPixel = pixelOnAngle (image, centre, centre, radius, 2.1f * juce::MathConstants<float>::pi);
    // Two layers at 30 % let 0.7 * 0.7 = 0.49 through and so cover 0.51, and 0.51 * 255 is about
    // 130. A value near 77 here would mean that the track is missing under the arc.
    EXPECT_NEAR (arcPixel.getAlpha(), 130, 3) << describe (arcPixel);
    sustain.setEnabled (true);
    EXPECT_EQ (drawKnob (sustain).getPixelAt (56, 80).getAlpha(), 255);
}

TEST_F (LookAndFeel, TooltipOpensAwayFromTheNearerEdgesAndStaysInside)
{
    auto& lf = content().getTolvoLookAndFeel();
    const auto tip = tooltipHalf (helpText (help::attack), true);
    const auto layout = TolvoLookAndFeel::layoutTooltip (tip);
    // The text size is rounded up to whole pixels. The box adds 20 to the width and 14 to the
    // height, so the text has 10 pixels free on each side and 7 above and below.
    const int tw = (int) std::ceil (layout.getWidth());
    const int th = (int) std::ceil (layout.getHeight());
    EXPECT_LE (layout.getWidth(), 320.0f) << "wrapped at 320";
    EXPECT_GT (th, 20) << "a long tip wraps onto several lines";

    const juce::Rectangle<int> parent (0, 0, 1200, 800);
    struct Case
    {
        juce::Point<int> pointer;
        juce::Rectangle<int> expected;
    };
    // The side depends on which half of the parent the pointer is in. In the left half the box
    // starts 24 right of it, in the right half it ends 12 left of it; vertically the distance is 6
    // either way. The last case is just past the middle, 600: with tw = 300 the box starts at 601
    // - 332 = 269, is 320 wide and ends at 589, which is 601 - 12.
    const Case cases[] = {
        { { 100, 100 }, { 124, 106, tw + 20, th + 14 } },                       // right of and below
        { { 1000, 700 }, { 1000 - tw - 32, 700 - th - 20, tw + 20, th + 14 } }, // left of and above
        { { 1190, 795 }, { 1190 - tw - 32, 795 - th - 20, tw + 20, th + 14 } }, // right bottom corner
        { { 601, 10 }, { 601 - tw - 32, 16, tw + 20, th + 14 } },
    };
    for (const auto& c : cases)
    {
        const auto bounds = lf.getTooltipBounds (tip, c.pointer, parent);
        EXPECT_EQ (bounds, c.expected.constrainedWithin (parent)) << c.pointer.toString();
        EXPECT_TRUE (parent.contains (bounds)) << c.pointer.toString();
    }
    // Near the right edge the box never leaves the parent area.
    const auto squeezed = lf.getTooltipBounds (tip, { 5, 795 }, { 0, 0, 200, 800 });
    // The text may be up to 320 wide, so the box can be wider than this 200-pixel parent. Moving
    // it is not enough then; it has to shrink as well.
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 200, 800).contains (squeezed)) << squeezed.toString();
}

TEST_F (LookAndFeel, TooltipBoxIsAPlateWithABorder)
{
    auto& lf = content().getTolvoLookAndFeel();
    juce::Image image (juce::Image::ARGB, 200, 60, true, juce::SoftwareImageType());
    {
        // The inner scope destroys the Graphics before the pixels are read, so the drawing is
        // finished by then.
        juce::Graphics g (image);
        lf.drawTooltip (g, "Undo (Ctrl+Z).", 200, 60);
    }
    // A single line of text ends well above y = 55, so this pixel shows the bare plate. The border
    // is sampled at the middle of the top edge, away from the rounded corners.
    EXPECT_TRUE (near (image.getPixelAt (100, 55), role (Role::placa).brighter (0.08f)));
    EXPECT_TRUE (
        near (image.getPixelAt (100, 0),
              over (fam::themePalette().borde().brighter (0.2f), role (Role::placa).brighter (0.08f)), 6));
    EXPECT_GT (countPixels (image, { 10, 7, 120, 20 }, role (Role::texto), 40), 5)
        << "the text, left aligned";
    // The tip's window is opaque: outside the rounded plate, the background
    // shows, not black.
    for (const auto corner : { juce::Point<int> (0, 0), juce::Point<int> (199, 59) })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y), role (Role::fondo)) << corner.toString();
}

// While a value is typed the box stays the value pill: placa, rounded, with
// the typed text in texto, the content's background around it, in a light and
// a dark theme.
TEST_F (LookAndFeel, KnobValueBeingTypedShowsThePillNotABlackSquare)
{
    constexpr int claro = 5, velmora = 1;
    for (const int family : { claro, velmora })
    {
        SCOPED_TRACE (fam::familyThemes[static_cast<size_t> (family)].key);
        fam::selectFamilyTheme (family);
        // The components take their colours from the palette here, so this must follow the
        // selection of the theme and come before the painting.
        content().applyThemeColours();
        auto& slider = content().knob (TolvoContent::attackKnob).slider;
        // Opens the editor in the slider's value label, as if the user had started typing. Slider
        // has no accessor for that label, so it is looked up among the children.
        slider.showTextBox();
        juce::Label* box = nullptr;
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;
        // These two checks stop the test, because the code below dereferences the box and means
        // nothing unless it is being edited.
        ASSERT_NE (box, nullptr);
        ASSERT_TRUE (box->isBeingEdited());

        const auto image = paintComponent (content());
        // The image shows the whole content, so the box is converted from its own coordinates to
        // the content's before pixels are read.
        const auto area = content().getLocalArea (box, box->getLocalBounds());
        const auto at = [&] (int x, int y) { return image.getPixelAt (area.getX() + x, area.getY() + y); };
        // Outside the pill, at the box's ends: the background shows.
        for (const auto corner :
             { juce::Point<int> (1, 1), juce::Point<int> (area.getWidth() - 2, area.getHeight() - 2) })
            EXPECT_TRUE (near (at (corner.x, corner.y), role (Role::fondo)))
                << "at " << corner.toString() << " of the box: " << describe (at (corner.x, corner.y));
        // Inside it, left of the centred text: placa.
        EXPECT_TRUE (near (at (14, area.getHeight() / 2), role (Role::placa)))
            << describe (at (14, area.getHeight() / 2));
        // The typed text, in texto.
        EXPECT_GT (countPixels (image, area.reduced (10, 2), role (Role::texto), 40), 5)
            << "no text in texto";
        EXPECT_EQ (countPixels (image, area, juce::Colours::black, 12), 0) << "black in the box";

        // Closes the editor without discarding its text, so the next theme starts with a box that
        // is not being edited.
        slider.hideTextBox (false);
    }
}

// The window's resize corner is drawn in the theme, on the background margin,
// clear of the meter panel, at every size.
TEST_F (LookAndFeel, ResizeCornerIsDrawnInTheThemeOnTheMarginAtEverySize)
{
    // Whether a pixel is rotulos laid over fondo at some strength, and how
    // strong.
    const auto strength = [] (juce::Colour pixel, juce::Colour fondo, juce::Colour rotulos) -> float
    {
        // Projects the pixel onto the line from fondo to rotulos: t is p * d divided by d * d,
        // limited to 0 to 1. With fondo 0, rotulos 0.8 and pixel 0.4 in all channels, t is 0.5. If
        // a channel is then more than 4 / 255 off the line, as for a pixel of (0.4, 0.4, 0.6), the
        // colour is no such blend and the result is -1. The two roles must differ, or the division
        // is by zero.
        const float d[] = { rotulos.getFloatRed() - fondo.getFloatRed(),
                            rotulos.getFloatGreen() - fondo.getFloatGreen(),
                            rotulos.getFloatBlue() - fondo.getFloatBlue() };
        const float p[] = { pixel.getFloatRed() - fondo.getFloatRed(),
                            pixel.getFloatGreen() - fondo.getFloatGreen(),
                            pixel.getFloatBlue() - fondo.getFloatBlue() };
        const float t = juce::jlimit (0.0f, 1.0f,
                                      (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) /
                                          (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        for (int i = 0; i < 3; ++i)
            if (std::abs (p[i] - t * d[i]) > 4.0f / 255.0f)
                return -1.0f;
        return t;
    };
    constexpr int claro = 5, velmora = 1;
    for (const int family : { claro, velmora })
        for (const int width : { 675, 900, 1800 })
        {
            SCOPED_TRACE (juce::String (fam::familyThemes[static_cast<size_t> (family)].key) + " at " +
                          juce::String (width));
            fam::selectFamilyTheme (family);
            content().applyThemeColours();
            editor->setSize (width, width * 2 / 3);
            const auto image = paintComponent (*editor);
            const auto corner = juce::Rectangle<int> (width - 18, width * 2 / 3 - 18, 18, 18);
            // The corner keeps its 18 pixels while the content scales. At 900 wide it starts at
            // (882, 582); the meters reach x = 888 but end at y = 554, so only the bottom margin
            // keeps the two apart.
            EXPECT_FALSE (
                editor->getLocalArea (&content(), content().meters().getBounds()).intersects (corner));

            int strokes = 0;
            for (int y = corner.getY(); y < corner.getBottom(); ++y)
                for (int x = corner.getX(); x < corner.getRight(); ++x)
                {
                    const auto pixel = image.getPixelAt (x, y);
                    const float t = strength (pixel, role (Role::fondo), role (Role::rotulos));
                    // Bare background has strength 0 and passes, but a negative result means a
                    // foreign colour, such as a default grip or part of another element, and ends
                    // the test at that pixel.
                    ASSERT_GE (t, 0.0f) << "at " << x << ", " << y << ": " << describe (pixel)
                                        << " is not rotulos over fondo";
                    strokes += t > 0.3f ? 1 : 0;
                }
            // A corner left empty would pass the blend check with strength 0 throughout, so some
            // of its 324 pixels must also be clearly drawn, above 0.3.
            EXPECT_GT (strokes, 12) << "the corner is hardly drawn";
        }
}
