/*
 * Checks the parameter layer from both of its sides: what a host sees, and what the engine
 * receives. Host calls work in normalised 0 to 1 values, so the tests convert to and from the
 * parameter's own unit around them. The parameter table supplies order, defaults, ranges and text
 * rules, and value texts are tested in both directions, first with chosen examples and then with a
 * sweep over each continuous range. The remaining tests send odd numbers through the host
 * interface and convert raw values into engine settings.
 */
#include "processor/Parameters.h"
#include "processor/TolvoAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace tolvo;

namespace
{
// Looks a parameter up by id. It throws when there is none, so a wrong id fails the test with that
// id in the message instead of crashing on a null pointer.
juce::RangedAudioParameter& parameter (TolvoAudioProcessor& processor, const char* id)
{
    auto* found = processor.getValueTreeState().getParameter (id);
    if (found == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *found;
}
} // namespace

TEST (Parameters, HostSeesSeventeenParametersInTableOrderWithTheirDefaults)
{
    TolvoAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), parameterCount);
    for (int i = 0; i < parameterCount; ++i)
    {
        const auto& spec = parameterTable[static_cast<size_t> (i)];
        // The processor's list holds the framework's base class, which has neither the id nor the
        // range conversion, hence the cast.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), spec.id) << "index " << i;
        EXPECT_EQ (ranged->getName (64), spec.name) << spec.id;
        EXPECT_EQ (ranged->getVersionHint(), 1) << spec.id;
        // getValue is normalised, so it is converted back to the parameter's own unit before it is
        // compared with the table.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getValue()), spec.defaultValue) << spec.id;
    }
    EXPECT_EQ (processor.getBypassParameter(), &parameter (processor, ids::bypass));
    // Pins two positions by number. The loop above compares the processor with the table, so it
    // would still pass if both were reordered together.
    EXPECT_STREQ (parameterTable[15].id, ids::bypass);
    EXPECT_STREQ (parameterTable[16].id, ids::guard);

    // A fresh processor must hand the engine its defaults already converted: mix at 100 percent
    // arrives as 1.0, for example.
    const auto settings = processor.currentEngineSettings();
    const EngineSettings defaults;
    EXPECT_EQ (settings.shapeIndex, defaults.shapeIndex);
    EXPECT_EQ (settings.levelMatchOn, true);
    EXPECT_EQ (settings.guardOn, true);
    EXPECT_EQ (settings.bypassOn, false);
    EXPECT_EQ (settings.deltaOn, false);
    EXPECT_DOUBLE_EQ (settings.sensitivity, 0.5);
    EXPECT_DOUBLE_EQ (settings.mixAmount, 1.0);
    EXPECT_DOUBLE_EQ (settings.rangeHighHz, 20000.0);
}

// A skewed range maps position p to p^(1/skew) of the way from minimum to maximum. For a skew of
// 0.2611 the halfway point is 0.5^(1/0.2611), about 0.07, so the lower 7 percent of the range
// fills half of the control's travel.
TEST (Parameters, SkewsPutTheCentreValuesMidway)
{
    struct Case
    {
        const char* id;
        float skew;
    };
    for (const auto& c : { Case{ ids::detLp, 0.2611464f }, Case{ ids::detHp, 0.24081026f },
                           Case{ ids::susTime, 0.36493143f }, Case{ ids::attTime, 0.40903395f } })
    {
        const auto range = makeRange (*findParameterSpec (c.id));
        EXPECT_FLOAT_EQ (range.skew, c.skew) << c.id;
        EXPECT_NEAR (range.convertFrom0to1 (0.5f), findParameterSpec (c.id)->skewCentre, 0.01f) << c.id;
    }
}

