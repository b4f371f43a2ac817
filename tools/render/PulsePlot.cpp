/*
 * Draws the picture of a rendered file from its history columns and its report, and writes
 * pictures as PNG. drawPulsePlot lays everything out in logical units under one scale transform:
 * title, parameters and legend, then the views, then the figures, whose position follows from the
 * views above them. A short file gets one pulse view; a long one gets an overview and, below it, a
 * pulse view of its busiest stretch. Each view has its own limiter strip and time axis over the
 * same horizontal span. The pulse view and the strip take columns as pointers into the history, so
 * the same code draws the whole file or the detail, and the history must stay unchanged meanwhile.
 */
#include "tools/render/PulsePlot.h"

#include "tools/render/ByteNames.h"
#include "tools/render/SafeOutputFile.h"

#include <algorithm>
#include <cmath>

namespace tolvo::render
{
namespace
{
// The plug-in's factory theme.
namespace colours
{
// The values are 0xAARRGGBB and opaque here; transparency is added with withAlpha where a colour
// is used.
const juce::Colour fondo{ 0xff0a0d14 };
const juce::Colour panel{ 0xff111623 };
const juce::Colour placa{ 0xff1b2233 };
// This one marks attack, `secundario` marks sustain and `aviso` marks limiter activity and
// warnings, in the legend as well as in the views, so a change here keeps them matched.
const juce::Colour acento{ 0xffff6f61 };
const juce::Colour destacado{ 0xffe9edf5 };
const juce::Colour texto{ 0xffe9edf5 };
const juce::Colour rotulos{ 0xff7d879c };
const juce::Colour secundario{ 0xff3fd6c1 };
const juce::Colour borde{ 0xff283044 };
const juce::Colour aviso{ 0xffffc53d };
} // namespace colours

// Logical size of the picture (taller for a long file's two views); it is
// drawn at `pixelScale` for crisp text.
constexpr float width = 1100.0f;
// The vertical positions in drawPulsePlot are fixed numbers that must fit this height: the last
// row of figures ends at 516, and the card at 538.
constexpr float height = 550.0f;
// With the two views of a long file the last row of figures ends at 844, and the card at 888.
constexpr float longHeight = 900.0f;
// The image measures 1760 by 880 pixels for a short file and 1760 by 1440 for a long one.
constexpr float pixelScale = 1.6f;

// The pulse view's scales: levels from -60 dBFS (the zero line) to 0 dBFS
// (the edge), gains of +-24 dB to the edges.
float levelFraction (float linearPeak)
{
    const float db = linearPeak > 0.0f ? 20.0f * std::log10 (linearPeak) : -100.0f;
    return std::clamp (db / 60.0f + 1.0f, 0.0f, 1.0f);
}

float gainFraction (float db)
{
    // The sign is kept, so callers can tell a boost from a cut: +12 dB gives 0.5, -36 dB gives -1.
    return std::clamp (db / 24.0f, -1.0f, 1.0f);
}

// The separator dot of the pulse view's header.
const juce::String dot = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));

juce::Font boldFont (float size)
{
    return juce::Font (size, juce::Font::bold);
}

juce::Font plainFont (float size)
{
    return juce::Font (size, juce::Font::plain);
}

juce::String levelText (double db, const char* unit)
{
    // NaN has to be tested first: it isn't finite either and would otherwise be shown as "-inf".
    if (std::isnan (db))
        return "not measured";
    if (!std::isfinite (db))
        return juce::String ("-inf ") + unit;
    return formatFixed (db, 1) + " " + unit;
}

juce::String gainRangeText (double minimum, double maximum)
{
    // Both ends carry their own sign, so a range that only cuts still reads clearly.
    return formatSignedDb (minimum) + " to " + formatSignedDb (maximum) + " dB";
}

// A tick step that gives between 4 and 12 labelled times.
double timeStep (double seconds)
{
    // The steps must stay in ascending order, because the first one that fits is taken. 60 seconds
    // give 60 / 5 = 12 and use 5; 61 seconds give 12.2 there and move on to 10.
    static constexpr double steps[] = { 0.05, 0.1, 0.2, 0.25, 0.5, 1,   2,    5,    10,   15,  20,
                                        30,   60,  120, 300,  600, 900, 1200, 1800, 3600, 7200 };
    for (const double step : steps)
        if (seconds / step <= 12.0)
            return step;
    // Reached beyond 12 * 7200 seconds, which is a day; the axis then has more than 12 steps.
    return steps[std::size (steps) - 1];
}

