/*
 * Records ticks in a ring of frames and paints them as a scrolling plot, oldest at the left. Each
 * update stores the tick, advances the ring and runs two countdowns, one for the limiter and one
 * for safety being switched off. Painting changes none of this: the header reads the latest tick,
 * the plot reads the ring and the warning badge depends on the countdowns. Levels and gains share
 * one centre line but use different scales.
 */
#include "editor/PulseView.h"

#include "fam/Fonts.h"
#include "editor/Formatting.h"
#include "editor/HelpTexts.h"
#include "editor/Palette.h"

namespace tolvo
{
namespace
{
const juce::String separatorDot = juce::String::fromUTF8 ("  \xc2\xb7  ");

constexpr BilingualText limiterMessage{ "LIMITADOR DE SEGURIDAD ACTUANDO  \xc2\xb7  BAJA OUTPUT",
                                        "SAFETY LIMITER ACTIVE  \xc2\xb7  LOWER OUTPUT" };
constexpr BilingualText safetyOffMessage{ "SEGURIDAD APAGADA: LA SALIDA PUEDE PASAR DE 0 dB",
                                          "SAFETY OFF: OUTPUT CAN EXCEED 0 dB" };

// The gain of larger magnitude: the maximum when it outweighs the minimum.
float dominantGain (float maximum, float minimum)
{
    // The minimum is negated to compare sizes: 3 and -5 give -5. A tie goes to the minimum, so 4
    // and -4 give -4.
    return maximum > -minimum ? maximum : minimum;
}
} // namespace

// -60 dB or less gives 0, -30 dB gives 0.5, and 0 dB or more gives 1.
float PulseView::levelFraction (float db)
{
    return juce::jlimit (0.0f, 1.0f, db / 60.0f + 1.0f);
}

// The sign is kept, so +12 dB gives 0.5 and -12 dB gives -0.5; beyond 24 dB either way the result
// stays at the limit.
float PulseView::gainFraction (float db)
{
    return juce::jlimit (-1.0f, 1.0f, db / 24.0f);
}

void PulseView::update (const Tick& tick)
{
    pulseNow = tick;
    pulseHistory[static_cast<size_t> (pulseHead)] = tick.frame;
    // After this step pulseHead marks the oldest frame, which is also the next to be overwritten.
    pulseHead = (pulseHead + 1) % historyLength;

    if (tick.limiterGainMin < -0.05f)
        limiterHold = limiterHoldTicks;
    else if (limiterHold > 0)
        --limiterHold;

    // The count starts when safety goes off, or on the first tick if it is already off. It then
    // runs down while safety stays off, so the message is temporary; switching safety on clears it
    // at once.
    if (tick.safetyOn)
        safetyOffHold = 0;
    else if (lastSafetyOn || tickCount == 0)
        safetyOffHold = safetyOffHoldTicks;
    else if (safetyOffHold > 0)
        --safetyOffHold;

    // This must follow the test above, which compares with the previous tick.
    lastSafetyOn = tick.safetyOn;
    ++tickCount;
    repaint();
}

juce::String PulseView::statusText() const
{
    juce::String text;
    if (pulseNow.deltaOn)
        text << "DELTA" << separatorDot;
    if (pulseNow.levelMatchOn)
        text << "LEVEL MATCH  " << formatSignedDb (pulseNow.levelMatchGain) << " dB";
    else
        text << "LEVEL MATCH OFF";
    return text;
}

// The limiter message wins when both holds are running. The safety count still runs down behind
// it, so that message may appear only for the time it has left.
juce::String PulseView::warningText() const
{
    if (limiterHold > 0)
        return inLanguage (limiterMessage);
    if (safetyOffHold > 0)
        return inLanguage (safetyOffMessage);
    return {};
}

void PulseView::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    fillPanel (g, getLocalBounds().toFloat(), 6.0f);

    // Header: the attack and sustain legend from the left, the status text
    // right-aligned in what is left.
    auto header = juce::Rectangle<float> (14.0f, 10.0f, width - 28.0f, 16.0f);
    const auto headerMid = header.getCentreY();
    struct Legend
    {
        const char* name;
        Role colour;
        float maximum;
        float minimum;
    };
    const auto& now = pulseNow.frame;
    // Each pass takes 14 + 70 + 70 + 16 = 170 pixels off the header's left, so the status text
    // gets the remaining width - 368.
    for (const auto& legend :
         { Legend{ "ATTACK", Role::acento, now.attackGainMax, now.attackGainMin },
           Legend{ "SUSTAIN", Role::secundario, now.sustainGainMax, now.sustainGainMin } })
    {
        const auto left = header.getX();
        g.setColour (themeColour (legend.colour));
        g.fillEllipse (left + 0.5f, headerMid - 3.5f, 7.0f, 7.0f);
        header.removeFromLeft (14.0f);
        g.setFont (fam::makeFont (10.5f));
        g.drawText (legend.name, header.removeFromLeft (70.0f), juce::Justification::centredLeft, false);
        g.setColour (themeColour (Role::texto));
        g.setFont (fam::plainFont (11.5f));
        g.drawText (formatSignedDb (dominantGain (legend.maximum, legend.minimum)) + " dB",
                    header.removeFromLeft (70.0f), juce::Justification::centredLeft, false);
        header.removeFromLeft (16.0f);
    }

