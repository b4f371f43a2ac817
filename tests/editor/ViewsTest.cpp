/*
 * Tests the formatting of readings and the meter, pulse and frequency views. Most tests feed a
 * view one tick of data at a time through update() or the content's timer callback, then check its
 * state, its text or single pixels of a painted image. Hold times are counted in such ticks and
 * not in seconds, so the number and order of updates matter. The frequency tests drive the handles
 * with mouse events and read the result back from the processor's parameters.
 */
#include "EditorTestSupport.h"

#include "editor/Formatting.h"
#include "editor/Knob.h"

#include <cmath>

using namespace tolvo;
using namespace tolvo::editortest;
using Role = fam::ThemeRole;

namespace
{
class Views : public EditorFixture
{
protected:
    Meters& meters() { return content().meters(); }
    PulseView& pulse() { return content().pulseView(); }
    FreqView& freq() { return content().freqView(); }

    // Whether a meter bar is filled at a height of the 140 x 502 panel, where
    // the bars run from y 52 (0 dB) to y 474 (-40 dB).
    static bool barFilledAt (const juce::Image& image, int x, int y)
    {
        // Whatever differs from fondo counts as filled, a peak marker included, so the probed
        // heights have to stay clear of the markers.
        return !near (image.getPixelAt (x, y), role (Role::fondo), 2);
    }

    // A fraction of 1 gives 474 - 422 = 52, the top of the bars, and a fraction of 0 gives 474,
    // the bottom.
    static int barY (float db) { return juce::roundToInt (474.0f - Meters::heightFraction (db) * 422.0f); }
};
} // namespace

TEST (Formatting, ReadingsAndGainsHaveOneDecimalAndNoNegativeZero)
{
    // The limit itself still prints as a number; only what lies below -90 becomes "-inf".
    EXPECT_EQ (formatDb (-90.01), "-inf");
    EXPECT_EQ (formatDb (-90.0), "-90.0");
    EXPECT_EQ (formatDb (-3.24), "-3.2");
    EXPECT_EQ (formatDb (0.04), "0.0");
    // Plain rounding would give "-0.0" here, so the sign has to be dropped once the value rounds
    // to zero.
    EXPECT_EQ (formatDb (-0.04), "0.0");
    EXPECT_EQ (formatSignedDb (1.46), "+1.5");
    EXPECT_EQ (formatSignedDb (0.05), "0.1") << "exactly 0.05 takes no plus sign";
    EXPECT_EQ (formatSignedDb (0.06), "+0.1");
    EXPECT_EQ (formatSignedDb (-0.03), "0.0");
    EXPECT_EQ (formatSignedDb (-2.34), "-2.3");
    // Zero has no logarithm, a NaN must not spread into the readings, and 1e-9 would be -180 dB:
    // all three end at the floor of -100.
    EXPECT_FLOAT_EQ (linearToDb (0.0f), -100.0f);
    EXPECT_FLOAT_EQ (linearToDb (std::nanf ("")), -100.0f);
    EXPECT_FLOAT_EQ (linearToDb (1e-9f), -100.0f);
    EXPECT_NEAR (linearToDb (0.5f), -6.0206f, 1e-3f);
}