TEST (Parameters, ValueTextsFollowEachRule)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // The rows sit on the edges of the rules. Percentages round halves to the even number (12.5
    // gives 12, 13.5 gives 14), and a value that rounds to zero loses its sign. Times change to
    // seconds at 1000 ms. Low cuts read OFF up to 20.5 Hz and high cuts from 19950 Hz. The number
    // of decimals follows the value before rounding, so 9999 Hz shows 10.00 kHz while 10000 Hz
    // shows 10.0 kHz.
    const Case cases[] = {
        { ids::attack, 25.3f, "+25 %" },       { ids::attack, 0.5f, "0 %" },
        { ids::attack, 0.6f, "+1 %" },         { ids::attack, -40.0f, "-40 %" },
        { ids::attack, 12.5f, "+12 %" },       { ids::attack, 13.5f, "+14 %" },
        { ids::sustain, -0.4f, "0 %" },        { ids::sens, 50.0f, "50 %" },
        { ids::mix, 100.0f, "100 %" },         { ids::output, 1.5f, "+1.5 dB" },
        { ids::output, 0.0f, "0.0 dB" },       { ids::output, -3.2f, "-3.2 dB" },
        { ids::output, 0.1f, "+0.1 dB" },      { ids::output, -0.1f, "-0.1 dB" },
        { ids::attTime, 5.0f, "5.0 ms" },      { ids::attTime, 9.9f, "9.9 ms" },
        { ids::attTime, 10.0f, "10 ms" },      { ids::attTime, 12.3f, "12.3 ms" },
        { ids::susTime, 250.0f, "250 ms" },    { ids::susTime, 999.0f, "999 ms" },
        { ids::susTime, 1000.0f, "1.00 s" },   { ids::susTime, 1500.0f, "1.50 s" },
        { ids::detHp, 20.0f, "OFF" },          { ids::procLo, 20.5f, "OFF" },
        { ids::detHp, 21.0f, "21 Hz" },        { ids::procLo, 440.0f, "440 Hz" },
        { ids::procLo, 1500.0f, "1.50 kHz" },  { ids::detLp, 19950.0f, "OFF" },
        { ids::procHi, 20000.0f, "OFF" },      { ids::detLp, 19949.0f, "19.9 kHz" },
        { ids::procHi, 12500.0f, "12.5 kHz" }, { ids::procHi, 10000.0f, "10.0 kHz" },
        { ids::detLp, 9999.0f, "10.00 kHz" },  { ids::detLp, 1505.0f, "1.51 kHz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (valueToText (findParameterSpec (c.id)->text, c.value), juce::String (c.text))
            << c.id << " at " << c.value;

    // Hosts get the same texts from the parameters, for values on their steps.
    TolvoAudioProcessor processor;
    // Rows are picked by position: +25 %, +1.5 dB, 1.00 s, OFF and 10.00 kHz. Inserting a row
    // further up shifts these indices, so add new rows at the end.
    for (const auto& c : { cases[0], cases[9], cases[20], cases[22], cases[32] })
    {
        auto& p = parameter (processor, c.id);
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 64), juce::String (c.text))
            << c.id << " at " << c.value;
    }
}

TEST (Parameters, TextEntryReadsBackWhatTheParameterShows)
{
    struct Case
    {
        const char* id;
        const char* text; // UTF-8
        float value;
    };
    // Entry is more lenient than display: the space before the unit may be missing, OFF may be in
    // lower case, the unit may be left out, and the typographic minus sign U+2212 counts as a
    // minus. OFF means 20 Hz for a low cut and 20000 Hz for a high cut.
    const Case cases[] = {
        { ids::detHp, "5.00 kHz", 5000.0f },
        { ids::detLp, "5 kHz", 5000.0f },
        { ids::procLo, "1.5kHz", 1500.0f },
        { ids::detHp, "OFF", 20.0f },
        { ids::procHi, "off", 20000.0f },
        { ids::detLp, "OFF", 20000.0f },
        { ids::susTime, "1.50 s", 1500.0f },
        { ids::susTime, "250 ms", 250.0f },
        { ids::attTime, "2.5ms", 2.5f },
        { ids::output,
          "\u2212"
          "3.5 dB",
          -3.5f },
        { ids::output, "+6.0 dB", 6.0f },
        { ids::attack, "+12 %", 12.0f },
        { ids::sustain, "-40%", -40.0f },
        { ids::mix, "75", 75.0f },
        { ids::procHi, "3000", 3000.0f },
        // Not the parameter's own text: its leading number in the base unit,
        // as hosts had it, or with no number the default.
        { ids::attack, "-3.5 dB", -3.5f },
        { ids::mix, "loud", 100.0f },
    };
    TolvoAudioProcessor processor;
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        // The text is decoded as UTF-8 explicitly, because the plain juce::String constructor
        // expects ASCII and the minus sign row is not.
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getValueForText (juce::String::fromUTF8 (c.text))), c.value)
            << c.id << " from \"" << c.text << '"';
    }
}

