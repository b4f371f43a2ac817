/*
 * Checks ReaperEmbed from its geometry outwards. The first tests call the static functions for
 * layout and pulse shape, which need no processor, and compare them with worked numbers. The
 * fixture tests then set parameters, render the view into an image or send it mouse messages, and
 * probe pixels at places taken from the same layoutFor, so a drawing test relies on the layout
 * tests holding. Theme and language are global state, which the fixture sets to a known start
 * before each test.
 */
#include "processor/ReaperEmbed.h"

#include "fam/Theme.h"
#include "fam/UserSettings.h"
#include "processor/Parameters.h"
#include "processor/TolvoAudioProcessor.h"
#include "tests/fam/FamTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using namespace tolvo;
using Role = fam::ThemeRole;

namespace
{
// Marks an expected position as not compared. NaN is unequal even to itself, so it has to be
// recognised with std::isnan.
constexpr float notChecked = std::numeric_limits<float>::quiet_NaN();
constexpr float pi = juce::MathConstants<float>::pi;

std::string describe (juce::Rectangle<float> r)
{
    return r.toString().toStdString();
}

std::string describe (juce::Colour c)
{
    // Includes the alpha digits, as the comparisons in near also cover alpha.
    return c.toDisplayString (true).toStdString();
}

// Compares alpha, red, green and blue one by one. A tolerance of 0 demands the exact colour; a few
// steps allow for antialiased edges.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    const auto close = [tolerance] (int x, int y) { return std::abs (x - y) <= tolerance; };
    return close (a.getAlpha(), b.getAlpha()) && close (a.getRed(), b.getRed()) &&
           close (a.getGreen(), b.getGreen()) && close (a.getBlue(), b.getBlue());
}

int familyIndex (const char* key)
{
    for (size_t i = 0; i < fam::familyThemes.size(); ++i)
        if (std::string (fam::familyThemes[i].key) == key)
            return static_cast<int> (i);
    // No family has this key. The outline test uses the same value to mean the factory theme.
    return -1;
}

// Reads the palette in force at the time of the call, so select a theme before asking for expected
// colours.
juce::Colour role (Role r)
{
    return fam::themePalette()[r];
}

// Every rectangle of the layout, with where it belongs, for checks that hold
// for all of them.
std::vector<std::pair<std::string, juce::Rectangle<float>>> allRectangles (const EmbedLayout& layout)
{
    std::vector<std::pair<std::string, juce::Rectangle<float>>> result;
    // Goes through unused cards too, so callers also get the empty rectangles and must decide
    // whether to skip them.
    for (size_t i = 0; i < layout.cards.size(); ++i)
    {
        const auto& card = layout.cards[i];
        const auto card_ = "card " + std::to_string (i) + " ";
        result.push_back ({ card_ + "dial", card.dial });
        result.push_back ({ card_ + "label", card.label });
        result.push_back ({ card_ + "value", card.value });
    }
    result.push_back ({ "curve", layout.curve });
    return result;
}

// A processor and its embedded view, in English with the factory theme, with
// a settings folder of its own.
class ReaperEmbedTest : public fam::test::FamTest
{
protected:
    void SetUp() override
    {
        FamTest::SetUp();
        fam::UserSettings::setEnglish (true);
        fam::selectFactoryTheme();
        processor = std::make_unique<TolvoAudioProcessor>();
        embed = std::make_unique<ReaperEmbed> (*processor);
        // A fixed answer keeps a key held on the test machine from influencing the mouse handling.
        embed->shiftIsDown = [] { return false; };
    }

    void TearDown() override
    {
        // The view was built on the processor, so it has to go first.
        embed.reset();
        processor.reset();
        FamTest::TearDown();
    }

    juce::RangedAudioParameter* parameter (const char* id)
    {
        return processor->getValueTreeState().getParameter (id);
    }

