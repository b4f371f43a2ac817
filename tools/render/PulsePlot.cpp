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
const juce::Colour fondo{ 0xff0a0d14 };
const juce::Colour panel{ 0xff111623 };
const juce::Colour placa{ 0xff1b2233 };
const juce::Colour acento{ 0xffff6f61 };
const juce::Colour destacado{ 0xffe9edf5 };
const juce::Colour texto{ 0xffe9edf5 };
const juce::Colour rotulos{ 0xff7d879c };
const juce::Colour secundario{ 0xff3fd6c1 };
const juce::Colour borde{ 0xff283044 };
const juce::Colour aviso{ 0xffffc53d };
} // namespace colours

// Logical size of the picture; it is drawn at `pixelScale` for crisp text.
constexpr float width = 1100.0f;
constexpr float height = 550.0f;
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
    if (std::isnan (db))
        return "not measured";
    if (!std::isfinite (db))
        return juce::String ("-inf ") + unit;
    return formatFixed (db, 1) + " " + unit;
}

juce::String gainRangeText (double minimum, double maximum)
{
    return formatSignedDb (minimum) + " to " + formatSignedDb (maximum) + " dB";
}

// A tick step that gives between 4 and 12 labelled times.
double timeStep (double seconds)
{
    static constexpr double steps[] = { 0.05, 0.1, 0.2, 0.25, 0.5, 1,   2,    5,    10,   15,  20,
                                        30,   60,  120, 300,  600, 900, 1200, 1800, 3600, 7200 };
    for (const double step : steps)
        if (seconds / step <= 12.0)
            return step;
    return steps[std::size (steps) - 1];
}

juce::String timeLabel (double seconds, double step)
{
    if (step < 1.0)
        return juce::String (seconds, step < 0.1 ? 2 : 1) + " s";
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
    g.fillEllipse (x + 0.5f, y + 8.0f - 3.5f, 7.0f, 7.0f);
    x += 14.0f;
    g.setFont (boldFont (11.5f));
    const float captionWidth = g.getCurrentFont().getStringWidthFloat (caption) + 8.0f;
    g.drawText (caption, juce::Rectangle<float> (x, y, captionWidth, 16.0f),
                juce::Justification::centredLeft);
    x += captionWidth;
    g.setColour (colours::texto);
    g.setFont (plainFont (12.5f));
    const float valueWidth = g.getCurrentFont().getStringWidthFloat (value) + 4.0f;
    g.drawText (value, juce::Rectangle<float> (x, y, valueWidth, 16.0f), juce::Justification::centredLeft);
    return x + valueWidth + 22.0f;
}

void drawBadge (juce::Graphics& g, juce::Rectangle<float> plot, const juce::String& message)
{
    g.setFont (boldFont (11.0f));
    const float badgeWidth = g.getCurrentFont().getStringWidthFloat (message) + 40.0f;
    const juce::Rectangle<float> badge (plot.getCentreX() - badgeWidth / 2.0f, plot.getY() + 9.0f, badgeWidth,
                                        24.0f);
    g.setColour (colours::aviso.withAlpha (0.92f));
    g.fillRoundedRectangle (badge, 12.0f);
    g.setColour (colours::fondo);
    g.drawText (message, badge, juce::Justification::centred);
}
} // namespace

void PulseHistory::prepare (juce::int64 frames)
{
    totalFrames = std::max<juce::int64> (0, frames);
    const auto count = std::clamp<juce::int64> (totalFrames, 1, maxColumns);
    columns.assign (static_cast<size_t> (count), PulseColumn{});
}

int PulseHistory::columnOf (juce::int64 frame) const noexcept
{
    return static_cast<int> (frame * static_cast<juce::int64> (columns.size()) /
                             std::max<juce::int64> (1, totalFrames));
}