// Half of the last digit a text shows, in the parameter's base unit: how far
// the value behind a text may lie from the value the text names.
float textResolution (const juce::String& text)
{
    // For "1.50 kHz" there are two decimals and a factor of 1000, which gives 0.5 * 0.01 * 1000 =
    // 5 Hz. With no decimal point the result is half a unit.
    const auto point = text.indexOfChar ('.');
    int decimals = 0;
    if (point >= 0)
        while (juce::CharacterFunctions::isDigit (text[point + 1 + decimals]))
            ++decimals;
    // The space in " s" matters: without it "250 ms" would match as well and be taken for seconds.
    const float factor = text.endsWith ("kHz") || text.endsWith (" s") ? 1000.0f : 1.0f;
    return 0.5f * std::pow (10.0f, static_cast<float> (-decimals)) * factor;
}

// Walks each continuous parameter through 4001 evenly spaced positions, turns the value into text
// and the text back into a value, and counts the ones that land too far away.
TEST (Parameters, EveryTextOfEveryContinuousParameterReadsBackAsItsValue)
{
    TolvoAudioProcessor processor;
    for (const auto& spec : parameterTable)
    {
        if (spec.kind != ParameterKind::continuous)
            continue;
        auto& p = parameter (processor, spec.id);
        int misread = 0;
        std::string example;
        for (int i = 0; i <= 4000; ++i)
        {
            // convertFrom0to1 also snaps to the parameter's step, so value is one the parameter
            // can really hold.
            const float value = p.convertFrom0to1 (static_cast<float> (i) / 4000.0f);
            const auto text = p.getText (p.convertTo0to1 (value), 64);
            const float back = p.convertFrom0to1 (p.getValueForText (text));
            // OFF stands for the open end; the band edges show it near there.
            const bool off = text == "OFF";
            // OFF names an end of the range rather than the exact value: the minimum for a low
            // cut, the maximum for the others.
            const float expected =
                off ? (spec.text == TextRule::lowCutFrequency ? spec.minimum : spec.maximum) : value;
            // High cuts show OFF from 19950 Hz, up to 50 Hz short of the end, hence the 50.
            // Otherwise the error may add up from three sources: the digits the text drops,
            // snapping to the nearest step on the way back, and float rounding through the skewed
            // range.
            const float tolerance =
                off ? 50.0f : textResolution (text) + spec.step / 2.0f + 1.0e-3f * std::abs (value);
            // The counter is raised only for values out of tolerance, and just the first one is
            // written into the message, so a broken rule does not print thousands of lines.
            if (std::abs (back - expected) > tolerance && misread++ == 0)
                example = std::to_string (value) + " shows \"" + text.toStdString() +
                          "\", which reads back as " + std::to_string (back);
        }
        EXPECT_EQ (misread, 0) << spec.id << ": " << example;
    }
}

TEST (Parameters, SwitchesAndShapeUseTheFrameworksTexts)
{
    TolvoAudioProcessor processor;
    auto& shape = parameter (processor, ids::shape);
    // Nothing has been set yet, so the current text is that of the default. The ends of the
    // normalised range are the first and last choice.
    EXPECT_EQ (shape.getCurrentValueAsText(), "Natural");
    EXPECT_EQ (shape.getText (0.0f, 64), "Sharp");
    EXPECT_EQ (shape.getText (1.0f, 64), "Round");
    auto& match = parameter (processor, ids::match);
    EXPECT_EQ (match.getText (1.0f, 64), "On");
    EXPECT_EQ (match.getText (0.0f, 64), "Off");
}