    // Takes the value in the parameter's own units, such as -100 to 100 for ATTACK, and normalises
    // it for the call. The id must name an existing parameter.
    void setPlain (const char* id, float value)
    {
        auto* p = parameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // The view drawn as REAPER's paint draws it: into an image of the
    // physical size, through a graphics context scaled to logical units.
    juce::Image render (float width, float height, float scale = 1.0f)
    {
        // At scale 2 a 300 x 100 view gives an image of 600 x 200, while draw still receives 300 x
        // 100. The software image type keeps the pixels readable and independent of the platform's
        // renderer.
        juce::Image image (juce::Image::ARGB, juce::roundToInt (width * scale),
                           juce::roundToInt (height * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        embed->draw (g, { width, height });
        return image;
    }

    // A left-button press or release at a logical point of a view of that
    // size, as REAPER sends it.
    void mouse (int message, float width, float height, juce::Point<float> at)
    {
        reaper::REAPER_FXEMBED_DrawInfo info{};
        info.width = juce::roundToInt (width);
        info.height = juce::roundToInt (height);
        // The message carries whole numbers, so a fractional point moves slightly: the centre of
        // the first dial at 300 x 100 is (36.525, 48.775) and is sent as (37, 49).
        info.mouse_x = juce::roundToInt (at.x);
        info.mouse_y = juce::roundToInt (at.y);
        // The structure travels as an integer holding its address and lives only for the duration
        // of this call.
        embed->embedMessage (message, 0, reinterpret_cast<Steinberg::TPtrInt> (&info));
    }

    std::unique_ptr<TolvoAudioProcessor> processor;
    std::unique_ptr<ReaperEmbed> embed;
};

// The pixel under a logical point of an image drawn at a scale.
juce::Colour pixelAt (const juce::Image& image, juce::Point<float> logical, float scale)
{
    // Takes the pixel that contains the point: 36.3 at scale 2 is 72.6, which lies in pixel 72.
    // Rounding would pick its neighbour.
    return image.getPixelAt (static_cast<int> (std::floor (logical.x * scale)),
                             static_cast<int> (std::floor (logical.y * scale)));
}

// The point of a dial's arc at an angle, clockwise from 12 o'clock, for a dial
// drawn into `area` (the arc's radius is half its smaller side).
juce::Point<float> onArc (juce::Rectangle<float> area, float angle)
{
    // A full turn of 2 pi points straight up. The angles 1.6 pi and 2.4 pi used below therefore
    // lie 72 degrees left and right of 12 o'clock.
    const auto r = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    return { area.getCentreX() + r * std::sin (angle), area.getCentreY() - r * std::cos (angle) };
}
} // namespace

// Runs a table of view sizes through layoutFor. Each row fixes the mode, scale, number of cards
// and the main sizes, and the loop then checks that no part leaves the view.
TEST (ReaperEmbedLayout, EachAreaGetsItsArrangementScaleCardsAndCurve)
{
    using M = EmbedLayout::Mode;
    const struct
    {
        float width, height;
        int mode;
        // Sizes inside the view grow with this factor, but the outermost inset of 3 does not, as
        // the expected corners below show.
        float scale;
        int count;
        bool labels; // a dial-less card may have no room for its name
        bool compact, bigDial;
        // Where a card stacks its parts, the dial gets the inner height less 22 scaled units for
        // the two texts: at 300 x 100 and scale 1.225 that is 84.2 - 26.95 = 57.25.
        float dialSide;                // 0: no dials
        // In the stacked arrangements the top is 3 + 14 x scale, so 1.225 gives 20.15. The left
        // edge is 3 + 4 x scale, which gives 7.9, unless the dial is narrower than its column: at
        // 250 x 66 a 30 wide dial is centred in a column of 40, which moves it from 7 to 12.
        juce::Point<float> firstDial;  // top-left corner
        // In the tall mode the curve takes the full inner width and 0.6 of that as its height: 100
        // - 2 x 7 = 86 wide and 51.6 high.
        float curveWidth, curveHeight; // 0: no curve
        const char* what;
    } rows[] = {
        // clang-format off
        { 200, 30,  M::row,  1.0f,      3, true,  true,  false, 20.0f,    { 6.0f, 5.0f },      0.0f,     0.0f,     "strip: three cards with short texts, no room for the curve" },
        { 110, 30,  M::row,  1.0f,      2, true,  true,  false, 16.0f,    { 6.0f, 7.0f },      0.0f,     0.0f,     "strip: two cards with reduced dials" },
        { 60,  20,  M::row,  1.0f,      2, false, true,  false, 0.0f,     { notChecked, 0.0f }, 0.0f,    0.0f,     "strip: values only, too low for names" },
        { 300, 100, M::wide, 1.225f,    3, true,  false, true,  57.25f,   { 7.9f, 20.15f },    83.05f,   76.85f,   "the preferred 3:1, scaled" },
        { 400, 200, M::wide, 1.64167f,  2, true,  false, true,  144.75f,  { 9.567f, 25.983f }, 0.0f,     0.0f,     "largest slot: dials too wide for three columns" },
        { 246, 96,  M::wide, 1.0f,      3, true,  false, true,  60.0f,    { 7.0f, 17.0f },     0.0f,     0.0f,     "wide: three columns, no room for the curve" },
        { 250, 66,  M::wide, 1.0f,      3, true,  false, false, 30.0f,    { 12.0f, 17.0f },    92.0f,    46.0f,    "wide: narrowest columns (the longest texts fit 40)" },
        { 390, 45,  M::wide, 1.0f,      3, true,  false, false, 33.0f,    { 6.0f, 6.0f },      111.0f,   31.0f,    "wide but below 54: row, inset 3 more, with the curve" },
        { 150, 45,  M::wide, 1.0f,      2, true,  true,  false, 33.0f,    { 6.0f, 6.0f },      0.0f,     0.0f,     "wide but below 54: two cards in a row" },
        { 90,  56,  M::wide, 1.0f,      2, true,  true,  false, 0.0f,     { notChecked, 0.0f }, 0.0f,    0.0f,     "wide but below 54 and narrow: names and values only" },
        { 100, 200, M::tall, 1.0f,      3, true,  true,  false, 41.0f,    { 7.0f, 17.0f },     86.0f,    51.6f,    "tall, unscaled: MIX below, curve at the bottom" },
        { 200, 400, M::tall, 1.763636f, 3, true,  false, true,  86.418f,  { 10.0545f, 27.691f }, 179.891f, 107.935f, "tall, scaled" },
        { 60,  100, M::tall, 1.0f,      2, true,  true,  false, 21.0f,    { 7.0f, 17.0f },     46.0f,    27.6f,    "tall and small: no room for MIX, curve below" },
        // clang-format on
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.width) + " x " + std::to_string (row.height) + ": " + row.what);
        const juce::Rectangle<float> area (row.width, row.height);
        const auto layout = ReaperEmbed::layoutFor (area);

        EXPECT_EQ (layout.mode, row.mode);
        EXPECT_NEAR (layout.scale, row.scale, 1e-4f);
        EXPECT_EQ (layout.count, row.count);
        EXPECT_EQ (layout.compact, row.compact);
        EXPECT_EQ (layout.bigDial, row.bigDial);
        // This is a one-way check. It fails when columns is set in the strip mode or without
        // dials; a layout with columns unset passes in each row, which the wide sizes that fall
        // back to a row need.
        EXPECT_EQ (layout.columns, row.mode != M::row && row.dialSide > 0.0f && layout.columns)
            << "only the wide and tall arrangements stack a card's parts";
        EXPECT_EQ (layout.dialLess, row.dialSide == 0.0f);

        // Visits all three cards and not just the used ones, because a card beyond the count must
        // be left empty and not hold stale or default-sized parts.
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE ("card " + std::to_string (i));
            const auto& card = layout.cards[static_cast<size_t> (i)];
            if (i >= layout.count)
            {
                EXPECT_TRUE (card.dial.isEmpty() && card.label.isEmpty() && card.value.isEmpty())
                    << describe (card.dial) << " " << describe (card.label) << " " << describe (card.value);
                continue;
            }
            EXPECT_NEAR (card.dial.getWidth(), row.dialSide, 0.01f) << describe (card.dial);
            EXPECT_NEAR (card.dial.getHeight(), row.dialSide, 0.01f) << describe (card.dial);
            EXPECT_EQ (card.label.isEmpty(), !row.labels) << describe (card.label);
            EXPECT_FALSE (card.value.isEmpty()) << describe (card.value);
        }