TEST_F (Views, MeterBarsDecayFastMarkersSlowAndReadingsHoldUntilClicked)
{
    Meters::Levels hit;
    hit.inPeak = { 1.0f, 0.5f };
    meters().update (hit);
    // The bars rise to a new peak in a single update; only the way down is gradual.
    EXPECT_FLOAT_EQ (meters().inFast[0], 1.0f);
    // One reading serves both channels and takes the louder, 1.0 and not 0.5.
    EXPECT_FLOAT_EQ (meters().inHeld, 1.0f);

    const Meters::Levels silence;
    for (int tick = 1; tick <= 10; ++tick)
    {
        meters().update (silence);
        // Each silent tick multiplies the bar by 0.82 and the marker by 0.985. After ten the bar
        // is at about 0.137 (-17.2 dB) while the marker is still at about 0.860 (-1.3 dB).
        EXPECT_NEAR (meters().inFast[0], std::pow (0.82f, (float) tick), 1e-6f) << "tick " << tick;
        EXPECT_NEAR (meters().inSlow[0], std::pow (0.985f, (float) tick), 1e-6f) << "tick " << tick;
    }
    EXPECT_FLOAT_EQ (meters().inHeld, 1.0f) << "the reading stays until clicked";

    const auto image = paintComponent (meters());
    // IN column centre x = 32 + 24.5; its left bar spans 41.5 ... 54.5.
    const int leftBar = 48;
    const float fastDb = linearToDb (std::pow (0.82f, 10.0f));
    // Three pixels either side of the computed top leave room for rounding and a softened edge.
    EXPECT_TRUE (barFilledAt (image, leftBar, barY (fastDb) + 3)) << "bar up to " << fastDb << " dB";
    EXPECT_FALSE (barFilledAt (image, leftBar, barY (fastDb) - 3)) << "and no higher";
    const float markerDb = linearToDb (std::pow (0.985f, 10.0f));
    // The extra pixel aims at the marker's line, which is drawn just above the level it marks.
    const int markerY = juce::roundToInt (474.0f - Meters::heightFraction (markerDb) * 422.0f - 1.0f);
    EXPECT_TRUE (near (image.getPixelAt (leftBar, markerY), role (Role::texto), 8))
        << "marker at " << markerDb << " dB: " << describe (image.getPixelAt (leftBar, markerY));

    // The over indicator is idle: a faint aviso bar above OUT TP.
    EXPECT_TRUE (near (image.getPixelAt (105, 48),
                       over (fam::themePalette().aviso().withAlpha ((juce::uint8) 38), role (Role::panel)),
                       4));

    meters().mouseDown (mouseEventAt (meters(), { 70.0f, 200.0f }));
    // Held values are linear, so the 0 after a click reads as "-inf", not as 0 dB.
    EXPECT_EQ (meters().inHeld, 0.0f);
    EXPECT_EQ (meters().outTpHeld, 0.0f);
    EXPECT_GT (meters().inFast[0], 0.0f) << "a click does not touch the bars";
}

TEST_F (Views, SilentMetersReadMinusInfinityWithEmptyBars)
{
    const auto image = paintComponent (meters());
    // The peak-hold markers lie on the bottom edge (y 473 and 474).
    for (const int x : { 48, 65, 97, 114 })
    {
        // The four positions are the left and right bars of two columns. y 470 lies just above the
        // markers, so a bar of even a few pixels would show.
        EXPECT_FALSE (barFilledAt (image, x, 470)) << x;
        EXPECT_TRUE (near (image.getPixelAt (x, 473), role (Role::texto), 8)) << x;
    }
    // The readings' area holds text either way; compare with a reading of 0.
    EXPECT_EQ (formatDb (linearToDb (meters().inHeld)), "-inf");
    EXPECT_EQ (formatDb (linearToDb (meters().outTpHeld)), "-inf");
}

TEST_F (Views, OverIndicatorLightsForAnOverOrALimiterActionAndHolds45Ticks)
{
    struct Case
    {
        const char* what;
        float truePeak;
        bool limiter;
        bool lights;
    };
    const Case cases[] = {
        { "true peak just above 1.0001", 1.00011f, false, true },
        { "true peak of exactly 1.0001", 1.0001f, false, false },
        { "the limiter alone", 0.5f, true, true },
    };
    for (const auto& c : cases)
    {
        // Cleared for each row, or the hold from the row before would make a row that must stay
        // dark look lit.
        meters().overHold = 0;
        Meters::Levels levels;
        levels.outTruePeak = c.truePeak;
        levels.limiterActive = c.limiter;
        meters().update (levels);
        EXPECT_EQ (meters().overHold > 0, c.lights) << c.what;
    }

    // The last row has to light the indicator, because the countdown starts from its 45 ticks: 44
    // quiet updates leave 1, and one more brings it to 0.
    const Meters::Levels quiet;
    for (int tick = 0; tick < 44; ++tick)
        meters().update (quiet);
    EXPECT_EQ (meters().overHold, 1);
    auto image = paintComponent (meters());
    EXPECT_TRUE (near (image.getPixelAt (105, 48), fam::themePalette().aviso())) << "still lit";
    meters().update (quiet);
    EXPECT_EQ (meters().overHold, 0);
}

