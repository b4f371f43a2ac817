/*
 * Lays out and paints a small panel view of three parameters, with a picture of the hit they
 * shape. layoutFor turns an area into rectangles without touching any object state, and both draw
 * and hotZones call it, so the places that react to the mouse match what is painted. It picks one
 * of three arrangements by the area's proportions, arranges at a base size and then enlarges the
 * result. The parameter pointers, the card looks and the layout's cards share one index order,
 * which has to stay the same in all three. signature condenses values, theme and language into a
 * text that changes when one of them visibly does.
 */
#include "processor/ReaperEmbed.h"

#include "fam/Dial.h"
#include "fam/Fonts.h"
#include "fam/Theme.h"
#include "fam/UserSettings.h"
#include "processor/Parameters.h"
#include "processor/TolvoAudioProcessor.h"

#include <cmath>
#include <cstdio>

namespace tolvo
{
namespace
{
using Rect = juce::Rectangle<float>;
using Role = fam::ThemeRole;

// The fixed appearance of one card. The entries of cardLooks are found by card index, so their
// order must follow the parameters array filled in the constructor.
struct CardLook
{
    const char* name;
    const char* compactName;
    Role colour;
    bool bipolar; // the arc starts at zero
};

// The names are control captions, English in both interface languages.
constexpr std::array<CardLook, 3> cardLooks{ {
    { "ATTACK", "ATK", Role::acento, true },
    { "SUSTAIN", "SUS", Role::secundario, true },
    { "MIX", "MIX", Role::destacado, false },
} };

constexpr float dialStart = 1.2f * juce::MathConstants<float>::pi;
constexpr float dialEnd = 2.8f * juce::MathConstants<float>::pi;

// The hit rises over this share of the picture before it decays.
constexpr float riseShare = 0.07f;
// The taller curve tops out at this share of the box, leaving its stroke room.
constexpr float curveHeadroom = 0.952381f;

// Far larger than any panel REAPER offers. Bigger coordinates would overflow
// the renderer's fixed-point edge tables, so an absurd area is cut to this.
constexpr float largestCoordinate = 100000.0f;

// NaN and both infinities become 0 rather than the nearest limit, because clamping NaN would not
// give a usable number.
float sane (float value, float lowest)
{
    return std::isfinite (value) ? juce::jlimit (lowest, largestCoordinate, value) : 0.0f;
}

// Positions may be negative but sizes may not. Sanitising twice gives the same result, so draw and
// layoutFor can each do it.
Rect sanitised (Rect area)
{
    return { sane (area.getX(), -largestCoordinate), sane (area.getY(), -largestCoordinate),
             sane (area.getWidth(), 0.0f), sane (area.getHeight(), 0.0f) };
}

// Sizes that come out negative in a tight area become 0, which makes the rectangle empty; drawing
// and hit zones test for that instead of checking sizes again.
Rect box (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}

// The origin itself stays put while distances from it and sizes grow alike: with origin 3 and s =
// 2, an x of 13 moves to 23. A rectangle of zero size stays empty.
Rect scaledAbout (Rect r, juce::Point<float> origin, float s)
{
    return { origin.x + (r.getX() - origin.x) * s, origin.y + (r.getY() - origin.y) * s, r.getWidth() * s,
             r.getHeight() * s };
}

// The wide arrangement turns compact when a column cannot hold the widest
// value or the longest name at their full sizes.
float widestColumnText()
{
    // Measured on the first call and kept, since the layout is worked out anew for each draw and
    // each hot zone query.
    static const float width = juce::jmax (fam::plainFont (11.0f).getStringWidthFloat ("+100 %"),
                                           fam::makeFont (9.5f).getStringWidthFloat ("SUSTAIN"));
    return width;
}

// Dials with name and value beside them, in one row. The wide mode falls
// back to this when it is too low for columns, inset a little further.
void arrangeRow (EmbedLayout& layout, Rect area, bool insideWide)
{
    // Tries full-size dials first, then two cards with smaller dials, then two cards of text only.
    // The first arrangement that fits decides the card count, the text width and whether there is
    // a curve.
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    const auto x0 = x + 3.0f;
    const auto top = insideWide ? y + 3.0f : y;
    const auto rowHeight = insideWide ? juce::jmax (0.0f, h - 6.0f) : h;
    const auto available = juce::jmax (0.0f, w - 6.0f);
    const auto middle = top + rowHeight / 2.0f;
    // Inside the wide mode the dial fills the inset row. In the thin strip it keeps 2 units free
    // above and below, but is not made smaller than 12, even if the strip is lower than that.
    const auto fullDial = insideWide ? rowHeight : juce::jmax (h - 4.0f, 12.0f);

    struct Option
    {
        int count;
        bool curve;
        float textWidth;
    };
    // From the most the row can show down to the least, with full-size dials.
    constexpr Option options[] = { { 3, true, 48.0f },  { 3, true, 28.0f },  { 3, false, 48.0f },
                                   { 3, false, 28.0f }, { 2, false, 48.0f }, { 2, false, 28.0f } };

    // A count of 0 after the loop means that no option fitted, and leads to the fallbacks below.
    int count = 0;
    bool curve = false;
    float textWidth = 0.0f;
    float dial = fullDial;
    for (const auto& option : options)
    {
        const auto n = static_cast<float> (option.count);
        // Each card needs its dial, a gap of 2 and its text, with 6 between cards and 50 more for
        // a curve. With a dial of 20 the first option needs 70 * 3 + 12 + 50 = 272 and the second
        // 212, so an available width of 220 gives three cards with narrow text and a curve.
        if ((fullDial + 2.0f + option.textWidth) * n + (n - 1.0f) * 6.0f + (option.curve ? 50.0f : 0.0f) <=
            available)
        {
            count = option.count;
            curve = option.curve;
            textWidth = option.textWidth;
            break;
        }
    }

    // The width of one card when two share the row with a gap of 6. It is negative when less than
    // 6 is available, hence the clamp where the text-only cards use it.
    const auto half = (available - 6.0f) / 2.0f;
    if (count == 0)
    {
        // Two cards with smaller dials, unless the dials would shrink too far
        // to read.
        const auto narrowText = juce::jmax (half - 2.0f - fullDial, 28.0f);
        // With a dial of 20 and 100 available, half is 47, the text takes 28 and the dial gets 17,
        // which passes the limit of 14. With 90 available the dial would get only 12, so the dials
        // are given up.
        const auto reducedDial = juce::jmin (half - 2.0f - narrowText, fullDial);
        if (reducedDial >= 0.7f * fullDial)
        {
            count = 2;
            textWidth = narrowText;
            dial = reducedDial;
        }
    }

    if (count == 0)
    {
        // The dial rectangles are left empty here, which makes drawCard skip them and hotZones use
        // the text areas instead.
        layout.dialLess = true;
        layout.compact = true;
        layout.count = 2;
        const auto cardWidth = juce::jmax (0.0f, half);
        for (int i = 0; i < 2; ++i)
        {
            auto& card = layout.cards[static_cast<size_t> (i)];
            const auto cardX = x0 + static_cast<float> (i) * (cardWidth + 6.0f);
            // From a height of 22 on, name and value get half each. Below that there is room for
            // one line only, so the label stays empty and the value takes the full height.
            if (rowHeight >= 22.0f)
            {
                auto valueHeight = rowHeight - rowHeight / 2.0f;
                if (valueHeight >= 22.0f)
                    valueHeight -= 1.0f;
                card.label = box (cardX, top + 1.0f, cardWidth, rowHeight / 2.0f - 1.0f);
                card.value = box (cardX, top + rowHeight / 2.0f, cardWidth, valueHeight);
            }
            else
            {
                card.value = box (cardX, top, cardWidth, rowHeight);
            }
        }
        return;
    }

    layout.count = count;
    auto cardX = x0;
    for (int i = 0; i < count; ++i)
    {
        auto& card = layout.cards[static_cast<size_t> (i)];
        card.dial = box (cardX, middle - dial / 2.0f, dial, dial);
        card.label = box (cardX + dial + 2.0f, top + 1.0f, textWidth, rowHeight / 2.0f - 1.0f);
        card.value =
            box (cardX + dial + 2.0f, top + rowHeight / 2.0f, textWidth, rowHeight - rowHeight / 2.0f - 1.0f);
        // Steps past the gap too, so after the last card this is already where the curve starts.
        cardX += dial + 2.0f + textWidth + 6.0f;
    }
    layout.compact = textWidth < 48.0f;
    layout.bigDial = false;
    layout.columns = false;

    // The curve takes what is left up to the right edge. Of the 50 units reserved for it, 6 went
    // to the gap after the last card, so it is at least 44 wide.
    if (curve)
        layout.curve = insideWide ? box (cardX, top + 1.0f, x0 + available - cardX, rowHeight - 2.0f)
                                  : box (cardX, y + 3.0f, x0 + available - cardX, h - 6.0f);
}

// Name, dial and value stacked in columns side by side, the curve to their right.
void arrangeWide (EmbedLayout& layout, Rect area)
{
    const auto x = area.getX();
    const auto y = area.getY();
    // At the base size of 240 by 64, r is 58, the dial 34 and each column 40. The three columns
    // with their gaps use 144 of the 232 available, which leaves a curve 88 wide. The 24 taken off
    // for the dial is the 11 of the name plus the 13 of the value.
    const auto r = juce::jmax (0.0f, area.getHeight() - 6.0f);
    const auto dial = r - 24.0f;
    const auto columnWidth = juce::jmax (dial, 40.0f);
    const auto available = juce::jmax (0.0f, area.getWidth() - 8.0f);

    auto width = columnWidth;
    bool curve = false;
    // The 16 is two gaps of 8 between columns, and the 58 is another gap plus at least 50 for the
    // curve. The curve is given up before the third column is.
    if (3.0f * columnWidth + 16.0f + 58.0f <= available)
    {
        layout.count = 3;
        curve = true;
    }
    else if (3.0f * columnWidth + 16.0f <= available)
    {
        layout.count = 3;
    }
    else
    {
        layout.count = 2;
        width = juce::jmin (columnWidth, (available - 8.0f) / 2.0f);
    }

    const auto labelHeight = juce::jmin (r, 11.0f);
    const auto valueHeight = juce::jmin (r - labelHeight, 13.0f);

    auto columnX = x + 4.0f;
    auto remaining = available;
    for (int i = 0; i < layout.count; ++i)
    {
        auto& card = layout.cards[static_cast<size_t> (i)];
        // Widths and gaps are both paid out of remaining, so the columns cannot run past the right
        // edge, and whatever is left at the end is the curve's width.
        const auto w = juce::jmax (0.0f, juce::jmin (remaining, width));
        remaining -= w;
        card.label = box (columnX, y + 3.0f, w, labelHeight);
        card.value = box (columnX, y + 3.0f + r - valueHeight, w, valueHeight);
        // Centred in the column and in the height between name and value. The offset is taken from
        // the dial's full size, so a dial wider than its column sticks out equally on both sides.
        card.dial = box (columnX + (w - dial) / 2.0f,
                         y + 3.0f + labelHeight + (r - labelHeight - valueHeight - dial) / 2.0f, dial, dial);
        const auto gap = juce::jmin (remaining, 8.0f);
        columnX += w + gap;
        remaining -= gap;
    }

    layout.compact = columnWidth < widestColumnText();
    layout.bigDial = dial >= 44.0f;
    layout.columns = true;

    if (curve)
        layout.curve = box (columnX, y + 7.0f, remaining, r - 8.0f);
}

// ATTACK and SUSTAIN side by side, MIX centred below them, then the curve.
void arrangeTall (EmbedLayout& layout, Rect area)
{
    // For 110 by 200 units, e is 102 and r is 192, so columns and dials are 49 wide and a card is
    // 71 high. After the first row and its gap 117 remain, MIX takes 71 and a gap of 4, and the
    // curve gets the last 42.
    const auto left = area.getX() + 4.0f;
    const auto top = area.getY() + 4.0f;
    const auto e = juce::jmax (0.0f, area.getWidth() - 8.0f);
    const auto r = juce::jmax (0.0f, area.getHeight() - 8.0f);

    const auto columnWidth = juce::jmax (0.0f, (e - 4.0f) / 2.0f);
    // The dial is limited by the height left after 10 for the name and 12 for the value, and by
    // the column's width. The floor of 12 can make the card higher than r, which is why the row
    // height is capped separately.
    const auto dial = juce::jmax (juce::jmin (r - 22.0f, columnWidth), 12.0f);
    const auto cardHeight = dial + 22.0f;

    const auto rowHeight = juce::jmin (r, cardHeight);
    const auto labelHeight = juce::jmin (rowHeight, 10.0f);
    const auto valueHeight = juce::jmin (rowHeight - labelHeight, 12.0f);

    const auto placeCard = [dial] (EmbedLayout::Card& card, float x, float width, float rowTop, float height,
                                   float labelH, float valueH)
    {
        card.label = box (x, rowTop, width, labelH);
        card.value = box (x, rowTop + height - valueH, width, valueH);
        card.dial = box (x + (width - dial) / 2.0f,
                         rowTop + labelH + (height - labelH - valueH - dial) / 2.0f, dial, dial);
    };

    placeCard (layout.cards[0], left, columnWidth, top, rowHeight, labelHeight, valueHeight);
    placeCard (layout.cards[1], left + columnWidth + 4.0f, juce::jmax (0.0f, e - columnWidth - 4.0f), top,
               rowHeight, labelHeight, valueHeight);

    layout.count = 2;
    layout.compact = columnWidth < 42.0f;
    layout.bigDial = dial >= 44.0f;
    layout.columns = true;

    auto remaining = r - rowHeight;
    auto gap = juce::jmin (remaining, 4.0f);
    remaining -= gap;
    auto nextTop = top + rowHeight + gap;

    // MIX is shown only if a whole card fits. If it does not, the height stays in remaining, so
    // the curve can still appear with two cards above it.
    if (cardHeight <= remaining)
    {
        layout.count = 3;
        placeCard (layout.cards[2], left + (e - columnWidth) / 2.0f, columnWidth, nextTop, cardHeight,
                   juce::jmin (cardHeight, 10.0f), juce::jmin (cardHeight - 10.0f, 12.0f));
        remaining -= cardHeight;
        gap = juce::jmin (remaining, 4.0f);
        remaining -= gap;
        nextTop += cardHeight + gap;
    }

    // Capping the height at 0.6 of the width keeps the curve from growing tall and narrow in a
    // long slot. With less than 24 left it stays empty and is not drawn.
    if (remaining >= 24.0f)
        layout.curve = box (left, nextTop, e, juce::jmin (0.6f * e, remaining));
}

// The outline stands out from the background whichever way it leans: darker
// on a light one, lighter on a dark one.
juce::Colour outlineFor (juce::Colour background)
{
    const auto share = [] (juce::uint8 c) { return static_cast<float> (c) / 255.0f; };
    const auto r = share (background.getRed());
    const auto g = share (background.getGreen());
    const auto b = share (background.getBlue());
    // A weighted brightness from 0 to 1 in which green counts most and blue least, so a pure blue
    // counts as dark and a pure green as light.
    const bool light = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b) > 0.5f;