        // Rows without dials have no corner to compare.
        if (!std::isnan (row.firstDial.x))
        {
            EXPECT_NEAR (layout.cards[0].dial.getX(), row.firstDial.x, 0.01f)
                << describe (layout.cards[0].dial);
            EXPECT_NEAR (layout.cards[0].dial.getY(), row.firstDial.y, 0.01f)
                << describe (layout.cards[0].dial);
        }

        EXPECT_NEAR (layout.curve.getWidth(), row.curveWidth, 0.01f) << describe (layout.curve);
        EXPECT_NEAR (layout.curve.getHeight(), row.curveHeight, 0.01f) << describe (layout.curve);

        // Scaling about the wrong origin or a missed inset shows as a part
        // outside the view.
        for (const auto& [where, r] : allRectangles (layout))
        {
            if (!r.isEmpty())
            {
                // The small margin absorbs float rounding where a part ends exactly on the inset.
                // Empty parts are skipped, as their position has no meaning.
                EXPECT_TRUE (area.expanded (0.001f).contains (r)) << where << " " << describe (r);
            }
        }
    }
}

TEST (ReaperEmbedLayout, ColumnsAndTextWidthsFollowTheArrangement)
{
    // The strip's cards: dial, then the text column beside it; 28 wide texts
    // are compact, 48 wide ones are not.
    const auto strip = ReaperEmbed::layoutFor ({ 200.0f, 30.0f });
    EXPECT_FALSE (strip.columns);
    for (int i = 0; i < 3; ++i)
    {
        const auto& card = strip.cards[static_cast<size_t> (i)];
        // The text starts 2 beyond the dial: with the first dial at 6 and 20 wide, the name begins
        // at 28 and ends at 56.
        EXPECT_NEAR (card.label.getX(), card.dial.getRight() + 2.0f, 1e-4f) << "card " << i;
        EXPECT_NEAR (card.label.getWidth(), 28.0f, 1e-4f) << "card " << i;
        // The name line takes 12 below the inset of 3, which puts the value at 15.
        EXPECT_NEAR (card.value.getY(), 3.0f + 12.0f, 1e-4f) << "card " << i;
    }

    const auto wideRow = ReaperEmbed::layoutFor ({ 390.0f, 45.0f });
    EXPECT_NEAR (wideRow.cards[0].label.getWidth(), 48.0f, 1e-4f);
    EXPECT_NEAR (wideRow.cards[0].label.getY(), 7.0f, 1e-4f)
        << "row top is inset 3 more inside the wide mode";

    // Tall: MIX centred below ATTACK and SUSTAIN.
    const auto tall = ReaperEmbed::layoutFor ({ 100.0f, 200.0f });
    EXPECT_TRUE (tall.columns);
    // The inner area runs from 7 to 93, so its middle is 50. The two upper cards sit on either
    // side of it.
    EXPECT_NEAR (tall.cards[2].dial.getCentreX(), 50.0f, 1e-4f) << describe (tall.cards[2].dial);
    // A card is 63 high, made of the 41 dial and 22 of text, and a gap of 4 follows: MIX starts at
    // 74.
    EXPECT_NEAR (tall.cards[2].label.getY(), 7.0f + 63.0f + 4.0f, 1e-4f) << describe (tall.cards[2].label);
    // One more card and gap put the curve at 141. With its height of 51.6 it ends at 192.6, just
    // inside the lower inset at 193.
    EXPECT_NEAR (tall.curve.getY(), 7.0f + 63.0f + 4.0f + 63.0f + 4.0f, 1e-4f) << describe (tall.curve);

    // A dial-less strip with room for names splits its height between name
    // and value.
    const auto bare = ReaperEmbed::layoutFor ({ 90.0f, 56.0f });
    // The inner width of 78 less a gap of 6 leaves two cards of 36, so the second starts at 48.
    EXPECT_NEAR (bare.cards[1].value.getX(), 6.0f + 36.0f + 6.0f, 1e-4f) << describe (bare.cards[1].value);
    // The height of 56 less 7 at top and bottom leaves 42, which name and value share equally.
    EXPECT_NEAR (bare.cards[0].label.getHeight(), 21.0f, 1e-4f) << describe (bare.cards[0].label);
    EXPECT_NEAR (bare.cards[0].value.getHeight(), 21.0f, 1e-4f) << describe (bare.cards[0].value);
}

