/*
 * Maps four band-edge parameters to positions on one logarithmic axis, and pointer positions back
 * to frequencies. Painting and hit testing both go through freqToX, so a handle can be grabbed
 * where it is drawn; dragging uses its inverse, xToFreq. A press chooses one parameter, and
 * dragParam holds it until the release, so the drag stays with that edge even if the pointer
 * strays into the other zone. Positions are not cached: painting, hit testing and the drag limits
 * read the parameters' current values each time.
 */
#include "editor/FreqView.h"

#include "fam/Fonts.h"
#include "editor/Knob.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"

#include <cmath>

namespace tolvo
{
namespace
{
constexpr float lowestFrequency = 20.0f;
constexpr float highestFrequency = 20000.0f;
constexpr float detectorLineY = 35.0f;
constexpr float rangeTop = 48.0f;
constexpr std::array<float, 8> gridFrequencies{ 50.0f,   100.0f,  200.0f,  500.0f,
                                                1000.0f, 2000.0f, 5000.0f, 10000.0f };

juce::String gridLabel (float frequency)
{
    if (frequency >= 1000.0f)
        return juce::String (static_cast<int> (frequency / 1000.0f)) + "k";
    return juce::String (static_cast<int> (frequency));
}

juce::String valueText (const juce::RangedAudioParameter& parameter)
{
    return parameter.getCurrentValueAsText();
}
} // namespace

// A missing parameter among the other three clears procLo too, so parametersMissing() can answer
// for all four by testing that one pointer.
FreqView::FreqView (juce::AudioProcessorValueTreeState& state)
    : procLo (state.getParameter (ids::procLo))
    , procHi (state.getParameter (ids::procHi))
    , detHp (state.getParameter (ids::detHp))
    , detLp (state.getParameter (ids::detLp))
{
    // The view works on the four together.
    if (procHi == nullptr || detHp == nullptr || detLp == nullptr)
        procLo = nullptr;
    // It paints every pixel of its bounds, corners included.
    setOpaque (true);
}

// The divisor is log (1000) because the axis spans 20000 / 20 = 1000. In a view 328 wide the span
// is 300, so 20 Hz falls at 14, 200 Hz at 114, 2 kHz at 214 and 20 kHz at 314. Frequencies off the
// axis are held at its ends.
float FreqView::freqToX (float frequency) const
{
    const auto span = juce::jmax (0.0f, static_cast<float> (getWidth()) - 2.0f * margin);
    const auto clamped = juce::jlimit (lowestFrequency, highestFrequency, frequency);
    return margin + span * std::log (clamped / lowestFrequency) / std::log (1000.0f);
}

// Inverse of freqToX: with the same 328 wide view, x = 114 is a third of the span and gives 20 *
// 1000^(1/3) = 200 Hz. Points in the margins give the end frequencies, and a view with no span
// gives 20 Hz instead of dividing by zero.
double FreqView::xToFreq (float x) const
{
    const auto span = juce::jmax (0.0f, static_cast<float> (getWidth()) - 2.0f * margin);
    const auto proportion = span > 0.0f ? juce::jlimit (0.0f, 1.0f, (x - margin) / span) : 0.0f;
    return 20.0 * std::pow (1000.0, static_cast<double> (proportion));
}

// The height only selects the band; reach is then measured horizontally, so a handle can be picked
// anywhere along its zone. y = 46 already belongs to the range, a distance of exactly 12 still
// counts, and a tie goes to the low edge.
juce::RangedAudioParameter* FreqView::handleAt (juce::Point<float> position) const
{
    if (parametersMissing())
        return nullptr;
    const bool detector = position.y < detectorZoneBottom;
    auto* low = detector ? detHp : procLo;
    auto* high = detector ? detLp : procHi;
    const auto d1 = std::abs (position.x - freqToX (plainValue (*low)));
    const auto d2 = std::abs (position.x - freqToX (plainValue (*high)));
    if (juce::jmin (d1, d2) > pickDistance)
        return nullptr;
    return d1 <= d2 ? low : high;
}

void FreqView::mouseMove (const juce::MouseEvent& event)
{
    setMouseCursor (handleAt (event.position) != nullptr ? juce::MouseCursor::LeftRightResizeCursor
                                                         : juce::MouseCursor::NormalCursor);
}

// Opens a change gesture so the host can treat the whole drag as one edit; mouseUp closes it. A
// press out of reach leaves dragParam null, and the drag and release then do nothing.
void FreqView::mouseDown (const juce::MouseEvent& event)
{
    dragParam = handleAt (event.position);
    if (dragParam != nullptr)
        dragParam->beginChangeGesture();
}

void FreqView::mouseDrag (const juce::MouseEvent& event)
{
    if (dragParam == nullptr)
        return;

    auto frequency = xToFreq (event.position.x);
    // The moving edge stops against the other one, which never moves: with procHi at 1000 Hz,
    // procLo can reach 1000 / 1.26, about 794 Hz.
    const double ratio = minimumBandRatio;
    if (dragParam == procLo)
        frequency = std::min (frequency, plainValue (*procHi) / ratio);
    else if (dragParam == procHi)
        frequency = std::max (frequency, plainValue (*procLo) * ratio);
    else if (dragParam == detHp)
        frequency = std::min (frequency, plainValue (*detLp) / ratio);
    else if (dragParam == detLp)
        frequency = std::max (frequency, plainValue (*detHp) * ratio);

    // Snapping comes after the band limit and brings the value into the parameter's own range and
    // steps. The host call takes a normalised 0 to 1 value, hence the conversion.
    const auto& range = dragParam->getNormalisableRange();
    dragParam->setValueNotifyingHost (
        range.convertTo0to1 (range.snapToLegalValue (static_cast<float> (frequency))));
    repaint();
}

void FreqView::mouseUp (const juce::MouseEvent&)
{
    if (dragParam != nullptr)
        dragParam->endChangeGesture();
    dragParam = nullptr;
}

// JUCE calls this after the second click's mouseUp, which has already closed the drag gesture, so
// the reset needs a gesture of its own. getDefaultValue() is already normalised and goes to the
// host unconverted.
void FreqView::mouseDoubleClick (const juce::MouseEvent& event)
{
    auto* handle = handleAt (event.position);
    if (handle == nullptr)
        return;
    handle->beginChangeGesture();
    handle->setValueNotifyingHost (handle->getDefaultValue());
    handle->endChangeGesture();
    repaint();
}

// Both edges must read "OFF" to give "FULL". With one open edge the text still shows the pair, for
// example "OFF", the dash and the other edge's value.
juce::String FreqView::bandText (const juce::RangedAudioParameter& low,
                                 const juce::RangedAudioParameter& high)
{
    const auto lowText = valueText (low);
    const auto highText = valueText (high);
    if (lowText == "OFF" && highText == "OFF")
        return "FULL";
    return lowText + juce::String::fromUTF8 (" \xe2\x80\x93 ") + highText;
}

void FreqView::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    // The 64 is the 48 above the band plus 16 below it for the labels. At height 150 the band is
    // 86 tall, from y = 48 to 134, and the labels start at 136.
    const auto bandHeight = juce::jmax (height - 64.0f, 0.0f);