    g.setColour (pulseNow.deltaOn        ? avisoColour()
                 : pulseNow.levelMatchOn ? themeColour (Role::texto)
                                         : themeColour (Role::rotulos));
    g.setFont (fam::makeFont (10.5f));
    g.drawText (statusText(), header, juce::Justification::centredRight, false);

    // The plot runs from x = 14 to width - 44 and from y = 32 to height - 10, with y0 at
    // mid-height and hh the reach to either side.
    const auto plotWidth = width - 58.0f;
    const auto plotHeight = height - 42.0f;
    const auto labelColumnX = width - 44.0f;
    const auto hh = plotHeight / 2.0f;
    const auto y0 = 32.0f + hh;
    const auto step = plotWidth / static_cast<float> (historyLength);
    const auto xAt = [step] (int i) { return 14.0f + static_cast<float> (i) * step; };
    // Index 0 is the oldest frame. With pulseHead at 1, it reads slot 1, and the last index wraps
    // round to slot 0, the one just written.
    const auto entry = [this] (int i) -> const PulseFrame&
    { return pulseHistory[static_cast<size_t> ((pulseHead + i) % historyLength)]; };

    g.setFont (fam::plainFont (10.0f));
    for (const auto& [gain, label] :
         { std::pair{ 12.0f, "+12" }, std::pair{ 0.0f, "0" }, std::pair{ -12.0f, "-12" } })
    {
        // The grid belongs to the gain scale: the 12 dB lines lie halfway between y0 and the
        // plot's edges.
        const auto y = y0 - gainFraction (gain) * hh;
        g.setColour (gain == 0.0f ? bordeColour().brighter (0.3f) : bordeColour());
        g.fillRect (14.0f, y, plotWidth, 1.0f);
        g.setColour (themeColour (Role::rotulos));
        g.drawText (label, juce::Rectangle<float> (labelColumnX, y - 6.0f, 30.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    // The upper edge is traced left to right and the lower one back again, closing a band mirrored
    // about y0. A frame at -60 dB or less pinches it to the centre line.
    juce::Path input;
    input.preallocateSpace (3 * 2 * historyLength + 8);
    input.startNewSubPath (xAt (0), y0 - levelFraction (entry (0).inDb) * hh);
    for (int i = 1; i < historyLength; ++i)
        input.lineTo (xAt (i), y0 - levelFraction (entry (i).inDb) * hh);
    for (int i = historyLength; --i >= 0;)
        input.lineTo (xAt (i), y0 + levelFraction (entry (i).inDb) * hh);
    input.closeSubPath();
    g.setColour (themeColour (Role::rotulos).withAlpha (static_cast<juce::uint8> (33)));
    g.fillPath (input);

    // Only an upper edge is drawn for the output, on the input's level scale, so equal levels put
    // the line on the band's top edge.
    juce::Path output;
    output.preallocateSpace (3 * historyLength + 4);
    output.startNewSubPath (xAt (0), y0 - levelFraction (entry (0).outDb) * hh);
    for (int i = 1; i < historyLength; ++i)
        output.lineTo (xAt (i), y0 - levelFraction (entry (i).outDb) * hh);
    g.setColour (themeColour (Role::texto).withAlpha (static_cast<juce::uint8> (89)));
    g.strokePath (output,
                  juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // Sustain first, attack on top.
    const auto barWidth = step + 0.5f;
    // One frame can give two bars, its maximum upwards and its minimum downwards. Gains within
    // 0.05 dB of zero draw nothing.
    const auto drawBars = [&] (juce::Colour colour, float PulseFrame::*maximum, float PulseFrame::*minimum)
    {
        g.setColour (colour);
        for (int i = 0; i < historyLength; ++i)
        {
            const auto& frame = entry (i);
            if (frame.*maximum > 0.05f)
            {
                const auto top = y0 - gainFraction (frame.*maximum) * hh;
                g.fillRect (xAt (i), top, barWidth, y0 - top);
            }
            // The fraction of a cut is negative, so it is negated to get a height: -12 dB gives
            // half of hh below the line.
            if (frame.*minimum < -0.05f)
                g.fillRect (xAt (i), y0, barWidth, -gainFraction (frame.*minimum) * hh);
        }
    };
    drawBars (themeColour (Role::secundario).withAlpha (static_cast<juce::uint8> (140)),
              &PulseFrame::sustainGainMax, &PulseFrame::sustainGainMin);
    drawBars (themeColour (Role::acento).withAlpha (static_cast<juce::uint8> (230)),
              &PulseFrame::attackGainMax, &PulseFrame::attackGainMin);

    const auto warning = warningText();
    if (warning.isNotEmpty())
    {
        // The badge's centre is plotWidth / 2 - 166 + 180 = plotWidth / 2 + 14, the middle of a
        // plot that starts at 14.
        const juce::Rectangle<float> badge (plotWidth / 2.0f - 166.0f, 32.0f + 9.0f, 360.0f, 26.0f);
        g.setColour (avisoColour().withAlpha (static_cast<juce::uint8> (235)));
        g.fillRoundedRectangle (badge, 13.0f);
        g.setColour (themeColour (Role::fondo));
        g.setFont (fam::makeFont (11.0f));
        g.drawText (warning, badge, juce::Justification::centred, false);
    }
}

} // namespace tolvo