TEST (ReaperEmbedLayout, AbsurdAreasGiveFiniteEmptyOrBoundedLayouts)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // Covers empty, negative, NaN, infinite, huge and sliver-thin areas. In the last one the
    // position is so large that adding the size of 100 is lost in float precision.
    const juce::Rectangle<float> areas[] = {
        { 0.0f, 0.0f },   { -50.0f, -20.0f }, { nan, 30.0f },       { 300.0f, nan },
        { inf, inf },     { 1e9f, 1e9f },     { 40.0f, 0.001f },    { 0.001f, 40.0f },
        { 3.0f, 400.0f }, { 5000.0f, 41.0f }, { nan, nan, 10, 10 }, { -1e30f, 1e30f, 100.0f, 100.0f },
    };
    for (const auto& area : areas)
    {
        SCOPED_TRACE (describe (area));
        const auto layout = ReaperEmbed::layoutFor (area);
        // The scale never drops below 1, even for areas too small to hold a card, so later
        // divisions or multiplications by it stay harmless.
        EXPECT_TRUE (std::isfinite (layout.scale) && layout.scale >= 1.0f) << layout.scale;
        // The right and bottom edges are checked apart from position and size, because the sum of
        // two finite floats can still overflow. A NaN width fails the comparison with 0 as well.
        for (const auto& [where, r] : allRectangles (layout))
            EXPECT_TRUE (std::isfinite (r.getX()) && std::isfinite (r.getY()) && r.getWidth() >= 0.0f &&
                         r.getHeight() >= 0.0f && std::isfinite (r.getRight()) &&
                         std::isfinite (r.getBottom()))
                << where << " " << describe (r);
    }
}

TEST (ReaperEmbedPulse, EnvelopeAndPulseHaveTheirDefiningValues)
{
    // The plain hit rises linearly to 1 at t = 0.07 and then falls as exp(-3.5 x (t - 0.07)),
    // about 0.039 at t = 1. Full ATTACK or SUSTAIN is worth 12 dB, a factor of 10 to the power 0.6
    // or about 3.98. Half way up the rise only half the attack gain applies, so -100 % gives 0.5 x
    // 10 to the power -0.3, about 0.25.
    const struct
    {
        float t, attack, sustain, mix, expected;
        const char* what;
    } rows[] = {
        { 0.0f, 0.0f, 0.0f, 100.0f, 0.0f, "the hit starts from silence" },
        { 0.035f, 0.0f, 0.0f, 100.0f, 0.5f, "half way up the rise" },
        { 0.07f, 0.0f, 0.0f, 100.0f, 1.0f, "the top of the rise" },
        { 1.0f, 0.0f, 0.0f, 100.0f, std::exp (-3.5f * 0.93f), "the end of the decay" },
        { 0.07f, 100.0f, 0.0f, 100.0f, std::pow (10.0f, 0.6f),
          "ATTACK +100 % at MIX 100 % adds 12 dB at the top" },
        { 0.07f, 100.0f, 0.0f, 0.0f, 1.0f, "MIX 0 % leaves the hit as it is" },
        { 0.035f, -100.0f, 0.0f, 100.0f, 0.5f * std::pow (10.0f, -0.3f), "the attack gain follows the rise" },
        { 1.0f, 0.0f, 100.0f, 100.0f,
          std::exp (-3.5f * 0.93f) * std::pow (10.0f, 0.6f * (1.0f - std::exp (-20.0f / 3.0f * 0.93f))),
          "the sustain gain grows in over the tail" },
    };
    // The tolerance is absolute up to 1 and relative above it, so the expected 3.98 is allowed
    // about 0.0004.
    for (const auto& row : rows)
        EXPECT_NEAR (ReaperEmbed::pulse (row.t, row.attack, row.sustain, row.mix), row.expected,
                     1e-4f * juce::jmax (1.0f, row.expected))
            << row.what << " (t " << row.t << ", attack " << row.attack << ", sustain " << row.sustain
            << ", mix " << row.mix << ")";

    // The points 0.069 and 0.07 lie on both sides of the switch from rise to decay. Exact equality
    // means that neutral settings must give a gain of exactly 1.
    for (const float t : { 0.0f, 0.02f, 0.069f, 0.07f, 0.3f, 1.0f })
        EXPECT_EQ (ReaperEmbed::env (t), ReaperEmbed::pulse (t, 0.0f, 0.0f, 100.0f)) << "t " << t;
}