    // 80 % of the way back from black or white, truncated. Integer arithmetic
    // keeps the exact cases exact, where c * 0.8f could land a hair below.
    const auto move = [light] (juce::uint8 c)
    {
        // On a light background a channel of 200 becomes 160. On a dark one 40 becomes (255 + 160)
        // / 5 = 83, and black becomes 51, so the outline shows even there.
        const int channel = c;
        return static_cast<juce::uint8> (light ? channel * 4 / 5 : (255 + 4 * channel) / 5);
    };
    return juce::Colour (move (background.getRed()), move (background.getGreen()),
                         move (background.getBlue()), background.getAlpha());
}

// REAPER may show the view before any plug-in window of this process has
// loaded the user's theme.
void loadThemeIfNoneYet()
{
    if (fam::themeGeneration() == 0)
        fam::loadStoredTheme();
}

float currentValue (const juce::RangedAudioParameter* parameter)
{
    // Turns the parameter's 0 to 1 value into its own units, the percentages that pulse expects. A
    // missing parameter counts as 0.
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}
} // namespace

ReaperEmbed::ReaperEmbed (TolvoAudioProcessor& processor)
    : fam::ReaperVista ("Tolvo", &processor.getUndoManager())
{
    // The pointers are borrowed from the processor, so this view must not outlive it. getParameter
    // gives null for an unknown id, which is why currentValue and drawCard check for it.
    auto& state = processor.getValueTreeState();
    parameters = { state.getParameter (ids::attack), state.getParameter (ids::sustain),
                   state.getParameter (ids::mix) };
}