TEST_F (Views, ContentTickFlagsTheLimiterFromItsTap)
{
    // -0.1 dB of limiting with no over lights the indicator; a NaN does too.
    for (const float limiter : { -0.1f, std::nanf ("") })
    {
        meters().overHold = 0;
        // Written straight into the tap that the audio side reports through, so one tick of the
        // content shows its decision without any audio being processed.
        processor->getMeterTaps().limiterGainMin.store (limiter);
        content().timerCallback();
        EXPECT_EQ (meters().overHold, Meters::overHoldTicks) << limiter;
    }
    meters().overHold = 0;
    // -0.04 dB is too little to count as limiting, so the indicator stays dark, unlike at -0.1 dB.
    processor->getMeterTaps().limiterGainMin.store (-0.04f);
    content().timerCallback();
    EXPECT_EQ (meters().overHold, 0);
}

TEST_F (Views, NewPulseViewIsAFlatEmptyPlot)
{
    const auto image = paintComponent (pulse());
    const auto panel = role (Role::panel);
    // Simple mode: 726 x 328, zero line at y 175, plot x 14 ... 682.
    // The zero grid line at y 175 with the output line on it.
    const auto line = image.getPixelAt (300, 175);
    // Compared by brightness, since the output line is blended over the grid line; the 0.01
    // absorbs rounding.
    EXPECT_GT (line.getBrightness(),
               over (fam::themePalette().borde().brighter (0.3f), panel).getBrightness() - 0.01f)
        << describe (line);
    EXPECT_GT (image.getPixelAt (300, 174).getBrightness(), panel.getBrightness() + 0.05f)
        << "half the output line";
    // 144 and 206 lie 30 pixels either side of the zero line, where a bar or curve would show
    // first.
    for (const int y : { 60, 120, 174 - 30, 176 + 30, 300 })
        EXPECT_TRUE (near (image.getPixelAt (300, y), panel, 3)) << "nothing at y " << y;
}

TEST_F (Views, PulseBarsStartAboveFiveHundredthsOfADecibelAndClipAtTheEdges)
{
    // Full history of one value each, so every x shows the same bar.
    const auto fill = [this] (float attackMax, float attackMin)
    {
        PulseView::Tick tick;
        tick.frame.attackGainMax = attackMax;
        tick.frame.attackGainMin = attackMin;
        // Updating as many times as the history is long pushes out what the previous call left, so
        // each call to fill starts from a uniform plot.
        for (int i = 0; i < PulseView::historyLength; ++i)
            pulse().update (tick);
        return paintComponent (pulse());
    };
    // The colour of a bar as it appears on screen: acento at 230 of 255 over the panel.
    const auto acento = over (role (Role::acento).withAlpha ((juce::uint8) 230), role (Role::panel));

    // y0 = 175, hh = 143.
    auto image = fill (0.05f, 0.0f);
    EXPECT_FALSE (near (image.getPixelAt (300, 174), acento, 12)) << "0.05 dB draws no bar";
    image = fill (0.06f, 0.0f);
    // A bar of 0.06 dB covers only part of a pixel, so it tints the row instead of reaching the
    // full acento. A rise in red is enough to show it.
    EXPECT_GT (image.getPixelAt (300, 174).getRed(), role (Role::panel).getRed() + 10) << "0.06 dB draws one";

    // Half of hh is 71.5 pixels, so a +12 dB bar covers the row 60 above the zero line but not the
    // one 80 above. At that scale -48 dB would need 286 pixels and is cut at 143: the row 140
    // below is filled, the one 146 below is not.
    image = fill (12.0f, -48.0f);
    EXPECT_TRUE (near (image.getPixelAt (300, 175 - 60), acento, 6)) << "+12 dB reaches half way up";
    EXPECT_FALSE (near (image.getPixelAt (300, 175 - 80), acento, 30)) << "and no further";
    EXPECT_TRUE (near (image.getPixelAt (300, 175 + 140), acento, 6)) << "-48 dB clipped at the bottom";
    EXPECT_FALSE (near (image.getPixelAt (300, 175 + 146), acento, 30));
}