// Hosts send any float. Whatever arrives, each parameter reports a value in
// range, and the value tree (and so the saved state) holds a finite number.
TEST (Parameters, AnyHostValueReadsAsAFiniteValueInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float sent;
        float continuous; // < 0: the parameter's default
        float toggle;
    };
    // Infinite and oversized values are clamped to the nearer end, and NaN falls back to the
    // default for continuous parameters but to off for switches. A switch turns on at 0.7 and
    // stays off at 0.3.
    const Case cases[] = {
        { nan, -1.0f, 0.0f },  { inf, 1.0f, 1.0f },  { -inf, 0.0f, 0.0f }, { 1.0e30f, 1.0f, 1.0f },
        { -0.5f, 0.0f, 0.0f }, { 0.7f, 0.7f, 1.0f }, { 0.3f, 0.3f, 0.0f },
    };
    for (const auto& c : cases)
    {
        TolvoAudioProcessor processor;
        auto& state = processor.getValueTreeState();
        for (const auto& spec : parameterTable)
        {
            auto& p = parameter (processor, spec.id);
            p.setValueNotifyingHost (c.sent);
            const float reported = p.getValue();
            // Written as two comparisons joined by "and", so a NaN, which compares false with
            // everything, fails here too.
            ASSERT_TRUE (reported >= 0.0f && reported <= 1.0f) << spec.id << " given " << c.sent;
            if (spec.kind == ParameterKind::toggle)
                EXPECT_EQ (reported, c.toggle) << spec.id << " given " << c.sent;
            else if (spec.kind == ParameterKind::continuous)
            {
                // A position such as 0.7 may fall between two steps. Converting it to a value and
                // back gives the snapped position that the parameter is expected to report.
                const float expected = c.continuous < 0.0f
                                           ? p.getDefaultValue()
                                           : p.convertTo0to1 (p.convertFrom0to1 (c.continuous));
                EXPECT_FLOAT_EQ (reported, expected) << spec.id << " given " << c.sent;
            }
            EXPECT_TRUE (std::isfinite (state.getRawParameterValue (spec.id)->load())) << spec.id;
        }
        // copyState first writes pending parameter values into the tree, so the loop sees what a
        // saved state would contain and not the values from before the calls above.
        const auto tree = state.copyState();
        for (const auto& child : tree)
            EXPECT_TRUE (std::isfinite (static_cast<double> (child.getProperty ("value"))))
                << child.getProperty ("id").toString() << " given " << c.sent;
    }
}

// A host may also ask for the text of any number.
TEST (Parameters, TextOfNotANumberIsTheDefaultsText)
{
    TolvoAudioProcessor processor;
    for (const auto& spec : parameterTable)
        if (spec.kind == ParameterKind::continuous)
        {
            auto& p = parameter (processor, spec.id);
            EXPECT_EQ (p.getText (std::numeric_limits<float>::quiet_NaN(), 64),
                       p.getText (p.getDefaultValue(), 64))
                << spec.id;
        }
}

TEST (Parameters, EngineSettingsConvertPercentagesAndThresholds)
{
    // Raw values use the parameters' own units and the table's order. They start at the defaults,
    // so the settings that are not overwritten below stay meaningful, level match being on for
    // instance.
    RawParameterValues raw{};
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = parameterTable[i].defaultValue;
    raw[param::attack] = 50.0f;
    raw[param::sustain] = -30.0f;
    raw[param::protect] = 12.5f;
    raw[param::output] = -6.0f;
    raw[param::delta] = 1.0f;
    raw[param::guard] = 0.0f;

    const auto settings = makeEngineSettings (raw);
    // These comparisons are exact, so the expected side repeats the multiplication by 0.01. A
    // decimal literal such as -0.3 might differ from the product in its last bit.
    EXPECT_EQ (settings.attackAmount, 50.0 * 0.01);
    EXPECT_EQ (settings.sustainAmount, -30.0 * 0.01);
    EXPECT_EQ (settings.protectAmount, 12.5 * 0.01);
    EXPECT_EQ (settings.outputDb, -6.0);
    EXPECT_TRUE (settings.deltaOn);
    EXPECT_FALSE (settings.guardOn);
    EXPECT_TRUE (settings.levelMatchOn);

    struct Case
    {
        float raw;
        int shape;
    };
    // The shape arrives as a float and is rounded to the nearest index with halves going up: 0.49
    // is still the first shape, 0.5 the second, 1.49 still the second and 1.5 the third.
    for (const auto& c : { Case{ 0.0f, shapeSharp }, Case{ 0.49f, shapeSharp }, Case{ 0.5f, shapeNatural },
                           Case{ 1.49f, shapeNatural }, Case{ 1.5f, shapeRound }, Case{ 2.0f, shapeRound } })
    {
        raw[param::shape] = c.raw;
        EXPECT_EQ (makeEngineSettings (raw).shapeIndex, c.shape) << "raw shape " << c.raw;
    }
}