// Needs no instance and depends only on the area and the measured font widths, so equal areas give
// equal layouts.
EmbedLayout ReaperEmbed::layoutFor (juce::Rectangle<float> area)
{
    area = sanitised (area);
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    EmbedLayout layout;
    // An area of 200 by 30 becomes a row. At 100 by 60 the width reaches 1.5 times the height, so
    // it is wide, while 60 by 100 is tall.
    layout.mode = h < 40.0f ? EmbedLayout::row : (w < 1.5f * h ? EmbedLayout::tall : EmbedLayout::wide);

    const auto inner = box (area.getX() + 3.0f, area.getY() + 3.0f, w - 6.0f, h - 6.0f);

    // The wide and tall designs are drawn for a base size and grow as a whole
    // beyond it, so a large slot shows the same picture, only bigger.
    float s = 1.0f;
    // The smaller ratio wins, so the enlarged picture fits both ways: an inner area of 480 by 128
    // gives 2, and 480 by 64 gives 1. The tall mode scales by width alone, because its height
    // decides how many parts are stacked.
    if (layout.mode == EmbedLayout::wide)
        s = juce::jmin (inner.getWidth() / 240.0f, inner.getHeight() / 64.0f);
    else if (layout.mode == EmbedLayout::tall)
        s = inner.getWidth() / 110.0f;
    const bool grown = s > 1.0f;
    // Arranging in the divided size and multiplying afterwards lets the arrange functions use
    // their fixed base measures. withSize keeps the top left corner, the point the result is later
    // scaled about.
    const auto arranged = grown ? inner.withSize (inner.getWidth() / s, inner.getHeight() / s) : inner;

    switch (layout.mode)
    {
        case EmbedLayout::wide:
            // Only areas that were not enlarged can end up in the row here, since an enlarged one
            // is at least 64 high after the division.
            if (arranged.getHeight() >= 54.0f)
                arrangeWide (layout, arranged);
            else
                arrangeRow (layout, arranged, true);
            break;
        case EmbedLayout::tall:
            arrangeTall (layout, arranged);
            break;
        default:
            arrangeRow (layout, arranged, false);
            break;
    }

    // Areas below the base size are not scaled down: the scale stays 1 and the arrange functions
    // drop parts or shrink dials instead.
    if (grown)
    {
        const auto origin = inner.getPosition();
        for (auto& card : layout.cards)
        {
            card.dial = scaledAbout (card.dial, origin, s);
            card.label = scaledAbout (card.label, origin, s);
            card.value = scaledAbout (card.value, origin, s);
        }
        layout.curve = scaledAbout (layout.curve, origin, s);
        layout.scale = s;
    }
    return layout;
}