template <typename Combine>
void PulseHistory::forColumns (juce::int64 start, int n, Combine&& combine)
{
    const auto count = static_cast<juce::int64> (columns.size());
    for (int offset = 0; offset < n;)
    {
        const juce::int64 frame = start + offset;
        if (frame < 0)
        {
            offset += static_cast<int> (std::min<juce::int64> (n - offset, -frame));
            continue;
        }
        if (frame >= totalFrames)
            break;
        const int index = columnOf (frame);
        // The first frame that belongs to the next column.
        const juce::int64 nextStart = ((index + 1) * totalFrames + count - 1) / count;
        const int length = static_cast<int> (std::min<juce::int64> (n - offset, nextStart - frame));
        combine (columns[static_cast<size_t> (index)], offset, length);
        offset += length;
    }
}

void PulseHistory::addPeaks (float PulseColumn::*member, const float* const* channels, int channelCount,
                             juce::int64 start, int n)
{
    forColumns (start, n,
                [&] (PulseColumn& column, int offset, int length)
                {
                    float peak = column.*member;
                    for (int c = 0; c < channelCount; ++c)
                        for (int i = offset; i < offset + length; ++i)
                            peak = std::max (peak, std::abs (channels[c][i]));
                    column.*member = peak;
                });
}

void PulseHistory::addInput (const float* const* channels, int channelCount, juce::int64 start, int n)
{
    addPeaks (&PulseColumn::inPeak, channels, channelCount, start, n);
}

void PulseHistory::addOutput (const float* const* channels, int channelCount, juce::int64 start, int n)
{
    addPeaks (&PulseColumn::outPeak, channels, channelCount, start, n);
}

void PulseHistory::addShaping (juce::int64 start, int n, float attackMax, float attackMin, float sustainMax,
                               float sustainMin)
{
    forColumns (start, n,
                [&] (PulseColumn& column, int, int)
                {
                    column.attackMax = std::max (column.attackMax, attackMax);
                    column.attackMin = std::min (column.attackMin, attackMin);
                    column.sustainMax = std::max (column.sustainMax, sustainMax);
                    column.sustainMin = std::min (column.sustainMin, sustainMin);
                });
}

void PulseHistory::addLimiter (juce::int64 start, int n, float limiterMin)
{
    forColumns (start, n,
                [&] (PulseColumn& column, int, int)
                { column.limiterMin = std::min (column.limiterMin, limiterMin); });
}

