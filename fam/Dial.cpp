/*
 * Paints one arc dial into a graphics context from the values in its look, keeping nothing between
 * calls. All sizes derive from the radius, half the area's smaller side, and all points come from
 * one polar helper. Layers go down back to front, so the value arc covers the track and the
 * pointer lies on the shaded body.
 */
#include "fam/Dial.h"

#include <cmath>

namespace fam
{
namespace
{
// The point at distance d from (cx, cy) along angle a, clockwise from 12 o'clock.
juce::Point<float> onAngle (float cx, float cy, float d, float a)
{
    return { cx + d * std::sin (a), cy - d * std::cos (a) };
}

juce::uint8 alphaByte (float value)
{
    return static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (value)));
}
} // namespace

void drawDial (juce::Graphics& g, juce::Rectangle<float> area, const DialLook& look)
{
    const auto cx = area.getCentreX();
    const auto cy = area.getCentreY();
    const auto r = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    const auto alpha = look.enabled ? 1.0f : 0.3f;
    const bool hover = look.enabled && look.hover;
    const auto startAngle = look.startAngle;
    const auto endAngle = look.endAngle;
    const auto angle = startAngle + look.position * (endAngle - startAngle);
    // A tenth or so of the radius within limits: a radius of 30 gives 3.3, while one of 20 is held
    // at 2.5 and one of 50 at 4.5.
    const auto thickness = juce::jlimit (2.5f, 4.5f, r * 0.11f);
    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved,
                                       juce::PathStrokeType::rounded);

    if (look.scale)
    {
        g.setColour (look.dots.withMultipliedAlpha (0.7f * alpha));
        for (int i = 0; i <= 10; ++i)
        {
            // The dots reach 5.8 beyond the radius, outside the area on its smaller side, so the
            // caller has to leave room for them.
            const auto dot = onAngle (cx, cy, r + 4.5f,
                                      startAngle + static_cast<float> (i) * (endAngle - startAngle) * 0.1f);
            g.fillEllipse (dot.x - 1.3f, dot.y - 1.3f, 2.6f, 2.6f);
        }
    }

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, startAngle, endAngle, true);
    g.setColour (look.body.brighter (0.08f).withMultipliedAlpha (alpha));
    g.strokePath (track, stroke);

    const auto origin = look.bipolar ? startAngle + look.zeroPosition * (endAngle - startAngle) : startAngle;
    // With rounded stroke ends even a tiny arc would show as a blob, so a value at its origin
    // draws none.
    if (std::abs (angle - origin) > 0.01f)
    {
        juce::Path arc;
        // On a bipolar dial the value can lie before the origin, so the two angles are put in
        // order first.
        arc.addCentredArc (cx, cy, r, r, 0.0f, juce::jmin (origin, angle), juce::jmax (origin, angle), true);
        g.setColour ((hover ? look.arc.brighter (0.15f) : look.arc).withMultipliedAlpha (alpha));
        g.strokePath (arc, stroke);
    }

    if (look.bipolar)
    {
        const auto mark = onAngle (cx, cy, r, origin);
        const auto diameter = 0.7f * thickness;
        g.setColour (look.dots.withMultipliedAlpha (alpha));
        g.fillEllipse (mark.x - diameter / 2.0f, mark.y - diameter / 2.0f, diameter, diameter);
    }

    const auto body = 0.69f * r;
    g.setColour ((hover ? look.body.brighter (0.12f) : look.body).withMultipliedAlpha (alpha));
    g.fillEllipse (cx - body, cy - body, 2.0f * body, 2.0f * body);

    g.setColour (juce::Colours::black.withAlpha (alphaByte (114.75f * alpha)));
    g.drawEllipse (cx - body, cy - body, 2.0f * body, 2.0f * body, 1.0f);

    // The highlight ring is inset by 1.5 on each side; the floor keeps a very small dial from
    // asking for a negative size.
    const auto innerSide = juce::jmax (0.0f, 2.0f * body - 3.0f);
    g.setColour (juce::Colours::white.withAlpha (alphaByte (15.3f * alpha)));
    g.drawEllipse (cx - body + 1.5f, cy - body + 1.5f, innerSide, innerSide, 1.0f);

    const auto from = onAngle (cx, cy, 0.1725f * r, angle);
    const auto to = onAngle (cx, cy, 0.6348f * r, angle);
    g.setColour (look.pointer.withMultipliedAlpha (alpha));
    g.drawLine (from.x, from.y, to.x, to.y, juce::jlimit (2.0f, 3.2f, r * 0.08f));
}

} // namespace fam