TEST_F (Views, PulseHeaderSaysDeltaAndLevelMatch)
{
    struct Case
    {
        bool levelMatch, delta;
        float gain;
        const char* text;
    };
    // DELTA comes first, and the gain is shown only while level match is on: the last row's 3.0
    // must not appear.
    const Case cases[] = {
        { false, true, 0.0f, "DELTA  \xc2\xb7  LEVEL MATCH OFF" },
        { true, false, -2.34f, "LEVEL MATCH  -2.3 dB" },
        { true, true, 1.26f, "DELTA  \xc2\xb7  LEVEL MATCH  +1.3 dB" },
        { false, false, 3.0f, "LEVEL MATCH OFF" },
    };
    for (const auto& c : cases)
    {
        PulseView::Tick tick;
        tick.levelMatchOn = c.levelMatch;
        tick.deltaOn = c.delta;
        tick.levelMatchGain = c.gain;
        pulse().update (tick);
        // The expected texts hold a middle dot as UTF-8 bytes, so they need fromUTF8 to become the
        // same string.
        EXPECT_EQ (pulse().statusText(), juce::String::fromUTF8 (c.text));
    }
}

TEST_F (Views, WarningBadgePrefersTheLimiterAndHoldsForItsTicks)
{
    fam::UserSettings::setEnglish (true);
    PulseView::Tick tick;
    pulse().update (tick);
    EXPECT_TRUE (pulse().warningText().isEmpty());

    // Safety switched off: 150 ticks of its message.
    tick.safetyOn = false;
    // The change from on to off loads the hold with 150; later ticks with safety still off only
    // count it down.
    pulse().update (tick);
    EXPECT_EQ (pulse().warningText(), "SAFETY OFF: OUTPUT CAN EXCEED 0 dB");

    // The limiter wins while it holds, 75 ticks after its last action.
    tick.limiterGainMin = -1.0f;
    // Loads the limiter's own hold of 75. The safety hold keeps counting behind it, so both run
    // down together.
    pulse().update (tick);
    tick.limiterGainMin = 0.0f;
    for (int i = 0; i < 74; ++i)
        pulse().update (tick);
    // After 74 quiet ticks one is left of the 75, so the limiter's message still stands; the next
    // tick ends it.
    EXPECT_EQ (pulse().warningText(),
               juce::String::fromUTF8 ("SAFETY LIMITER ACTIVE  \xc2\xb7  LOWER OUTPUT"));
    pulse().update (tick);
    EXPECT_EQ (pulse().warningText(), "SAFETY OFF: OUTPUT CAN EXCEED 0 dB") << "76 ticks after the first off";
    fam::UserSettings::setEnglish (false);
    // No update lies between the language change and this check: the text is chosen when it is
    // asked for, not stored with the tick.
    EXPECT_EQ (pulse().warningText(), "SEGURIDAD APAGADA: LA SALIDA PUEDE PASAR DE 0 dB");
    // 76 of the 150 ticks are spent by now, so these 74 use up the rest.
    for (int i = 0; i < 74; ++i)
        pulse().update (tick);
    EXPECT_TRUE (pulse().warningText().isEmpty()) << "150 ticks after safety went off";

    // Switching it on clears the message at once; off again shows it again.
    tick.safetyOn = true;
    pulse().update (tick);
    tick.safetyOn = false;
    pulse().update (tick);
    // Back at the full 150, since going off again counts as a new event.
    EXPECT_EQ (pulse().safetyOffHold, PulseView::safetyOffHoldTicks);
    tick.safetyOn = true;
    pulse().update (tick);
    EXPECT_TRUE (pulse().warningText().isEmpty());

    // The badge: 360 x 26 at (pw / 2 - 166, 41), aviso on the plot.
    tick.limiterGainMin = -1.0f;
    pulse().update (tick);
    // Safety is on here, so the badge comes from the limiter alone.
    const auto image = paintComponent (pulse());
    const auto badge = over (fam::themePalette().aviso().withAlpha ((juce::uint8) 235), role (Role::panel));
    // In a view 726 wide the badge starts at 363 - 166 = 197 and ends at 557, with y from 41 to
    // 67. So 200 and 500 at y 54 are inside, while x 164 and y 69 fall just outside.
    EXPECT_TRUE (near (image.getPixelAt (200, 54), badge, 4)) << describe (image.getPixelAt (200, 54));
    EXPECT_TRUE (near (image.getPixelAt (500, 54), badge, 4)) << describe (image.getPixelAt (500, 54));
    EXPECT_FALSE (near (image.getPixelAt (164, 54), badge, 30)) << "left of the badge";
    EXPECT_FALSE (near (image.getPixelAt (300, 69), badge, 30)) << "below the badge";
}

