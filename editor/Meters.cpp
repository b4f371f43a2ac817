/*
 * Keeps the meter's state from tick to tick and draws it. Each update folds one set of linear
 * peaks into decaying values per channel, two held maxima and an over countdown, then asks for a
 * repaint. Painting only reads that state and converts it to dB. Decays and the countdown advance
 * once per update, so their duration depends on how often update is called.
 */
#include "editor/Meters.h"

#include "fam/Fonts.h"
#include "editor/Formatting.h"
#include "editor/Palette.h"

namespace tolvo
{
namespace
{
constexpr float columnWidth = 49.0f;
constexpr float barWidth = 13.0f;
constexpr std::array<int, 6> scaleMarks{ 0, -6, -12, -18, -24, -36 };
} // namespace

// The scale is linear in dB and clamped: -6 dB gives 34 / 40 = 0.85, and a level above 0 dB stays
// at the top of the bar.
float Meters::heightFraction (float db)
{
    return juce::jlimit (0.0f, 1.0f, (db + 40.0f) / 40.0f);
}

void Meters::update (const Levels& levels)
{
    for (size_t c = 0; c < 2; ++c)
    {
        // A louder peak takes over at once, a quieter one lets the old value shrink: 1.0 followed
        // by silence gives 0.82, then 0.6724. The slow values see the same peaks with a gentler
        // decay, so a marker never falls below its bar.
        inFast[c] = juce::jmax (inFast[c] * fastDecay, levels.inPeak[c]);
        outFast[c] = juce::jmax (outFast[c] * fastDecay, levels.outPeak[c]);
        inSlow[c] = juce::jmax (inSlow[c] * slowDecay, levels.inPeak[c]);
        outSlow[c] = juce::jmax (outSlow[c] * slowDecay, levels.outPeak[c]);
    }
    inHeld = juce::jmax (inHeld, levels.inPeak[0], levels.inPeak[1]);
    outTpHeld = juce::jmax (outTpHeld, levels.outTruePeak);

    // The tick that sets the count and the 44 after it show the over; the 45th tick without one
    // brings it to zero.
    if (levels.outTruePeak > overThreshold || levels.limiterActive)
        overHold = overHoldTicks;
    else if (overHold > 0)
        --overHold;

    repaint();
}

void Meters::mouseDown (const juce::MouseEvent&)
{
    // Only the held readings restart; the bars, markers and over countdown carry on.
    inHeld = 0.0f;
    outTpHeld = 0.0f;
    repaint();
}

void Meters::paint (juce::Graphics& g)
{
    fillPanel (g, getLocalBounds().toFloat(), 6.0f);

    auto area = getLocalBounds().reduced (10);
    const auto scaleColumn = area.removeFromLeft (22);
    const auto header = area.removeFromTop (38);
    const auto footer = area.removeFromBottom (14);
    const juce::Rectangle<float> bars (
        static_cast<float> (area.getX()), static_cast<float> (header.getBottom() + 4),
        static_cast<float> (area.getWidth()), static_cast<float> (area.getHeight() - 8));
    const auto levelY = [&bars] (float db)
    { return bars.getBottom() - heightFraction (db) * bars.getHeight(); };

    g.setFont (fam::plainFont (10.0f));
    for (const int mark : scaleMarks)
    {
        const auto y = levelY (static_cast<float> (mark));
        g.setColour (bordeColour());
        g.fillRect (static_cast<float> (scaleColumn.getX() + 20), y, bars.getWidth() + 2.0f, 1.0f);
        g.setColour (themeColour (Role::rotulos));
        g.drawText (juce::String (mark),
                    juce::Rectangle<float> (static_cast<float> (scaleColumn.getX()), y - 6.0f, 18.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    // From 0 dB at the top to -40 dB at the bottom, through the -3 dB and
    // -18 dB lines.
    juce::ColourGradient fill (avisoColour(), 0.0f, bars.getY(),
                               themeColour (Role::secundario).withAlpha (static_cast<juce::uint8> (204)),
                               0.0f, bars.getBottom(), false);
    // The gradient spans the full bar area, not the filled part, so a colour stands for the same
    // level at any bar height.
    fill.addColour (0.075, themeColour (Role::acento));
    fill.addColour (0.45, themeColour (Role::secundario));

    struct Column
    {
        float centre;
        const char* label;
        float reading;
        juce::Colour readingColour;
        const std::array<float, 2>& fast;
        const std::array<float, 2>& slow;
    };
    // The centres are half and one and a half column widths from the left. The OUT number holds
    // the true peak while its bars follow outPeak, so the two can differ.
    const Column columns[] = {
        { bars.getX() + 24.5f, "IN", inHeld, themeColour (Role::texto), inFast, inSlow },
        { bars.getX() + 73.5f, "OUT TP", outTpHeld, overHold > 0 ? avisoColour() : themeColour (Role::texto),
          outFast, outSlow },
    };

    for (const auto& column : columns)
    {
        const auto left = column.centre - columnWidth / 2.0f;
        g.setColour (themeColour (Role::rotulos));
        g.setFont (fam::makeFont (10.0f));
        g.drawText (column.label, juce::Rectangle<float> (left, 10.0f, columnWidth, 12.0f),
                    juce::Justification::centred, false);
        g.setColour (column.readingColour);
        g.setFont (fam::makeFont (15.0f));
        g.drawText (formatDb (linearToDb (column.reading)),
                    juce::Rectangle<float> (left, 23.0f, columnWidth, 25.0f), juce::Justification::centred,
                    false);

        for (size_t i = 0; i < 2; ++i)
        {
            // The pair covers -15 to -2 and 2 to 15 about the centre, leaving a 4 pixel gap.
            const auto x = column.centre - 15.0f + 17.0f * static_cast<float> (i);
            g.setColour (themeColour (Role::fondo));
            g.fillRoundedRectangle (x, bars.getY(), barWidth, bars.getHeight(), 3.0f);

            const auto top = levelY (linearToDb (column.fast[i]));
            g.setGradientFill (fill);
            g.fillRoundedRectangle (x, top, barWidth, bars.getBottom() - top, 3.0f);

            g.setColour (themeColour (Role::texto));
            g.fillRect (x, levelY (linearToDb (column.slow[i])) - 1.0f, barWidth, 2.0f);

            g.setColour (themeColour (Role::rotulos));
            g.setFont (fam::plainFont (10.0f));
            g.drawText (i == 0 ? "L" : "R",
                        juce::Rectangle<float> (x, static_cast<float> (footer.getY()), barWidth,
                                                static_cast<float> (footer.getHeight())),
                        juce::Justification::centred, false);
        }
    }

    // When idle the indicator is dimmed, not hidden, so its place stays visible.
    auto over = avisoColour();
    if (overHold == 0)
        over = over.withAlpha (static_cast<juce::uint8> (38));
    g.setColour (over);
    g.fillRoundedRectangle (columns[1].centre - 15.0f, bars.getY() - 5.0f, 30.0f, 3.0f, 1.5f);
}

} // namespace tolvo