TEST (ReaperEmbedPulse, CurvePeaksAndScalesAsTheSettingsDictate)
{
    // Both curves are divided by 1.05 x peak, where peak is the highest processed value but at
    // least 1. The plain hit reaches 0.972 at its highest sample, so it is drawn at 0.972 / 1.05 =
    // 0.9257. With full ATTACK the peak is 3.474: the processed top becomes 1 / 1.05 = 0.952 and
    // the reference shrinks to 0.2665.
    const struct
    {
        float attack, sustain, mix;
        int highestSample;
        float peak, processedTop, referenceTop;
    } rows[] = {
        { 0.0f, 0.0f, 0.0f, 5, 1.0f, 0.9257f, 0.9257f },
        { 100.0f, 0.0f, 100.0f, 5, 3.474f, 0.952381f, 0.2665f },
        { 0.0f, 100.0f, 100.0f, 14, 1.417f, 0.952381f, 0.6533f },
        // A hit made smaller is not enlarged to fill the box.
        { -100.0f, -100.0f, 100.0f, 3, 1.0f, 0.2529f, 0.9257f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE ("attack " + std::to_string (row.attack) + ", sustain " + std::to_string (row.sustain) +
                      ", mix " + std::to_string (row.mix));
        const auto curve = ReaperEmbed::pulseCurve (row.attack, row.sustain, row.mix);
        const auto highest = std::max_element (curve.processed.begin(), curve.processed.end());
        const auto highestReference = std::max_element (curve.reference.begin(), curve.reference.end());

        EXPECT_EQ (highest - curve.processed.begin(), row.highestSample);
        EXPECT_NEAR (*highest, row.processedTop, 0.0005f);
        EXPECT_NEAR (curve.peak, row.peak, 0.001f);
        EXPECT_NEAR (*highestReference, row.referenceTop, 0.0005f);
        // Samples lie 1/64 apart. At k = 4 the plain hit is still rising, at 0.0625 / 0.07 = 0.89;
        // at k = 5 it is just past the top, at 0.97.
        EXPECT_EQ (highestReference - curve.reference.begin(), 5) << "the plain hit always tops at k = 5";
    }

    // Without any shaping the processed curve is the reference outline.
    const auto plain = ReaperEmbed::pulseCurve (0.0f, 0.0f, 100.0f);
    // Compared exactly, since both outlines should come from the same values and the same divisor.
    for (int k = 0; k < PulseCurve::points; ++k)
        EXPECT_EQ (plain.processed[static_cast<size_t> (k)], plain.reference[static_cast<size_t> (k)])
            << "k " << k;
}

TEST_F (ReaperEmbedTest, OutlineIsDarkerOnALightBackgroundAndLighterOnADarkOne)
{
    // The 20 % mix is cut off and not rounded: 227 x 0.8 = 181.6 gives 181 for claro, and 13 + 0.2
    // x 242 = 61.4 gives 61 for the factory theme.
    const struct
    {
        int family; // -1: the factory theme
        juce::Colour expected;
        bool darker;
    } rows[] = {
        { -1, juce::Colour (59, 61, 67), false },                      // 0a0d14 moved 20 % toward white
        { familyIndex ("claro"), juce::Colour (178, 181, 178), true }, // dfe3df moved 20 % toward black
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.family < 0 ? "factory" : "claro");
        if (row.family < 0)
            fam::selectFactoryTheme();
        else
            fam::selectFamilyTheme (row.family);

        // Has to follow the theme selection, as does the background read below, because both take
        // the palette as it is now.
        const auto image = render (300.0f, 100.0f);
        const auto background = role (Role::fondo);
        // The top and left edges are covered exactly, so a rounded instead of
        // truncated mix shows there; the renderer leaves the far edges a
        // hair short of full coverage.
        const struct
        {
            juce::Point<int> at;
            int tolerance;
        } probes[] = { { { 150, 0 }, 0 }, { { 0, 50 }, 0 }, { { 299, 50 }, 1 }, { { 150, 99 }, 1 } };
        for (const auto& probe : probes)
        {
            const auto seen = image.getPixelAt (probe.at.x, probe.at.y);
            EXPECT_TRUE (near (seen, row.expected, probe.tolerance))
                << "at " << probe.at.toString() << ": expected " << describe (row.expected) << ", drawn "
                << describe (seen);
        }
        // One pixel further in, the untouched background must already show.
        EXPECT_EQ (image.getPixelAt (150, 1), background) << "the outline is one pixel thick";
        const auto outline = image.getPixelAt (150, 0);
        // Checks the direction of the mix on its own, so a wrong choice between black and white is
        // named even if the colours in the table change.
        EXPECT_EQ (outline.getPerceivedBrightness() < background.getPerceivedBrightness(), row.darker)
            << "outline " << describe (outline) << " on " << describe (background);
    }
}