TEST_F (Views, EditorOpenedWithSafetyOffShowsTheSafetyMessageFirst)
{
    // Set before the tick, so the first state the view is given already has safety off. That must
    // count like a switch from on to off and load the full hold.
    setPlain (ids::guard, 0.0f);
    content().timerCallback();
    EXPECT_EQ (pulse().safetyOffHold, PulseView::safetyOffHoldTicks);
    EXPECT_EQ (content().buttons().safety.getButtonText(), "SAFETY OFF");
    EXPECT_EQ (content().buttons().safety.findColour (juce::TextButton::textColourOffId),
               fam::themePalette().aviso());
}

namespace
{
class FreqViewHandles : public Views
{
protected:
    void SetUp() override
    {
        // The base class has to run first, as the content used on the next line comes from it.
        Views::SetUp();
        content().setAdvanced (true);
        // A failed ASSERT in SetUp keeps the test body from running. The tests below rely on this
        // 266 x 96 size for their pixel positions.
        ASSERT_EQ (freq().getBounds(), juce::Rectangle<int> (472, 458, 266, 96));
    }

    // Moves the four band edges; the view reads them at once.
    void setBands (float detHp, float detLp, float procLo, float procHi)
    {
        setPlain (ids::detHp, detHp);
        setPlain (ids::detLp, detLp);
        setPlain (ids::procLo, procLo);
        setPlain (ids::procHi, procHi);
    }

    // Positions are relative to the frequency view, not to the whole content.
    juce::MouseEvent event (float x, float y) { return mouseEventAt (freq(), { x, y }); }
};
} // namespace

TEST_F (FreqViewHandles, DefaultsReadFullAndPutTheHandlesAtTheMargins)
{
    // A margin of 14 at each side leaves 238 pixels for the axis from 20 Hz to 20 kHz.
    EXPECT_FLOAT_EQ (freq().freqToX (20.0f), 14.0f);
    EXPECT_FLOAT_EQ (freq().freqToX (20000.0f), 266.0f - 14.0f);
    EXPECT_FLOAT_EQ (freq().freqToX (5.0f), 14.0f) << "clamped";
    EXPECT_NEAR (freq().xToFreq (freq().freqToX (1000.0f)), 1000.0, 0.5);
    EXPECT_EQ (FreqView::bandText (parameter (ids::detHp), parameter (ids::detLp)), "FULL");
    EXPECT_EQ (FreqView::bandText (parameter (ids::procLo), parameter (ids::procHi)), "FULL");

    setPlain (ids::detLp, 3000.0f);
    // Only the upper edge has moved, so the lower one reads "OFF" and the text becomes a range
    // instead of "FULL".
    EXPECT_EQ (FreqView::bandText (parameter (ids::detHp), parameter (ids::detLp)),
               "OFF" + juce::String::fromUTF8 (" \xe2\x80\x93 ") +
                   parameter (ids::detLp).getCurrentValueAsText());

    const auto image = paintComponent (freq());
    const auto handle = over (role (Role::texto).withAlpha ((juce::uint8) 230), role (Role::panel));
    // The handles are centred on x 14 and 252. The wide tolerance of 40 allows for softened edges,
    // as 251 is a pixel off the centre.
    EXPECT_TRUE (near (image.getPixelAt (14, 60), handle, 40)) << describe (image.getPixelAt (14, 60));
    EXPECT_TRUE (near (image.getPixelAt (251, 60), handle, 40)) << describe (image.getPixelAt (251, 60));
}