float ReaperEmbed::env (float t)
{
    // Both branches meet at level 1 when t is 0.07, so the top has no jump. The decay ends near
    // 0.04 at t = 1, not at 0.
    return t < riseShare ? t / riseShare : std::exp (-3.5f * (t - riseShare));
}

float ReaperEmbed::pulse (float t, float attackPercent, float sustainPercent, float mixPercent)
{
    const auto level = env (t);
    float gain = 0.0f; // 1 is +12 dB at MIX 100 %
    if (t < riseShare)
    {
        // The gain grows with the level during the rise and reaches its full attack share at the
        // top, where the other branch starts with the same value because its sustain term is still
        // 0.
        gain = attackPercent / 100.0f * level;
    }
    else
    {
        // The attack's boost fades as the sustain's grows in.
        const auto tau = t - riseShare;
        gain = attackPercent / 100.0f * std::exp (-10.0f * tau) +
               sustainPercent / 100.0f * (1.0f - std::exp (-(20.0f / 3.0f) * tau));
    }
    // Gains are added as exponents, so they act in decibels. With an attack of 50 and MIX at 100,
    // the top has an exponent of 0.3, which doubles the level, about +6 dB. MIX at 0 makes the
    // factor 1 and the processed hit equal to the plain one.
    return level * std::pow (10.0f, 0.006f * mixPercent * gain);
}