TEST_F (ReaperEmbedTest, DialArcsShowEachCardsColourFromItsOrigin)
{
    // ATTACK full up: the arc runs from 12 o'clock clockwise to the end.
    // SUSTAIN full down: from the start to 12 o'clock. MIX half: from the
    // start to 12 o'clock, as MIX has no zero in the middle.
    setPlain (ids::attack, 100.0f);
    setPlain (ids::sustain, -100.0f);
    setPlain (ids::mix, 50.0f);

    // Drawing at twice the size gives the thin arcs more fully covered pixels to probe.
    constexpr float scale = 2.0f;
    const auto layout = ReaperEmbed::layoutFor ({ 300.0f, 100.0f });
    // The probes index all three cards and use the inset of big dials, so the test cannot go on
    // without either.
    ASSERT_EQ (layout.count, 3);
    ASSERT_TRUE (layout.bigDial);
    // The unlit part of the arc is the plate colour, slightly brightened.
    const auto track = role (Role::placa).brighter (0.08f);

    // Each dial is probed 72 degrees to both sides of 12 o'clock, once where its arc should be and
    // once where only the track should show. Together they tell a bipolar arc from one that fills
    // from the start.
    const struct
    {
        int card;
        float angle;
        juce::Colour expected;
        const char* what;
    } probes[] = {
        { 0, 2.4f * pi, role (Role::acento), "ATTACK's arc, right of 12 o'clock" },
        { 0, 1.6f * pi, track, "ATTACK's track left of zero: a bipolar arc starts at zero" },
        { 1, 1.6f * pi, role (Role::secundario), "SUSTAIN's arc, left of 12 o'clock" },
        { 1, 2.4f * pi, track, "SUSTAIN's track right of zero" },
        { 2, 1.6f * pi, role (Role::destacado), "MIX's arc, from the start" },
        { 2, 2.4f * pi, track, "MIX's track beyond its value" },
    };

    // The order matters: the first pass sees the view at rest, and the second presses the button
    // and leaves ATTACK held until the release after the loop.
    for (const bool dragging : { false, true })
    {
        SCOPED_TRACE (dragging ? "while ATTACK is dragged" : "at rest");
        if (dragging)
            mouse (513, 300.0f, 100.0f, layout.cards[0].dial.getCentre());
        ASSERT_EQ (embed->draggedParameter(), dragging ? parameter (ids::attack) : nullptr);

        const auto image = render (300.0f, 100.0f, scale);
        for (const auto& probe : probes)
        {
            // Big dials are drawn 7.5 inside their rectangle.
            const auto dial = layout.cards[static_cast<size_t> (probe.card)].dial.reduced (7.5f);
            const auto at = onArc (dial, probe.angle);
            auto expected = probe.expected;
            // Only the arc of the held card is brightened. Its track and the other cards keep
            // their colours, and the arc's extent must not change, as a press alone moves no
            // value.
            if (dragging && probe.card == 0 && probe.expected == role (Role::acento))
                expected = expected.brighter (0.15f);
            const auto seen = pixelAt (image, at, scale);
            EXPECT_TRUE (near (seen, expected, 2)) << probe.what << " at " << at.toString() << ": expected "
                                                   << describe (expected) << ", drawn " << describe (seen);
        }
    }
    mouse (514, 300.0f, 100.0f, layout.cards[0].dial.getCentre());
    EXPECT_EQ (embed->draggedParameter(), nullptr);
}