    fillPanel (g, getLocalBounds().toFloat(), 6.0f);

    g.setFont (fam::plainFont (9.5f));
    for (const auto frequency : gridFrequencies)
    {
        const auto x = freqToX (frequency);
        g.setColour (bordeColour());
        g.fillRect (x, rangeTop, 1.0f, bandHeight);
        g.setColour (themeColour (Role::rotulos));
        g.drawText (gridLabel (frequency), juce::Rectangle<float> (x - 20.0f, height - 14.0f, 40.0f, 12.0f),
                    juce::Justification::centred, false);
    }

    // The panel and the frequency grid are already drawn by now, so a view without its parameters
    // still shows an empty axis.
    if (parametersMissing())
        return;

    const auto x1 = freqToX (plainValue (*procLo));
    const auto x2 = freqToX (plainValue (*procHi));
    // At least one pixel, so the band stays visible when its edges meet and the gradient never has
    // zero length.
    const auto bandWidth = juce::jmax (x2 - x1, 1.0f);
    g.setGradientFill (
        juce::ColourGradient (themeColour (Role::acento).withAlpha (static_cast<juce::uint8> (71)), x1, 0.0f,
                              themeColour (Role::secundario).withAlpha (static_cast<juce::uint8> (71)),
                              x1 + bandWidth, 0.0f, false));
    g.fillRect (x1, rangeTop, bandWidth, bandHeight);

    g.setColour (themeColour (Role::texto).withAlpha (static_cast<juce::uint8> (230)));
    for (const auto x : { x1, x2 })
    {
        g.fillRect (x - 1.0f, rangeTop, 2.0f, bandHeight);
        // The circle's centre is at bandHeight + 42, which is 6 above the band's bottom edge.
        g.fillEllipse (x - 4.5f, bandHeight + 37.5f, 9.0f, 9.0f);
    }

    const auto xd1 = freqToX (plainValue (*detHp));
    const auto xd2 = freqToX (plainValue (*detLp));
    g.setColour (themeColour (Role::rotulos));
    g.fillRect (xd1, detectorLineY, juce::jmax (xd2 - xd1, 1.0f), 2.0f);
    for (const auto x : { xd1, xd2 })
    {
        // Tick and circle are both centred on y = 36, the middle of the 2 pixel detector line that
        // starts at 35.
        g.fillRect (x - 1.0f, 31.0f, 2.0f, 10.0f);
        g.fillEllipse (x - 3.5f, 32.5f, 7.0f, 7.0f);
    }

    g.setFont (fam::makeFont (10.0f));
    g.setColour (themeColour (Role::rotulos));
    g.drawText ("DETECTOR  " + bandText (*detHp, *detLp),
                juce::Rectangle<float> (14.0f, 3.0f, width - 28.0f, 14.0f), juce::Justification::centredLeft,
                false);
    g.setColour (themeColour (Role::texto));
    g.drawText ("RANGE  " + bandText (*procLo, *procHi),
                juce::Rectangle<float> (14.0f, 16.0f, width - 28.0f, 14.0f), juce::Justification::centredLeft,
                false);
}

} // namespace tolvo