PulseCurve ReaperEmbed::pulseCurve (float attackPercent, float sustainPercent, float mixPercent)
{
    // Replaces NaN and infinity before they reach the exponent, where a single one would spoil the
    // samples and the common scale.
    const auto finite = [] (float v) { return std::isfinite (v) ? v : 0.0f; };
    attackPercent = finite (attackPercent);
    sustainPercent = finite (sustainPercent);
    mixPercent = finite (mixPercent);

    PulseCurve curve;
    const auto last = static_cast<float> (PulseCurve::points - 1);
    for (int k = 0; k < PulseCurve::points; ++k)
    {
        const auto t = static_cast<float> (k) / last;
        const auto i = static_cast<size_t> (k);
        curve.reference[i] = env (t);
        curve.processed[i] = pulse (t, attackPercent, sustainPercent, mixPercent);
        curve.peak = juce::jmax (curve.peak, curve.processed[i]);
    }

    // The peak starts at 1, so a hit that the settings only make quieter is not blown up to fill
    // the box. A peak of 2 gives a factor of about 0.476, which draws the plain hit at half its
    // usual height.
    const auto k = std::isfinite (curve.peak) ? curveHeadroom / curve.peak : 0.0f;
    for (int i = 0; i < PulseCurve::points; ++i)
    {
        curve.reference[static_cast<size_t> (i)] *= k;
        curve.processed[static_cast<size_t> (i)] *= k;
    }
    return curve;
}