TEST_F (ReaperEmbedTest, DialLessValueOfTheDraggedControlTakesItsCardColour)
{
    const auto layout = ReaperEmbed::layoutFor ({ 60.0f, 20.0f });
    ASSERT_TRUE (layout.dialLess);
    // Counts the pixels of a card's value area that come near the accent colour. The wide
    // tolerance of 40 admits the antialiased edges of small text.
    const auto accentPixels = [&] (const juce::Image& image, int card)
    {
        int count = 0;
        const auto area = layout.cards[static_cast<size_t> (card)].value.toNearestInt();
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += near (image.getPixelAt (x, y), role (Role::acento), 40) ? 1 : 0;
        return count;
    };

    EXPECT_EQ (accentPixels (render (60.0f, 20.0f), 0), 0) << "at rest the values are in the text colour";
    // A card without dial and name is grabbed by its value, so the press goes to the centre of
    // that text.
    mouse (513, 60.0f, 20.0f, layout.cards[0].value.getCentre());
    ASSERT_EQ (embed->draggedParameter(), parameter (ids::attack));
    const auto dragged = render (60.0f, 20.0f);
    // A few pixels are asked for and not an exact count, since glyph shapes depend on the font
    // renderer.
    EXPECT_GT (accentPixels (dragged, 0), 3) << "ATTACK's value while it is dragged";
    EXPECT_EQ (accentPixels (dragged, 1), 0) << "SUSTAIN's value is not dragged";
    // Ends the drag, so that the view is not destroyed with a control still held.
    mouse (514, 60.0f, 20.0f, layout.cards[0].value.getCentre());
}

TEST_F (ReaperEmbedTest, CurveShowsTheShapedHitOverTheReferenceOrIsAbsent)
{
    // The same settings as the second row of the curve table, so the tops at 0.952 for the shaped
    // hit and 0.2665 for the reference apply here.
    setPlain (ids::attack, 100.0f);
    setPlain (ids::sustain, 0.0f);
    setPlain (ids::mix, 100.0f);

    constexpr float scale = 2.0f;
    const auto layout = ReaperEmbed::layoutFor ({ 300.0f, 100.0f });
    ASSERT_FALSE (layout.curve.isEmpty());
    const auto image = render (300.0f, 100.0f, scale);

    // The outline is drawn inside a padding of 3 scaled units, here 3.675, so the shares of the
    // height refer to this inner box.
    const auto inner = layout.curve.reduced (3.0f * layout.scale);
    const auto x5 = inner.getX() + inner.getWidth() * 5.0f / 64.0f; // the hit's top
    // A share of 0 is the bottom of the box and 1 its top, while y grows downwards.
    const auto heightAt = [&] (float share) { return inner.getBottom() - share * inner.getHeight(); };
    const auto panel = role (Role::panel);
    // The reference is a translucent fill, so the expected colour is the label colour at alpha 56
    // laid over the panel.
    const auto referenceFill =
        panel.overlaidWith (role (Role::rotulos).withAlpha (static_cast<juce::uint8> (56)));
    // The stroke's colour where the hit peaks, 2 % of the way from the
    // attack's colour at 7 % to the sustain's at 45 %.
    const auto strokeColour =
        role (Role::acento).interpolatedWith (role (Role::secundario), (5.0f / 64.0f - 0.07f) / 0.38f);

    // The heights are picked between the known tops: 0.15 lies inside the reference, 0.40 above it
    // but below the shaped hit, and 0.985 above both.
    const struct
    {
        juce::Point<float> at;
        juce::Colour expected;
        // The stroke is thin and antialiased, and its colour changes along its length, so it gets
        // more room than the flat areas.
        int tolerance;
        const char* what;
    } probes[] = {
        { { x5, heightAt (0.952381f) }, strokeColour, 12, "the shaped hit tops out at 95 % of the box" },
        { { x5, heightAt (0.985f) }, panel, 3, "nothing above the shaped hit" },
        { { x5, heightAt (0.40f) }, panel, 3, "between the reference's top (27 %) and the shaped hit" },
        { { x5, heightAt (0.15f) }, referenceFill, 3, "inside the reference hit, scaled by the same factor" },
        { { inner.getRight() - 2.0f, inner.getY() + 2.0f }, panel, 3, "the box's empty top right" },
    };
    for (const auto& probe : probes)
    {
        const auto seen = pixelAt (image, probe.at, scale);
        EXPECT_TRUE (near (seen, probe.expected, probe.tolerance))
            << probe.what << " at " << probe.at.toString() << ": expected " << describe (probe.expected)
            << ", drawn " << describe (seen);
    }

    // A strip without a curve leaves the background right of its last card.
    const auto strip = ReaperEmbed::layoutFor ({ 200.0f, 30.0f });
    ASSERT_TRUE (strip.curve.isEmpty());
    const auto stripImage = render (200.0f, 30.0f);
    const auto background = role (Role::fondo);
    // One pixel beyond the rounded edge leaves room for the last text's antialiasing.
    const auto lastCardEnd = juce::roundToInt (strip.cards[2].value.getRight()) + 1;
    int others = 0;
    // Stays 2 pixels clear of the borders, so the outline is not counted.
    for (int y = 2; y < 28; ++y)
        for (int x = lastCardEnd; x < 198; ++x)
            others += stripImage.getPixelAt (x, y) == background ? 0 : 1;
    EXPECT_EQ (others, 0) << "pixels other than the background right of x " << lastCardEnd;
}