TEST_F (FreqViewHandles, PressPicksTheNearerHandleOfItsZone)
{
    // Range 200 ... 2000 Hz: handles a third of the axis apart.
    setBands (100.0f, 5000.0f, 200.0f, 2000.0f);
    const float lo = freq().freqToX (200.0f);
    const float hi = freq().freqToX (2000.0f);
    const float detLo = freq().freqToX (100.0f);

    struct Case
    {
        const char* what;
        juce::Point<float> at;
        const char* picked; // nullptr: none
    };
    // A handle reaches 12 pixels to each side, and 13 is a miss. The detector's zone ends at y 45.
    // At y 46 the detector's x picks nothing, because the nearest range handle is about 24 pixels
    // away.
    const Case cases[] = {
        { "on the low range handle", { lo, 70.0f }, ids::procLo },
        { "12 pixels right of the high range handle", { hi + 12.0f, 70.0f }, ids::procHi },
        { "13 pixels from both range handles", { lo + 13.0f, 70.0f }, nullptr },
        { "y 45 belongs to the detector", { detLo, 45.0f }, ids::detHp },
        { "y 46 belongs to the range", { detLo, 46.0f }, nullptr },
        { "y 46 on a range handle", { lo, 46.0f }, ids::procLo },
    };
    for (const auto& c : cases)
    {
        const auto* found = freq().handleAt (c.at);
        if (c.picked == nullptr)
            EXPECT_EQ (found, nullptr) << c.what;
        else
            EXPECT_EQ (found, &parameter (c.picked)) << c.what;
    }

    // Handles 10 pixels either side of a press pick the low one: in a view 48
    // wide the open range's handles sit at x 14 and 34.
    setBands (20.0f, 20000.0f, 20.0f, 20000.0f);
    freq().setSize (48, 96);
    EXPECT_EQ (freq().handleAt ({ 24.0f, 70.0f }), &parameter (ids::procLo));
    // Half a pixel past the middle, 10.5 from the low handle and 9.5 from the high one, is enough
    // to change the pick.
    EXPECT_EQ (freq().handleAt ({ 24.5f, 70.0f }), &parameter (ids::procHi));
}

TEST_F (FreqViewHandles, DragsKeepAThirdOfAnOctaveBetweenTheEdgesAndAreUndoable)
{
    struct Case
    {
        const char* parameter;
        float startFrequency;
        float dragToFrequency;
        float expected; // plain value after the drag
    };
    // Range 20 ... 4000 Hz and detector 100 ... 3000 Hz to start from.
    const Case cases[] = {
        { ids::procLo, 20.0f, 19000.0f, std::round (4000.0f / 1.26f) }, // about 3175 Hz
        { ids::procHi, 4000.0f, 20.0f, 100.0f },                        // 25.2 Hz is below its own range
        { ids::detHp, 100.0f, 19000.0f, std::round (3000.0f / 1.26f) },
        { ids::detLp, 3000.0f, 20.0f, std::round (100.0f * 1.26f) },
        { ids::procLo, 20.0f, 1000.0f, 1000.0f },
    };
    for (const auto& c : cases)
    {
        setBands (100.0f, 3000.0f, 20.0f, 4000.0f);
        // The starting values are flushed before the new transaction opens, so that undo takes
        // back the drag and not this setup.
        flushParameterValues (processor->getValueTreeState());
        processor->getUndoManager().beginNewTransaction();

        const bool detector = juce::String (c.parameter).startsWith ("det");
        // Picks the zone by height: 35 is above the split at y 45 and reaches the detector's
        // handles, 70 reaches the range's.
        const float y = detector ? 35.0f : 70.0f;
        freq().mouseDown (event (freq().freqToX (c.startFrequency), y));
        freq().mouseDrag (event (freq().freqToX (c.dragToFrequency), y));
        freq().mouseUp (event (freq().freqToX (c.dragToFrequency), y));
        EXPECT_NEAR (plain (c.parameter), c.expected, 1.0f)
            << c.parameter << " dragged to " << c.dragToFrequency;

        // The dragged value has to be in the state tree before undo, which works on the tree's
        // recorded changes.
        flushParameterValues (processor->getValueTreeState());
        processor->undoRedo (false);
        EXPECT_FLOAT_EQ (plain (c.parameter), c.startFrequency) << c.parameter << " after undo";
    }
}

TEST_F (FreqViewHandles, DoubleClickReturnsAHandleToItsDefault)
{
    setBands (100.0f, 3000.0f, 20.0f, 4000.0f);
    // y 35 lies in the detector's zone, so this resets detLp and leaves the range alone.
    freq().mouseDoubleClick (event (freq().freqToX (3000.0f), 35.0f));
    EXPECT_FLOAT_EQ (plain (ids::detLp), 20000.0f);
    EXPECT_EQ (parameter (ids::detLp).getCurrentValueAsText(), "OFF");
    // The nearest range handle, at 4000 Hz, is near x 197, far beyond the reach of 12 pixels.
    freq().mouseDoubleClick (event (130.0f, 70.0f)); // no handle there
    EXPECT_FLOAT_EQ (plain (ids::procLo), 20.0f);
    EXPECT_FLOAT_EQ (plain (ids::procHi), 4000.0f);
}