std::vector<fam::ReaperVista::HotZone> ReaperEmbed::hotZones (juce::Rectangle<float> area)
{
    const auto layout = layoutFor (area);
    std::vector<HotZone> zones;
    // Cards beyond the count were not placed and get no zone, so a hidden MIX cannot be changed
    // from here.
    for (int i = 0; i < layout.count; ++i)
    {
        const auto& card = layout.cards[static_cast<size_t> (i)];
        HotZone zone;
        // The dial alone is the zone when there is one. Otherwise the name and value together
        // serve as the handle, or just the value in a row too low for both.
        if (!card.dial.isEmpty())
            zone.area = card.dial;
        else if (card.label.isEmpty())
            zone.area = card.value;
        else if (card.value.isEmpty())
            zone.area = card.label;
        else
            zone.area = card.label.getUnion (card.value);
        zone.parameter = parameters[static_cast<size_t> (i)];
        zone.wheelStep = 1.0f;
        zone.fineWheelStep = 0.1f;
        zones.push_back (zone);
    }
    return zones;
}

juce::String ReaperEmbed::signature()
{
    // Tenths are enough for what the view shows: 12.31 and 12.34 both give 123, so such a small
    // move leaves the signature unchanged.
    const auto tenths = [this] (size_t i) { return juce::roundToInt (currentValue (parameters[i]) * 10.0f); };
    // Built in a buffer of its own: REAPER asks for it at every optional paint.
    char text[80];
    // Five integers of up to 11 characters, four separators and the terminator need 60 bytes at
    // most, so nothing is cut off in the buffer.
    std::snprintf (text, sizeof (text), "%d|%d|%d|%d|%d", tenths (0), tenths (1), tenths (2),
                   fam::themeGeneration(), fam::UserSettings::isEnglish() ? 1 : 0);
    return juce::String (text);
}