juce::Image drawPulsePlot (const PulseHistory& history, const FileReport& report)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (width * pixelScale),
                       juce::roundToInt (height * pixelScale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (pixelScale));

    g.fillAll (colours::fondo);
    const juce::Rectangle<float> card (12.0f, 12.0f, width - 24.0f, height - 24.0f);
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
    g.drawText (namesake (report.input).getFileName(),
                juce::Rectangle<float> (left + 84.0f, 24.0f, 560.0f, 22.0f), juce::Justification::centredLeft,
                true);
    const double seconds =
        report.sampleRate > 0.0 ? static_cast<double> (report.frames) / report.sampleRate : 0.0;
    g.setColour (colours::rotulos);
    g.setFont (plainFont (12.5f));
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
    x = legendEntry (g, x, legendY, colours::acento, "ATTACK",
                     gainRangeText (report.attackMinDb, report.attackMaxDb));
    x = legendEntry (g, x, legendY, colours::secundario, "SUSTAIN",
                     gainRangeText (report.sustainMinDb, report.sustainMaxDb));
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

    g.setColour (report.deltaOn ? colours::aviso : report.levelMatchOn ? colours::texto : colours::rotulos);
    g.setFont (boldFont (11.5f));
    g.drawText ((report.deltaOn ? "DELTA" + dot : juce::String()) +
                    (report.levelMatchOn ? "LEVEL MATCH  " + formatSignedDb (report.levelMatchGainDb) + " dB"
                                         : juce::String ("LEVEL MATCH OFF")),
                juce::Rectangle<float> (right - 260.0f, legendY, 260.0f, 16.0f),
                juce::Justification::centredRight);

    // The plot, with room for the level labels on the left and the gain
    // labels on the right.
    const juce::Rectangle<float> plot (left + 44.0f, 122.0f, right - left - 88.0f, 300.0f);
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
    for (const auto& line :
         { GridLine{ 24.0f, "+24", "0" }, GridLine{ 12.0f, "+12", "-30" }, GridLine{ 0.0f, "0", "-60" },
           GridLine{ -12.0f, "-12", "-30" }, GridLine{ -24.0f, "-24", "0" } })
    {
        const float y = y0 - gainFraction (line.gainDb) * hh;
        const bool edge = std::abs (line.gainDb) > 20.0f;
        if (!edge)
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

    const int count = history.columnCount();
    const float columnWidth = plot.getWidth() / static_cast<float> (count);
    const auto columnX = [&] (int i) { return plot.getX() + static_cast<float> (i) * columnWidth; };
    const auto columnMid = [&] (int i) { return columnX (i) + columnWidth / 2.0f; };

    if (history.frameCount() > 0)
    {
        // Input envelope, mirrored around the zero line.
        juce::Path envelope;
        envelope.startNewSubPath (columnX (0), y0 - levelFraction (history.column (0).inPeak) * hh);
        for (int i = 0; i < count; ++i)
            envelope.lineTo (columnMid (i), y0 - levelFraction (history.column (i).inPeak) * hh);
        envelope.lineTo (plot.getX() + plot.getWidth(),
                         y0 - levelFraction (history.column (count - 1).inPeak) * hh);
        envelope.lineTo (plot.getX() + plot.getWidth(),
                         y0 + levelFraction (history.column (count - 1).inPeak) * hh);
        for (int i = count; --i >= 0;)
            envelope.lineTo (columnMid (i), y0 + levelFraction (history.column (i).inPeak) * hh);
        envelope.lineTo (columnX (0), y0 + levelFraction (history.column (0).inPeak) * hh);
        envelope.closeSubPath();
        g.setColour (colours::rotulos.withAlpha (0.3f));
        g.fillPath (envelope);

        // Gain bars: sustain first, attack on top, as the pulse view draws them.
        struct Pass
        {
            juce::Colour colour;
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
                const auto& column = history.column (i);
                const float barWidth = columnWidth + 0.5f;
                if (column.*pass.maximum > 0.05f)
                {
                    const float top = y0 - gainFraction (column.*pass.maximum) * hh;
                    g.fillRect (juce::Rectangle<float> (columnX (i), top, barWidth, y0 - top));
                }
                if (column.*pass.minimum < -0.05f)
                    g.fillRect (juce::Rectangle<float> (columnX (i), y0, barWidth,
                                                        -gainFraction (column.*pass.minimum) * hh));
            }
        }

        // Output level as a line over the top half.
        juce::Path output;
        output.startNewSubPath (columnX (0), y0 - levelFraction (history.column (0).outPeak) * hh);
        for (int i = 0; i < count; ++i)
            output.lineTo (columnMid (i), y0 - levelFraction (history.column (i).outPeak) * hh);
        output.lineTo (plot.getRight(), y0 - levelFraction (history.column (count - 1).outPeak) * hh);
        g.setColour (colours::texto.withAlpha (0.8f));
        g.strokePath (output,
                      juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    g.setColour (colours::borde);
    g.drawRect (plot, 1.0f);

    // Where the safety limiter reduced the gain: a strip under the plot,
    // stronger where it reduced more.
    const juce::Rectangle<float> strip (plot.getX(), plot.getBottom() + 8.0f, plot.getWidth(), 10.0f);
    g.setColour (colours::placa);
    g.fillRect (strip);
    g.setColour (colours::rotulos);
    g.setFont (boldFont (9.5f));
    g.drawText ("SAFETY", juce::Rectangle<float> (left - 8.0f, strip.getY() - 2.0f, 48.0f, 14.0f),
                juce::Justification::centredLeft);
    if (report.safetyOn)
    {
        for (int i = 0; i < count; ++i)
        {
            const float reduction = -history.column (i).limiterMin;
            if (reduction > 0.05f)
            {
                g.setColour (colours::aviso.withAlpha (0.45f + 0.55f * std::min (1.0f, reduction / 6.0f)));
                g.fillRect (juce::Rectangle<float> (columnX (i), strip.getY(), columnWidth + 0.5f,
                                                    strip.getHeight()));
            }
        }
    }

    // Time axis.
    const double step = timeStep (seconds);
    g.setFont (plainFont (10.5f));
    for (int tick = 0;; ++tick)
    {
        const double t = tick * step;
        if (t > seconds + 1.0e-9 || seconds <= 0.0)
            break;
        const float tx = plot.getX() + static_cast<float> (t / seconds) * plot.getWidth();
        g.setColour (colours::borde);
        g.fillRect (juce::Rectangle<float> (tx, strip.getBottom() + 3.0f, 1.0f, 5.0f));
        g.setColour (colours::rotulos);
        g.drawText (timeLabel (t, step),
                    juce::Rectangle<float> (tx - 40.0f, strip.getBottom() + 9.0f, 80.0f, 14.0f),
                    juce::Justification::centred);
    }

    if (!report.safetyOn)
        drawBadge (g, plot, "SAFETY OFF: OUTPUT CAN EXCEED 0 dB");
    else if (report.limiterShare > 0.0)
        drawBadge (g, plot,
                   "SAFETY LIMITER ACTIVE" + dot + formatFixed (100.0 * report.limiterShare, 1) +
                       " % OF THE TIME");

    // Figures.
    const float figuresY = strip.getBottom() + 38.0f;
    const auto figures = [&] (float y, const char* caption, const Levels& levels)
    {
        g.setColour (colours::rotulos);
        g.setFont (boldFont (11.0f));
        g.drawText (caption, juce::Rectangle<float> (left, y, 70.0f, 18.0f),
                    juce::Justification::centredLeft);
        g.setColour (colours::texto);
        g.setFont (plainFont (12.5f));
        g.drawText (
            "peak " + levelText (levels.samplePeakDb, "dBFS") + "     true peak " +
                levelText (levels.truePeakDb, "dBTP") + "     loudness " +
                (std::isnan (levels.loudnessLufs)      ? juce::String ("not measured")
                 : std::isfinite (levels.loudnessLufs) ? formatFixed (levels.loudnessLufs, 1) + " LUFS"
                                                       : juce::String ("-inf LUFS")),
            juce::Rectangle<float> (left + 70.0f, y, 520.0f, 18.0f), juce::Justification::centredLeft);
    };
    figures (figuresY, "INPUT", report.in);
    figures (figuresY + 20.0f, "OUTPUT", report.out);

    g.setColour (colours::rotulos);
    g.setFont (plainFont (11.5f));
    g.drawText ("Latency of " + juce::String (report.latencySamples) +
                    " samples removed: output aligned with the input",
                juce::Rectangle<float> (right - 440.0f, figuresY, 440.0f, 18.0f),
                juce::Justification::centredRight);
    g.drawText (report.safetyOn ? "Safety limiter reducing " + formatFixed (100.0 * report.limiterShare, 1) +
                                      " % of the time" +
                                      (report.limiterShare > 0.0
                                           ? ", at most " + formatFixed (-report.limiterDeepestDb, 1) + " dB"
                                           : juce::String())
                                : juce::String ("Safety limiter off"),
                juce::Rectangle<float> (right - 440.0f, figuresY + 20.0f, 440.0f, 18.0f),
                juce::Justification::centredRight);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file, bool overwrite, juce::String& error)
{
    SafeOutputFile output (file, error);
    if (!output.isOpen())
        return false;
    {
        auto stream = output.createStream();
        juce::PNGImageFormat png;
        if (stream == nullptr || !png.writeImageToStream (image, *stream))
        {
            error = "cannot write the picture " + shownPath (file) +
                    (output.writeFailure().isNotEmpty() ? ": " + output.writeFailure() : juce::String());
            return false;
        }
        stream->flush();
        if (stream->getStatus().failed())
        {
            error =
                "cannot write the picture " + shownPath (file) + ": " + stream->getStatus().getErrorMessage();
            return false;
        }
    }
    return output.commit (overwrite, error);
}

} // namespace tolvo::render