juce::String timeLabel (double seconds, double step)
{
    if (step < 1.0)
        return juce::String (seconds, step < 0.1 ? 2 : 1) + " s";
    // Whole seconds are split into fields: 125 becomes "2:05", and 3725 becomes "1:02:05", where
    // the minutes are padded too because hours precede them.
    const auto whole = static_cast<long long> (std::llround (seconds));
    if (whole >= 3600)
        return juce::String (whole / 3600) + ":" + juce::String ((whole / 60) % 60).paddedLeft ('0', 2) +
               ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

// One legend entry in the pulse view's manner: a dot, the caption in its
// colour, a value in the text colour. Returns the x after it.
float legendEntry (juce::Graphics& g, float x, float y, juce::Colour colour, const juce::String& caption,
                   const juce::String& value)
{
    g.setColour (colour);
    // The dot is 7 units across and centred at y + 8, the middle of the 16-unit text row.
    g.fillEllipse (x + 0.5f, y + 8.0f - 3.5f, 7.0f, 7.0f);
    x += 14.0f;
    g.setFont (boldFont (11.5f));
    // Measured with the font set just before: getCurrentFont reads the graphics state, so setFont
    // has to come first, here and for the value below.
    const float captionWidth = g.getCurrentFont().getStringWidthFloat (caption) + 8.0f;
    g.drawText (caption, juce::Rectangle<float> (x, y, captionWidth, 16.0f),
                juce::Justification::centredLeft);
    x += captionWidth;
    g.setColour (colours::texto);
    g.setFont (plainFont (12.5f));
    const float valueWidth = g.getCurrentFont().getStringWidthFloat (value) + 4.0f;
    g.drawText (value, juce::Rectangle<float> (x, y, valueWidth, 16.0f), juce::Justification::centredLeft);
    // The 22 units are the gap to the next entry, so callers can pass the returned x straight on.
    return x + valueWidth + 22.0f;
}

void drawBadge (juce::Graphics& g, juce::Rectangle<float> plot, const juce::String& message)
{
    g.setFont (boldFont (11.0f));
    // The extra 40 units leave 20 on either side of the message; the corner radius of 12, half the
    // badge's height, rounds its ends fully.
    const float badgeWidth = g.getCurrentFont().getStringWidthFloat (message) + 40.0f;
    const juce::Rectangle<float> badge (plot.getCentreX() - badgeWidth / 2.0f, plot.getY() + 9.0f, badgeWidth,
                                        24.0f);
    g.setColour (colours::aviso.withAlpha (0.92f));
    g.fillRoundedRectangle (badge, 12.0f);
    g.setColour (colours::fondo);
    g.drawText (message, badge, juce::Justification::centred);
}

juce::String loudnessText (double lufs)
{
    if (std::isnan (lufs))
        return "not measured";
    return std::isfinite (lufs) ? formatFixed (lufs, 1) + " LUFS" : juce::String ("-inf LUFS");
}

// The time axis under a view: ticks and labels for the stretch from `start`
// seconds, `seconds` long, across `area`.
void drawTimeAxis (juce::Graphics& g, juce::Rectangle<float> area, double start, double seconds)
{
    // A file without frames has no axis; going on would divide by zero when placing the ticks.
    if (seconds <= 0.0)
        return;
    const double step = timeStep (seconds);
    g.setFont (plainFont (10.5f));
    // The first tick is the first multiple of the step at or after `start`: a stretch from 63 to
    // 123 seconds with a step of 5 has ticks from 65 to 120. The small tolerances keep a tick that
    // falls on either end from being lost to rounding.
    for (double t = std::ceil (start / step - 1.0e-9) * step; t <= start + seconds + 1.0e-9; t += step)
    {
        // The position is relative to `start` while the label shows `t` itself, so the axis of a
        // detail view reads in times of the whole file.
        const float tx = area.getX() + static_cast<float> ((t - start) / seconds) * area.getWidth();
        g.setColour (colours::borde);
        g.fillRect (juce::Rectangle<float> (tx, area.getY() + 3.0f, 1.0f, 5.0f));
        g.setColour (colours::rotulos);
        g.drawText (timeLabel (t, step),
                    juce::Rectangle<float> (tx - 40.0f, area.getY() + 9.0f, 80.0f, 14.0f),
                    juce::Justification::centred);
    }
}

// Where the safety limiter reduced the gain: a strip, stronger where it
// reduced more.
void drawSafetyStrip (juce::Graphics& g, juce::Rectangle<float> strip, float labelX,
                      const std::vector<const PulseColumn*>& columns, bool safetyOn)
{
    g.setColour (colours::placa);
    g.fillRect (strip);
    g.setColour (colours::rotulos);
    g.setFont (boldFont (9.5f));
    g.drawText ("SAFETY", juce::Rectangle<float> (labelX, strip.getY() - 2.0f, 48.0f, 14.0f),
                juce::Justification::centredLeft);
    // The empty strip and its label are drawn before this, so the layout looks the same with the
    // safety off.
    if (!safetyOn || columns.empty())
        return;
    const float columnWidth = strip.getWidth() / static_cast<float> (columns.size());
    for (size_t i = 0; i < columns.size(); ++i)
    {
        // limiterMin is a gain in dB, zero or below; negated, it is the reduction. Columns with
        // 0.05 dB or less stay blank.
        const float reduction = -columns[i]->limiterMin;
        if (reduction > 0.05f)
        {
            // The opacity runs from about 0.45 for a slight reduction to 1 at 6 dB; 3 dB gives
            // 0.725. The min() holds deeper reductions at full opacity.
            g.setColour (colours::aviso.withAlpha (0.45f + 0.55f * std::min (1.0f, reduction / 6.0f)));
            // The additional half unit overlaps the next column. With 1000 columns over 940 units
            // a column is 0.94 wide, so its edges fall inside pixels and would show as faint
            // seams.
            g.fillRect (juce::Rectangle<float> (strip.getX() + static_cast<float> (i) * columnWidth,
                                                strip.getY(), columnWidth + 0.5f, strip.getHeight()));
        }
    }
}

// The pulse view's look over a run of columns: the input's peak envelope
// mirrored around the zero line in grey, the output's as a line over the
// top half, attack bars in coral and sustain bars in teal, with the level
// scale on the left and the gain scale on the right.
void drawPulseView (juce::Graphics& g, juce::Rectangle<float> plot,
                    const std::vector<const PulseColumn*>& columns, float left, float right)
{
    // Levels and gains are both drawn as a fraction of this half height from the centre line: 0
    // dBFS and 24 dB reach the edge alike.
    const float hh = plot.getHeight() / 2.0f;
    const float y0 = plot.getCentreY();
    g.setColour (colours::fondo.withAlpha (0.35f));
    g.fillRect (plot);

    g.setFont (boldFont (10.0f));
    g.setColour (colours::rotulos);
    g.drawText ("LEVEL dBFS", juce::Rectangle<float> (left, plot.getY() - 18.0f, 90.0f, 12.0f),
                juce::Justification::centredLeft);
    g.drawText ("GAIN dB", juce::Rectangle<float> (right - 90.0f, plot.getY() - 18.0f, 90.0f, 12.0f),
                juce::Justification::centredRight);

    // Gain grid at +12, 0 and -12 dB; the level scale meets it at -30 and
    // -60 dBFS.
    struct GridLine
    {
        float gainDb;
        const char* gainLabel;
        const char* levelLabel;
    };
    // Each row labels both scales at one height. Levels mirror around the centre, so -30 dBFS,
    // halfway out, appears at +12 dB and again at -12 dB.
    for (const auto& line :
         { GridLine{ 24.0f, "+24", "0" }, GridLine{ 12.0f, "+12", "-30" }, GridLine{ 0.0f, "0", "-60" },
           GridLine{ -12.0f, "-12", "-30" }, GridLine{ -24.0f, "-24", "0" } })
    {
        const float y = y0 - gainFraction (line.gainDb) * hh;
        // The rows at +24 and -24 dB get labels but no line, as they coincide with the frame drawn
        // at the end.
        if (std::abs (line.gainDb) < 20.0f)
        {
            g.setColour (line.gainDb == 0.0f ? colours::borde.brighter (0.3f) : colours::borde);
            g.fillRect (juce::Rectangle<float> (plot.getX(), y, plot.getWidth(), 1.0f));
        }
        g.setColour (colours::rotulos);
        g.setFont (plainFont (10.5f));
        g.drawText (line.gainLabel, juce::Rectangle<float> (plot.getRight() + 6.0f, y - 7.0f, 34.0f, 14.0f),
                    juce::Justification::centredLeft);
        g.drawText (line.levelLabel, juce::Rectangle<float> (plot.getX() - 40.0f, y - 7.0f, 34.0f, 14.0f),
                    juce::Justification::centredRight);
    }

    const int count = static_cast<int> (columns.size());
    // With no columns the grid and frame are still drawn; the first and last columns read below
    // need at least one.
    if (count > 0)
    {
        const float columnWidth = plot.getWidth() / static_cast<float> (count);
        const auto columnX = [&] (int i) { return plot.getX() + static_cast<float> (i) * columnWidth; };
        const auto columnMid = [&] (int i) { return columnX (i) + columnWidth / 2.0f; };
        // This and `out` give heights from the centre line, not y positions, so the envelope can
        // use the same value upwards and downwards.
        const auto in = [&] (int i) { return levelFraction (columns[static_cast<size_t> (i)]->inPeak) * hh; };
        const auto out = [&] (int i)
        { return levelFraction (columns[static_cast<size_t> (i)]->outPeak) * hh; };

        juce::Path envelope;
        // The outline runs left to right along the top and returns along the bottom, forming one
        // closed shape. Points sit at column centres, and flat ends extend the first and last
        // columns to the plot's edges, so even a single column fills the width.
        envelope.startNewSubPath (columnX (0), y0 - in (0));
        for (int i = 0; i < count; ++i)
            envelope.lineTo (columnMid (i), y0 - in (i));
        envelope.lineTo (plot.getRight(), y0 - in (count - 1));
        envelope.lineTo (plot.getRight(), y0 + in (count - 1));
        // The decrement happens inside the test, so the loop visits count - 1 down to 0.
        for (int i = count; --i >= 0;)
            envelope.lineTo (columnMid (i), y0 + in (i));
        envelope.lineTo (columnX (0), y0 + in (0));
        envelope.closeSubPath();
        g.setColour (colours::rotulos.withAlpha (0.3f));
        g.fillPath (envelope);

        // Gain bars: sustain first, attack on top, as the pulse view draws them.
        struct Pass
        {
            juce::Colour colour;
            // Member pointers let one loop draw both kinds of bar; each pass names the fields it
            // reads.
            float PulseColumn::*maximum;
            float PulseColumn::*minimum;
        };
        for (const auto& pass :
             { Pass{ colours::secundario.withAlpha (0.55f), &PulseColumn::sustainMax,
                     &PulseColumn::sustainMin },
               Pass{ colours::acento.withAlpha (0.9f), &PulseColumn::attackMax, &PulseColumn::attackMin } })
        {
            g.setColour (pass.colour);
            for (int i = 0; i < count; ++i)
            {
                const auto& column = *columns[static_cast<size_t> (i)];
                const float barWidth = columnWidth + 0.5f;
                // Below this change no bar is drawn. It equals the threshold from which
                // PulseHistory counts a block as shaping, so the two should be changed together.
                if (column.*pass.maximum > 0.05f)
                {
                    const float top = y0 - gainFraction (column.*pass.maximum) * hh;
                    g.fillRect (juce::Rectangle<float> (columnX (i), top, barWidth, y0 - top));
                }
                // Tested separately from the boost, because one column can hold both. The fraction
                // is negative here, and the minus sign turns it into a height downwards: -6 dB
                // gives a quarter of the half height.
                if (column.*pass.minimum < -0.05f)
                    g.fillRect (juce::Rectangle<float> (columnX (i), y0, barWidth,
                                                        -gainFraction (column.*pass.minimum) * hh));
            }
        }

        juce::Path output;
        // Drawn after the bars, so that they don't cover it. The path stays open, since it is
        // stroked and a closing edge would show as a line across the plot.
        output.startNewSubPath (columnX (0), y0 - out (0));
        for (int i = 0; i < count; ++i)
            output.lineTo (columnMid (i), y0 - out (i));
        output.lineTo (plot.getRight(), y0 - out (count - 1));
        g.setColour (colours::texto.withAlpha (0.8f));
        g.strokePath (output,
                      juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // The frame comes last, over bars and envelope that reach the edge.
    g.setColour (colours::borde);
    g.drawRect (plot, 1.0f);
}

// A long file's overview: the short-term loudness of input and output over
// the whole file above, the typical shaping below (the mean boost or cut of
// the blocks that shaped, with the extremes faint behind it), each with its
// own scale.
void drawOverview (juce::Graphics& g, juce::Rectangle<float> area, const PulseHistory& history, float left,
                   float right)
{
    // There must be at least one column, for the division here and for the first and last columns
    // read below; prepare() sees to that even for an empty file.
    const int count = history.columnCount();
    const float columnWidth = area.getWidth() / static_cast<float> (count);
    const auto columnX = [&] (int i) { return area.getX() + static_cast<float> (i) * columnWidth; };
    const auto columnMid = [&] (int i) { return columnX (i) + columnWidth / 2.0f; };

    // removeFromTop shrinks `area` itself: of 250 units, 137.5 go to loudness, 8 to the gap and
    // the remaining 104.5 to shaping. The lambdas above hold `area` by reference, which works
    // because its x and width don't change.
    auto loudnessArea = area.removeFromTop (area.getHeight() * 0.55f);
    area.removeFromTop (8.0f);
    const auto shapingArea = area;

    // Loudness from -60 to 0 LUFS.
    const auto loudnessY = [&] (float lufs)
    {
        // Silence is minus infinity and lies on the bottom line, along with everything at or below
        // -60 LUFS. A loudness of -15 LUFS gives 0.75 of the height.
        const float fraction = std::isfinite (lufs) ? std::clamp (lufs / 60.0f + 1.0f, 0.0f, 1.0f) : 0.0f;
        return loudnessArea.getBottom() - fraction * loudnessArea.getHeight();
    };
    g.setColour (colours::fondo.withAlpha (0.35f));
    g.fillRect (loudnessArea);
    g.fillRect (shapingArea);
    g.setFont (boldFont (10.0f));
    g.setColour (colours::rotulos);
    g.drawText ("SHORT-TERM LOUDNESS LUFS",
                juce::Rectangle<float> (left, loudnessArea.getY() - 18.0f, 260.0f, 12.0f),
                juce::Justification::centredLeft);
    g.setFont (plainFont (10.5f));
    for (const float lufs : { 0.0f, -12.0f, -24.0f, -36.0f, -48.0f, -60.0f })
    {
        const float y = loudnessY (lufs);
        // 0 and -60 LUFS lie on the frame, so they get a label without a line.
        if (lufs > -60.0f && lufs < 0.0f)
        {
            g.setColour (colours::borde);
            g.fillRect (juce::Rectangle<float> (loudnessArea.getX(), y, loudnessArea.getWidth(), 1.0f));
        }
        g.setColour (colours::rotulos);
        g.drawText (formatFixed (lufs, 0),
                    juce::Rectangle<float> (loudnessArea.getX() - 40.0f, y - 7.0f, 34.0f, 14.0f),
                    juce::Justification::centredRight);
    }

    juce::Path input;
    // The shape starts and ends on the bottom line, so that closing it fills the area under the
    // input's loudness.
    input.startNewSubPath (columnX (0), loudnessArea.getBottom());
    for (int i = 0; i < count; ++i)
        input.lineTo (columnMid (i), loudnessY (history.column (i).inLoudness));
    input.lineTo (loudnessArea.getRight(), loudnessY (history.column (count - 1).inLoudness));
    input.lineTo (loudnessArea.getRight(), loudnessArea.getBottom());
    input.closeSubPath();
    g.setColour (colours::rotulos.withAlpha (0.3f));
    g.fillPath (input);
    juce::Path output;
    // The output is an open line over the input's filled area, so the two can be told apart where
    // they overlap.
    output.startNewSubPath (columnX (0), loudnessY (history.column (0).outLoudness));
    for (int i = 0; i < count; ++i)
        output.lineTo (columnMid (i), loudnessY (history.column (i).outLoudness));
    g.setColour (colours::texto.withAlpha (0.85f));
    g.strokePath (output, juce::PathStrokeType (1.2f));

    // Shaping around its zero line: the typical gains carry the picture,
    // which stays readable however many hits a column holds; the extremes
    // show faintly. The scale is the smallest of 3, 6, 12 and 24 dB that
    // holds the typical gains with room to spare.
    float largestTypical = 0.0f;
    // Magnitudes are compared, so a strong cut widens the scale as much as a strong boost.
    for (int i = 0; i < count; ++i)
        largestTypical = std::max ({ largestTypical, std::abs (history.column (i).typicalAttack()),
                                     std::abs (history.column (i).typicalSustain()) });
    float shapingRange = 3.0f;
    // The factor is the room to spare. A largest typical gain of 5 dB needs 6.25, so the range
    // passes 3 and 6 and stops at 12. It never goes beyond 24, however large the gain.
    while (shapingRange < 24.0f && largestTypical * 1.25f > shapingRange)
        shapingRange *= 2.0f;
    const float y0 = shapingArea.getCentreY();
    const float hh = shapingArea.getHeight() / 2.0f;
    // The range follows the typical gains, not the extremes, so an extreme can lie outside it; the
    // clamp holds it at the area's edge.
    const auto shapingY = [&] (float db) { return y0 - std::clamp (db / shapingRange, -1.0f, 1.0f) * hh; };
    g.setFont (boldFont (10.0f));
    g.setColour (colours::rotulos);
    g.drawText ("SHAPING dB",
                juce::Rectangle<float> (right - 120.0f, shapingArea.getY() - 16.0f, 120.0f, 12.0f),
                juce::Justification::centredRight);
    g.setFont (plainFont (10.5f));
    for (const float db : { shapingRange, shapingRange / 2.0f, 0.0f, -shapingRange / 2.0f, -shapingRange })
    {
        const float y = shapingY (db);
        // The outermost two values fall on the frame and need no line.
        if (std::abs (db) < shapingRange)
        {
            g.setColour (db == 0.0f ? colours::borde.brighter (0.3f) : colours::borde);
            g.fillRect (juce::Rectangle<float> (shapingArea.getX(), y, shapingArea.getWidth(), 1.0f));
        }
        g.setColour (colours::rotulos);
        // The decimal is for half steps: a range of 3 labels its middle lines +1.5 and -1.5, while
        // a range of 6 shows plain +3 and -3. Negative values bring their own sign.
        g.drawText ((db > 0.0f ? "+" : "") + formatFixed (db, std::abs (db) < 3.0f && db != 0.0f ? 1 : 0),
                    juce::Rectangle<float> (shapingArea.getRight() + 6.0f, y - 7.0f, 34.0f, 14.0f),
                    juce::Justification::centredLeft);
    }
    struct Pass
    {
        juce::Colour colour;
        float PulseColumn::*maximum;
        float PulseColumn::*minimum;
        // The typical gain is worked out from a sum and a block count, so the pass holds a pointer
        // to the method and not to a field.
        float (PulseColumn::*typical)() const noexcept;
    };
    for (const auto& pass : { Pass{ colours::secundario, &PulseColumn::sustainMax, &PulseColumn::sustainMin,
                                    &PulseColumn::typicalSustain },
                              Pass{ colours::acento, &PulseColumn::attackMax, &PulseColumn::attackMin,
                                    &PulseColumn::typicalAttack } })
    {
        g.setColour (pass.colour.withAlpha (0.18f));
        for (int i = 0; i < count; ++i)
        {
            const auto& column = history.column (i);
            // The maximum starts at 0 and can only rise, the minimum starts at 0 and can only
            // fall. `top` is therefore never below `bottom`, and an untouched column gives a bar
            // of no height.
            const float top = shapingY (column.*pass.maximum), bottom = shapingY (column.*pass.minimum);
            g.fillRect (juce::Rectangle<float> (columnX (i), top, columnWidth + 0.5f, bottom - top));
        }
        // Two paths follow the same points: `typical` closes along the zero line for the fill, and
        // `line` stays open, so the stroke doesn't run down to the zero line at the ends.
        juce::Path typical;
        juce::Path line;
        typical.startNewSubPath (columnX (0), y0);
        for (int i = 0; i < count; ++i)
        {
            // The parentheses around the member access are required, because a call binds more
            // tightly than the .* operator.
            const float y = shapingY ((history.column (i).*pass.typical)());
            typical.lineTo (columnMid (i), y);
            if (i == 0)
                line.startNewSubPath (columnMid (i), y);
            else
                line.lineTo (columnMid (i), y);
        }
        typical.lineTo (columnMid (count - 1), y0);
        typical.closeSubPath();
        g.setColour (pass.colour.withAlpha (0.45f));
        g.fillPath (typical);
        g.setColour (pass.colour);
        g.strokePath (line, juce::PathStrokeType (1.2f));
    }

    g.setColour (colours::borde);
    g.drawRect (loudnessArea, 1.0f);
    g.drawRect (shapingArea, 1.0f);
}

// The pointers refer to the history's own columns and are valid until it is prepared again or
// destroyed.
std::vector<const PulseColumn*> pointersTo (const PulseHistory& history)
{
    std::vector<const PulseColumn*> columns;
    for (int i = 0; i < history.columnCount(); ++i)
        columns.push_back (&history.column (i));
    return columns;
}

// The vector passed in must outlive the result; a temporary would leave the pointers dangling.
// detailColumns() returns a reference, so it can be passed directly.
std::vector<const PulseColumn*> pointersTo (const std::vector<PulseColumn>& all)
{
    std::vector<const PulseColumn*> columns;
    for (const auto& column : all)
        columns.push_back (&column);
    return columns;
}

// A small caption above a view, in the manner of the legend.
void drawCaption (juce::Graphics& g, float x, float y, const juce::String& caption, const juce::String& note)
{
    g.setColour (colours::destacado);
    g.setFont (boldFont (11.5f));
    // Measured so that the note starts 12 units after the caption, whatever the caption's length.
    const float captionWidth = g.getCurrentFont().getStringWidthFloat (caption) + 12.0f;
    g.drawText (caption, juce::Rectangle<float> (x, y, captionWidth, 16.0f),
                juce::Justification::centredLeft);
    g.setColour (colours::rotulos);
    g.setFont (plainFont (11.5f));
    g.drawText (note, juce::Rectangle<float> (x + captionWidth, y, 700.0f, 16.0f),
                juce::Justification::centredLeft);
}
} // namespace

juce::Image drawPulsePlot (const PulseHistory& history, const FileReport& report)
{
    // One flag decides both the picture's height and the layout further down, so the two can't
    // disagree.
    const bool longFile = history.isLong() && !history.detailColumns().empty();
    const float pictureHeight = longFile ? longHeight : height;
    // The image starts cleared, and the software type keeps its pixels in ordinary memory instead
    // of a native graphics surface.
    juce::Image image (juce::Image::ARGB, juce::roundToInt (width * pixelScale),
                       juce::roundToInt (pictureHeight * pixelScale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // From here on coordinates are logical units; scaling them again by hand would apply
    // pixelScale twice.
    g.addTransform (juce::AffineTransform::scale (pixelScale));

    g.fillAll (colours::fondo);
    const juce::Rectangle<float> card (12.0f, 12.0f, width - 24.0f, pictureHeight - 24.0f);
    g.setColour (colours::panel);
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (colours::borde);
    g.drawRoundedRectangle (card, 8.0f, 1.0f);

    const float left = 36.0f;
    const float right = width - 36.0f;

    // Title: the product, the file, what it is.
    g.setColour (colours::destacado);
    auto title = boldFont (17.0f);
    title.setExtraKerningFactor (0.14f);
    g.setFont (title);
    g.drawText ("TOLVO", juce::Rectangle<float> (left, 24.0f, 80.0f, 22.0f),
                juce::Justification::centredLeft);
    g.setColour (colours::texto);
    g.setFont (plainFont (15.0f));
    // The final `true` lets a name too long for its box end in an ellipsis.
    g.drawText (namesake (report.input).getFileName(),
                juce::Rectangle<float> (left + 84.0f, 24.0f, 560.0f, 22.0f), juce::Justification::centredLeft,
                true);
    // Without a sample rate the length counts as 0, which also makes drawTimeAxis skip the axis.
    const double seconds =
        report.sampleRate > 0.0 ? static_cast<double> (report.frames) / report.sampleRate : 0.0;
    g.setColour (colours::rotulos);
    g.setFont (plainFont (12.5f));
    // A whole number of kilohertz is shown without decimals: 48000 gives "48", 44100 gives "44.1".
    g.drawText (juce::String (report.sampleRate / 1000.0,
                              report.sampleRate == std::round (report.sampleRate / 1000.0) * 1000.0 ? 0 : 1) +
                    " kHz " + (report.channels == 1 ? "mono" : "stereo") + "   " + formatDuration (seconds) +
                    "   " + report.outputEncoding,
                juce::Rectangle<float> (right - 360.0f, 24.0f, 360.0f, 22.0f),
                juce::Justification::centredRight);

    g.setFont (plainFont (12.0f));
    g.drawText (report.changedParameters.isEmpty() ? juce::String ("All parameters at their defaults")
                                                   : report.changedParameters.joinIntoString ("   "),
                juce::Rectangle<float> (left, 48.0f, right - left, 18.0f), juce::Justification::centredLeft,
                true);

    // Legend, as the pulse view's header, with the file's extremes.
    const float legendY = 78.0f;
    float x = left;
    // Each entry starts where the previous one ended, so wider gain texts push the later entries
    // to the right.
    x = legendEntry (g, x, legendY, colours::acento, "ATTACK",
                     gainRangeText (report.attackMinDb, report.attackMaxDb));
    x = legendEntry (g, x, legendY, colours::secundario, "SUSTAIN",
                     gainRangeText (report.sustainMinDb, report.sustainMaxDb));
    // The input's swatch is a faint block and the output's a thin bar, with the alphas their
    // envelope and line have in the pulse view.
    g.setColour (colours::rotulos.withAlpha (0.45f));
    g.fillRect (juce::Rectangle<float> (x, legendY + 3.0f, 14.0f, 10.0f));
    g.setColour (colours::rotulos);
    g.setFont (boldFont (11.5f));
    g.drawText ("INPUT", juce::Rectangle<float> (x + 20.0f, legendY, 50.0f, 16.0f),
                juce::Justification::centredLeft);
    x += 76.0f;
    g.setColour (colours::texto.withAlpha (0.8f));
    g.fillRect (juce::Rectangle<float> (x, legendY + 7.5f, 14.0f, 1.5f));
    g.drawText ("OUTPUT", juce::Rectangle<float> (x + 20.0f, legendY, 60.0f, 16.0f),
                juce::Justification::centredLeft);

    // Delta takes precedence in the colour, but the text still tells whether level match is on.
    g.setColour (report.deltaOn ? colours::aviso : report.levelMatchOn ? colours::texto : colours::rotulos);
    g.setFont (boldFont (11.5f));
    g.drawText ((report.deltaOn ? "DELTA" + dot : juce::String()) +
                    (report.levelMatchOn ? "LEVEL MATCH  " + formatSignedDb (report.levelMatchGainDb) + " dB"
                                         : juce::String ("LEVEL MATCH OFF")),
                juce::Rectangle<float> (right - 260.0f, legendY, 260.0f, 16.0f),
                juce::Justification::centredRight);

    // The views, with room for the scales on either side.
    const float plotX = left + 44.0f, plotWidth = right - left - 88.0f;
    // Both layouts set these two, so the badge and the figures after them need not know which one
    // was drawn.
    juce::Rectangle<float> badgeArea;
    float below = 0.0f;
    if (!longFile)
    {
        const juce::Rectangle<float> plot (plotX, 122.0f, plotWidth, 300.0f);
        drawPulseView (g, plot, pointersTo (history), left, right);
        const juce::Rectangle<float> strip (plot.getX(), plot.getBottom() + 8.0f, plot.getWidth(), 10.0f);
        drawSafetyStrip (g, strip, left - 8.0f, pointersTo (history), report.safetyOn);
        // The axis uses this rectangle's x, width and top, so moving the strip down by its own
        // height lines the ticks up with the columns.
        drawTimeAxis (g, strip.withY (strip.getBottom()), 0.0, seconds);
        badgeArea = plot;
        // The ticks and labels end 23 units below the strip; 38 leaves a margin before the
        // figures, which start at 478.
        below = strip.getBottom() + 38.0f;
    }
    else
    {
        // The whole file as an overview, then its busiest minute in full.
        const double detailStart = static_cast<double> (history.detailStart()) / history.sampleRate();
        // The stretch can be shorter than 60 seconds of audio when it reaches the end of the file,
        // so its real length is used, not the constant.
        const double detailLength = static_cast<double> (history.detailFrames()) / history.sampleRate();
        drawCaption (g, left, 112.0f, "WHOLE FILE",
                     "short-term loudness above; below, the typical boost and cut of the hits the shaping "
                     "touched, with its extremes faint");
        const juce::Rectangle<float> overview (plotX, 150.0f, plotWidth, 250.0f);
        drawOverview (g, overview, history, left, right);
        const auto overviewColumns = pointersTo (history);
        const juce::Rectangle<float> overviewStrip (plotX, overview.getBottom() + 8.0f, plotWidth, 10.0f);
        drawSafetyStrip (g, overviewStrip, left - 8.0f, overviewColumns, report.safetyOn);
        drawTimeAxis (g, overviewStrip.withY (overviewStrip.getBottom()), 0.0, seconds);

        // Where the busiest minute lies, marked across the overview.
        const float markX = plotX + static_cast<float> (detailStart / seconds) * plotWidth;
        // Times from the history are divided by the report's length, so both must describe the
        // same file. In 600 seconds, a stretch from 240 to 300 starts 376 units into the 940 and
        // is 94 wide.
        const float markWidth = static_cast<float> (detailLength / seconds) * plotWidth;
        const juce::Rectangle<float> mark (markX, overview.getY(), markWidth,
                                           overviewStrip.getBottom() - overview.getY());
        // Laid over the finished overview, and faint enough for the curves beneath to stay
        // visible.
        g.setColour (colours::destacado.withAlpha (0.07f));
        g.fillRect (mark);
        g.setColour (colours::destacado.withAlpha (0.5f));
        g.drawRect (mark, 1.0f);

        // Each time is cut at its last dot, which leaves out the fraction of a second.
        const juce::String span =
            formatDuration (detailStart).upToLastOccurrenceOf (".", false, false) + " to " +
            formatDuration (detailStart + detailLength).upToLastOccurrenceOf (".", false, false);
        drawCaption (g, left, 462.0f, "BUSIEST MINUTE  " + span,
                     "where the shaping moved the gain the most, at full detail");
        const juce::Rectangle<float> plot (plotX, 500.0f, plotWidth, 250.0f);
        const auto detailColumns = pointersTo (history.detailColumns());
        drawPulseView (g, plot, detailColumns, left, right);
        const juce::Rectangle<float> strip (plotX, plot.getBottom() + 8.0f, plotWidth, 10.0f);
        drawSafetyStrip (g, strip, left - 8.0f, detailColumns, report.safetyOn);
        // Passing the stretch's start makes the labels show its place in the whole file, matching
        // the caption.
        drawTimeAxis (g, strip.withY (strip.getBottom()), detailStart, detailLength);
        badgeArea = overview;
        below = strip.getBottom() + 38.0f;
    }

    // The two badges exclude each other: switched-off safety comes first, and a limiter that did
    // nothing gets no badge.
    if (!report.safetyOn)
        drawBadge (g, badgeArea, "SAFETY OFF: OUTPUT CAN EXCEED 0 dB");
    else if (report.limiterShare > 0.0)
        drawBadge (g, badgeArea,
                   "SAFETY LIMITER ACTIVE" + dot + formatFixed (100.0 * report.limiterShare, 1) +
                       " % OF THE TIME");

    // Figures.
    const auto figures = [&] (float y, const char* caption, const Levels& levels)
    {
        g.setColour (colours::rotulos);
        g.setFont (boldFont (11.0f));
        g.drawText (caption, juce::Rectangle<float> (left, y, 70.0f, 18.0f),
                    juce::Justification::centredLeft);
        g.setColour (colours::texto);
        g.setFont (plainFont (12.5f));
        // Each figure handles its own missing value, so one that wasn't measured doesn't hide the
        // others.
        g.drawText (
            "peak " + levelText (levels.samplePeakDb, "dBFS") + "     true peak " +
                levelText (levels.truePeakDb, "dBTP") + "     loudness " + loudnessText (levels.loudnessLufs),
            juce::Rectangle<float> (left + 70.0f, y, 520.0f, 18.0f), juce::Justification::centredLeft);
    };
    // Both rows hang from `below`, which puts the first at 478 for a short file and at 806 for a
    // long one.
    figures (below, "INPUT", report.in);
    figures (below + 20.0f, "OUTPUT", report.out);

    g.setColour (colours::rotulos);
    g.setFont (plainFont (11.5f));
    g.drawText ("Latency of " + juce::String (report.latencySamples) +
                    " samples removed: output aligned with the input",
                juce::Rectangle<float> (right - 440.0f, below, 440.0f, 18.0f),
                juce::Justification::centredRight);
    // limiterShare is a fraction, so 0.034 reads 3.4 %. The deepest gain is negated to read as a
    // reduction, and is mentioned even if a tiny share rounds to 0.0.
    g.drawText (report.safetyOn ? "Safety limiter reducing " + formatFixed (100.0 * report.limiterShare, 1) +
                                      " % of the time" +
                                      (report.limiterShare > 0.0
                                           ? ", at most " + formatFixed (-report.limiterDeepestDb, 1) + " dB"
                                           : juce::String())
                                : juce::String ("Safety limiter off"),
                juce::Rectangle<float> (right - 440.0f, below + 20.0f, 440.0f, 18.0f),
                juce::Justification::centredRight);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file, bool overwrite, juce::String& error)
{
    // Nothing reaches `file` itself until commit(); the returns before it leave with `error`
    // describing the failure.
    SafeOutputFile output (file, error);
    if (!output.isOpen())
        return false;
    {
        // The inner scope destroys the stream before commit() runs, so the picture is no longer
        // open for writing by then.
        auto stream = output.createStream();
        juce::PNGImageFormat png;
        // A null stream is tested first, so the encoder isn't handed one.
        if (stream == nullptr || !png.writeImageToStream (image, *stream))
        {
            error = "cannot write the picture " + shownPath (file) +
                    (output.writeFailure().isNotEmpty() ? ": " + output.writeFailure() : juce::String());
            return false;
        }
        // Buffered bytes may fail to be written only now, for instance on a full disk, so the
        // status is read after the flush even though the encoder reported success.
        stream->flush();
        if (stream->getStatus().failed())
        {
            error =
                "cannot write the picture " + shownPath (file) + ": " + stream->getStatus().getErrorMessage();
            return false;
        }
    }
    // Without `overwrite`, a file already at the destination makes this fail instead of being
    // replaced.
    return output.commit (overwrite, error);
}

} // namespace tolvo::render