TEST_F (ReaperEmbedTest, AbsurdAreasDrawWithoutHarm)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const juce::Rectangle<float> areas[] = {
        { 0.0f, 0.0f }, { -50.0f, -20.0f }, { nan, 30.0f },
        { inf, inf },   { 1e9f, 1e9f },     { -1e30f, 1e30f, 5, 5 },
    };
    // Much smaller than several of the areas, so drawing also has to cope with content far outside
    // the image.
    juce::Image image (juce::Image::ARGB, 64, 64, true, juce::SoftwareImageType());
    for (const auto& area : areas)
    {
        SCOPED_TRACE (describe (area));
        // A new context for each area, so no clip or transform left by one draw affects the next.
        juce::Graphics g (image);
        embed->draw (g, area);
        const auto zones = embed->hotZones (area);
        EXPECT_LE (zones.size(), 3u);
    }
}

TEST_F (ReaperEmbedTest, HotZonesAreTheLaidOutControlsWithTheirParameters)
{
    // In the order of the cards. A layout with two cards leaves out MIX, the last one.
    const juce::RangedAudioParameter* expected[] = { parameter (ids::attack), parameter (ids::sustain),
                                                     parameter (ids::mix) };
    for (const auto& area :
         { juce::Rectangle<float> (200.0f, 30.0f), juce::Rectangle<float> (300.0f, 100.0f),
           juce::Rectangle<float> (400.0f, 200.0f), juce::Rectangle<float> (100.0f, 200.0f),
           juce::Rectangle<float> (60.0f, 20.0f), juce::Rectangle<float> (90.0f, 56.0f) })
    {
        SCOPED_TRACE (describe (area));
        const auto layout = ReaperEmbed::layoutFor (area);
        const auto zones = embed->hotZones (area);
        // Has to hold before the loop, which uses the zone index for the cards and the expected
        // parameters.
        ASSERT_EQ (static_cast<int> (zones.size()), layout.count);
        for (size_t i = 0; i < zones.size(); ++i)
        {
            const auto& card = layout.cards[i];
            // The dial is the zone where there is one. At 90 x 56 there is none, so name and value
            // together form it; at 60 x 20 the name is missing too and only the value is left.
            const auto expectedArea = !card.dial.isEmpty()   ? card.dial
                                      : card.label.isEmpty() ? card.value
                                                             : card.label.getUnion (card.value);
            EXPECT_EQ (zones[i].area, expectedArea) << "zone " << i << ": " << describe (zones[i].area);
            EXPECT_EQ (zones[i].parameter, expected[i]) << "zone " << i;
            // The fine step equals the tenth that the signature distinguishes, so even one fine
            // wheel step leads to a changed signature.
            EXPECT_EQ (zones[i].wheelStep, 1.0f);
            EXPECT_EQ (zones[i].fineWheelStep, 0.1f);
        }
    }
}

TEST_F (ReaperEmbedTest, SignatureChangesWithEveryVisibleTenthThemeAndLanguage)
{
    setPlain (ids::attack, 12.3f);
    setPlain (ids::sustain, -50.1f);
    setPlain (ids::mix, 99.9f);
    // The fields are ATTACK, SUSTAIN and MIX in tenths, the theme generation and 1 for English:
    // -50.1 becomes -501. The generation is read here and not written out, because theme
    // selections elsewhere may have changed it.
    EXPECT_EQ (embed->signature(),
               juce::String ("123|-501|999|") + juce::String (fam::themeGeneration()) + "|1");

    // The steps build on each other, so each is compared with the state left by the one before.
    // Going from 12.4 to -12.4 shows that the sign counts. The last two parameters are not shown
    // in the view and must not cause a change.
    const struct
    {
        const char* id;
        float value;
        bool changes;
    } steps[] = {
        { ids::attack, 12.4f, true }, { ids::attack, -12.4f, true }, { ids::sustain, -50.0f, true },
        { ids::mix, 100.0f, true },   { ids::mix, 0.1f, true },      { ids::output, 6.0f, false },
        { ids::sens, 20.0f, false },
    };
    for (const auto& step : steps)
    {
        // Taken anew before each step, as the previous step may already have changed it.
        const auto before = embed->signature();
        setPlain (step.id, step.value);
        EXPECT_EQ (embed->signature() != before, step.changes)
            << step.id << " set to " << step.value << ": " << before << " then " << embed->signature();
    }

    // Theme and language are compared separately, each against a fresh signature, so neither
    // change can hide the lack of the other.
    auto before = embed->signature();
    fam::selectFamilyTheme (familyIndex ("claro"));
    EXPECT_NE (embed->signature(), before) << "a theme selection";

    before = embed->signature();
    fam::UserSettings::setEnglish (false);
    EXPECT_NE (embed->signature(), before) << "a language change";
    EXPECT_TRUE (embed->signature().endsWith ("|0")) << embed->signature();
}

// Asked of a freshly built view, so the answer must not depend on an earlier draw or layout.
TEST_F (ReaperEmbedTest, ViewAsksForItsMinimumWidth)
{
    EXPECT_EQ (embed->minimumWidth(), 40);
}