void ReaperEmbed::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Must come before the palette is read below, or the first paint would not use the stored
    // theme.
    loadThemeIfNoneYet();

    area = sanitised (area);
    const auto layout = layoutFor (area);
    const auto background = fam::themePalette()[Role::fondo];

    g.setColour (background);
    g.fillRect (area);
    g.setColour (outlineFor (background));
    // The half unit offset centres the 1 unit stroke so that it lies just inside the area instead
    // of straddling its edge.
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (0.0f, area.getWidth() - 1.0f),
                            juce::jmax (0.0f, area.getHeight() - 1.0f), 3.0f, 1.0f);

    for (int i = 0; i < layout.count; ++i)
        drawCard (g, layout, i);

    if (!layout.curve.isEmpty())
        drawCurve (g, layout.curve, layout.scale);
}

void ReaperEmbed::drawCard (juce::Graphics& g, const EmbedLayout& layout, int index)
{
    const auto i = static_cast<size_t> (index);
    auto* parameter = parameters[i];
    if (parameter == nullptr)
        return;

    const auto& palette = fam::themePalette();
    const auto& card = layout.cards[i];
    const auto& look = cardLooks[i];
    const auto value = juce::jlimit (0.0f, 1.0f, parameter->getValue());
    const bool dragged = draggedParameter() == parameter;
    const bool hasDial = !card.dial.isEmpty();
    const bool hasLabel = !card.label.isEmpty();
    const bool row = layout.mode == EmbedLayout::row;

    if (hasLabel)
    {
        g.setColour (palette[Role::rotulos]);
        // The rectangles are already enlarged, so the font size has to be multiplied by the same
        // scale to keep its proportion to them.
        g.setFont (fam::makeFont ((row || layout.compact ? 8.5f : 9.5f) * layout.scale));
        g.drawFittedText (layout.compact ? look.compactName : look.name, card.label.toNearestInt(),
                          layout.columns || !hasDial ? juce::Justification::centredBottom
                                                     : juce::Justification::bottomLeft,
                          1, 0.6f);
    }

    if (hasDial)
    {
        fam::DialLook dial;
        dial.position = value;
        dial.startAngle = dialStart;
        dial.endAngle = dialEnd;
        dial.body = palette[Role::placa];
        dial.pointer = palette[Role::texto];
        dial.dots = palette[Role::rotulos];
        dial.arc = palette[look.colour];
        dial.enabled = true;
        dial.hover = dragged;
        // This is a switch, not a size: it follows bigDial and has nothing to do with
        // layout.scale.
        dial.scale = layout.bigDial;
        dial.bipolar = look.bipolar;
        // Where a value of 0 lies between 0 and 1. In a range of -100 to 100 that is 0.5, and the
        // arc starts there.
        dial.zeroPosition = look.bipolar ? parameter->convertTo0to1 (0.0f) : 0.0f;
        // A large dial gives up more margin: 44 wide is reduced to 29, while 40 wide keeps 37.
        fam::drawDial (g, card.dial.reduced (layout.bigDial ? 7.5f : 1.5f), dial);
    }

    if (!card.value.isEmpty())
    {
        auto text = parameter->getText (value, 64);
        // Cuts the unit off at the first space, so "+35 %" becomes "+35". A text without a space
        // is kept whole.
        if (layout.compact)
            text = text.upToFirstOccurrenceOf (" ", false, false);

        auto justification = juce::Justification (juce::Justification::centred);
        // Beside a dial the name sits at the bottom of its half and the value at the top of the
        // other, so the two lines meet at the middle of the row.
        if (!layout.columns)
        {
            if (hasDial)
                justification = hasLabel ? juce::Justification::topLeft : juce::Justification::centredLeft;
            else if (hasLabel)
                justification = juce::Justification::centredTop;
        }

        // Without a dial, only the value shows which control is being dragged.
        g.setColour (layout.dialLess && dragged ? palette[look.colour] : palette[Role::texto]);
        g.setFont (fam::plainFont ((row ? 10.0f : 11.0f) * layout.scale));
        g.drawFittedText (text, card.value.toNearestInt(), justification, 1, 0.6f);
    }
}

void ReaperEmbed::drawCurve (juce::Graphics& g, juce::Rectangle<float> area, float scale)
{
    const auto& palette = fam::themePalette();
    g.setColour (palette[Role::panel]);
    g.fillRoundedRectangle (area, 3.0f * scale);

    const auto inner = area.reduced (3.0f * scale);
    if (inner.isEmpty())
        return;

    // Read afresh at each paint, so the picture follows the same settings as the cards.
    const auto curve =
        pulseCurve (currentValue (parameters[0]), currentValue (parameters[1]), currentValue (parameters[2]));
    const auto bottom = inner.getBottom();
    const auto last = static_cast<float> (PulseCurve::points - 1);
    // Point 0 lies on the left edge and point 64 on the right. Heights are shares measured up from
    // the bottom, and y grows downwards, hence the subtraction.
    const auto pointAt = [&] (int k, const std::array<float, PulseCurve::points>& heights)
    {
        return juce::Point<float> (inner.getX() + inner.getWidth() * static_cast<float> (k) / last,
                                   bottom - heights[static_cast<size_t> (k)] * inner.getHeight());
    };

    // Starts and ends on the baseline so that the closed shape can be filled; the same path is
    // then stroked, baseline included.
    juce::Path reference;
    reference.startNewSubPath (inner.getX(), bottom);
    for (int k = 0; k < PulseCurve::points; ++k)
        reference.lineTo (pointAt (k, curve.reference));
    reference.lineTo (inner.getRight(), bottom);
    reference.closeSubPath();

    const auto labels = palette[Role::rotulos];
    g.setColour (labels.withAlpha (static_cast<juce::uint8> (56)));
    g.fillPath (reference);
    g.setColour (labels.withAlpha (static_cast<juce::uint8> (178)));
    g.strokePath (reference, juce::PathStrokeType (1.0f * scale, juce::PathStrokeType::mitered,
                                                   juce::PathStrokeType::butt));

    // Left open, unlike the plain hit, because it is only stroked. It is painted last so that it
    // stays visible over the grey shape.
    juce::Path processed;
    processed.startNewSubPath (pointAt (0, curve.processed));
    for (int k = 1; k < PulseCurve::points; ++k)
        processed.lineTo (pointAt (k, curve.processed));

    // The colour runs from the attack's over the hit to the sustain's over the tail.
    g.setGradientFill (juce::ColourGradient (palette[Role::acento], inner.getX() + 0.07f * inner.getWidth(),
                                             bottom, palette[Role::secundario],
                                             inner.getX() + 0.45f * inner.getWidth(), bottom, false));
    g.strokePath (processed, juce::PathStrokeType (1.6f * scale, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
}

} // namespace tolvo
