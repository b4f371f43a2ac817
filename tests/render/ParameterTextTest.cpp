// --set reads values through each parameter's own text-to-value, and refuses
// what the framework would silently read as something else; --preset goes
// through the processor's own preset loading.

#include "tools/render/ParameterText.h"
#include "processor/TolvoAudioProcessor.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

using namespace tolvo;
using namespace tolvo::render;
using namespace tolvo::rendertest;

namespace
{
// A row of text that must be taken. The expected value is in the parameter's own unit, not the 0
// to 1 range a host works in: a choice counts from 0 and a switch is 0 or 1.
struct Accepted
{
    const char* id;
    const char* text;
    float value; // the parameter's raw value afterwards
};

// A row that must be refused. Only a fragment of the message is held here, so the wording around
// it may change without breaking the row.
struct Refused
{
    const char* id;
    const char* text;
    const char* messagePart;
};

// The framework returns a null pointer for an id it does not know, and this reads through it at
// once, so pass only ids that exist.
float rawValue (TolvoAudioProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getRawParameterValue (id)->load();
}
} // namespace

TEST (ParameterText, ReadsValuesAsTheParametersOwnTextEntryDoes)
{
    // Units are converted, so "1.5 s" gives 1500 ms and "5 kHz" gives 5000 Hz. OFF means a
    // different number for each filter: 20 for det_hp but 20000 for det_lp. Choice and switch
    // words are matched whatever their case.
    constexpr Accepted cases[] = {
        { ids::attack, "40", 40.0f },
        { ids::attack, "+25.3 %", 25.3f },
        { ids::attack, "12.34", 12.3f }, // snapped to the 0.1 % step
        { ids::sustain, "-60%", -60.0f },
        { ids::output, "-3.5 dB", -3.5f },
        { ids::output, "  2.2db ", 2.2f },
        { ids::sens, "75", 75.0f },
        { ids::attTime, "5", 5.0f },
        { ids::susTime, "250 ms", 250.0f },
        { ids::susTime, "1500", 1500.0f },
        { ids::mix, "1e1", 10.0f },
        { ids::detHp, "120 Hz", 120.0f },
        { ids::detHp, "OFF", 20.0f },
        { ids::detLp, "off", 20000.0f }, // the open end, not the 100 Hz a host would make of it
        { ids::detLp, "5 kHz", 5000.0f },
        { ids::susTime, "1.5 s", 1500.0f },
        { ids::detHp, "5.00 kHz", 5000.0f },
        { ids::output,
          "\u2212"
          "3.5 dB",
          -3.5f }, // a Unicode minus
        { ids::procLo, "5000", 5000.0f },
        { ids::procHi, "3000 hz", 3000.0f },
        { ids::shape, "Sharp", 0.0f },
        { ids::shape, "round", 2.0f },
        { ids::match, "off", 0.0f },
        { ids::delta, "yes", 1.0f },
        { ids::bypass, "1", 1.0f },
        { ids::guard, "False", 0.0f },
    };
    for (const auto& c : cases)
    {
        // A new processor for each row, so that a value left by an earlier row on the same
        // parameter cannot make a later one pass.
        TolvoAudioProcessor processor;
        // The row with the Unicode minus is not ASCII, so the bytes must be declared as UTF-8
        // before the framework makes a string of them.
        const auto result = applyParameterText (processor, c.id, juce::String::fromUTF8 (c.text));
        ASSERT_TRUE (result.wasOk()) << c.id << "=\"" << c.text << "\": " << result.getErrorMessage();
        // The tolerance allows for float rounding but is far below a step: 12.34 left unsnapped
        // would miss 12.3 by 0.04 and fail.
        EXPECT_NEAR (rawValue (processor, c.id), c.value, 1.0e-3f) << c.id << "=\"" << c.text << "\"";
    }
}

TEST (ParameterText, RefusesTextTheFrameworkWouldReadAsSomethingElseAndKeepsTheValue)
{
    // Some rows differ from accepted ones by little: "1.5 s" is a valid time, while a bare "1.5"
    // is read as milliseconds and falls below the range. Ids, unlike choice names, must match in
    // case, so "ATTACK" is unknown.
    constexpr Refused cases[] = {
        { ids::attack, "loud", "not a value in %" },
        { ids::attack, "", "not a value in %" },
        { ids::attack, "nan", "not a value" },
        { ids::attack, "inf", "not a value" },
        { ids::attack, "40 dB", "not a value in %" },
        { ids::attack, "150", "outside its range, -100 to 100 %" },
        { ids::output, "-30 dB", "outside its range" },
        { ids::attack, "5 kHz", "not a value in %" },
        { ids::susTime, "1.5 h", "not a value in ms" },
        { ids::susTime, "1.5", "outside its range" },
        { ids::shape, "Square", "not one of Sharp, Natural, Round" },
        { ids::match, "maybe", "not a switch position" },
        { ids::guard, "2", "not a switch position" },
        { "attak", "40", "unknown parameter \"attak\"" },
        { "ATTACK", "40", "unknown parameter" },
    };
    for (const auto& c : cases)
    {
        TolvoAudioProcessor processor;
        // Null for the two rows whose id does not exist. They have no value to compare, and
        // rawValue must not be called for them.
        const auto* spec = findParameterSpec (c.id);
        const auto result = applyParameterText (processor, c.id, c.text);
        ASSERT_TRUE (result.failed()) << c.id << "=\"" << c.text << "\" was accepted";
        EXPECT_TRUE (result.getErrorMessage().contains (c.messagePart))
            << c.id << "=\"" << c.text << "\": message \"" << result.getErrorMessage() << "\" lacks \""
            << c.messagePart << "\"";
        if (spec != nullptr)
        {
            // Nothing else has touched this processor, so the value must still equal the table's
            // default exactly. No tolerance is needed.
            EXPECT_EQ (rawValue (processor, c.id), spec->defaultValue) << c.id << " changed on refused text";
        }
    }
}

TEST (ParameterText, PresetLoadsThroughTheProcessorAndSettingsOverrideIt)
{
    const ScratchFolder folder;
    const auto preset = folder.file ("Punchy Drums.tpreset");
    {
        // The processor that writes the preset goes out of scope before the loading one is made,
        // so what the second one holds can come only from the file or the settings.
        TolvoAudioProcessor source;
        ASSERT_TRUE (applyParameterText (source, ids::attack, "33").wasOk());
        ASSERT_TRUE (applyParameterText (source, ids::sustain, "-20").wasOk());
        // Turned off here so that a guard value carried over by the preset would show as 0 at the
        // end, where 1 is expected.
        ASSERT_TRUE (applyParameterText (source, ids::guard, "off").wasOk());
        ASSERT_TRUE (source.savePresetFile (preset));
    }

    TolvoAudioProcessor processor;
    ParameterSetup setup;
    setup.preset = preset;
    // Sustain is -20 in the preset and -45 here, so the result tells which was applied last.
    // Attack stands in the preset alone and shows that it was loaded.
    setup.settings = { { ids::sustain, "-45" } };
    const auto result = applySetup (processor, setup);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_NEAR (rawValue (processor, ids::attack), 33.0f, 1.0e-3f);
    EXPECT_NEAR (rawValue (processor, ids::sustain), -45.0f, 1.0e-3f) << "--set must win over the preset";
    // The safety limiter is exempt from presets, as in the plug-in.
    EXPECT_EQ (rawValue (processor, ids::guard), 1.0f);
}

TEST (ParameterText, APresetLoadsAsThePlugInLoadsItAndEveryChangedValueIsNamed)
{
    const ScratchFolder folder;
    // Values a hand-edited or foreign preset may hold; sens is missing.
    const auto preset = folder.file ("Edited.tpreset");
    // Attack comes twice, 250 and then 10. The guard and att_time entries must draw no warning.
    preset.replaceWithText (R"(<STATE stateVersion="1">
  <PARAM id="attack" value="250"/>
  <PARAM id="sustain" value="nan"/>
  <PARAM id="output" value="loud"/>
  <PARAM id="mix"/>
  <PARAM id="att_time" value="12.5"/>
  <PARAM id="attack" value="10"/>
  <PARAM id="wobble" value="3"/>
  <PARAM id="guard" value="0"/>
  <PARAM id="sus_time" value="250"/><PARAM id="shape" value="1"/><PARAM id="match" value="1"/>
  <PARAM id="protect" value="0"/><PARAM id="det_hp" value="20"/><PARAM id="det_lp" value="20000"/>
  <PARAM id="proc_lo" value="20"/><PARAM id="proc_hi" value="20000"/>
</STATE>)");

    TolvoAudioProcessor processor;
    ParameterSetup setup;
    setup.preset = preset;
    ASSERT_TRUE (applySetup (processor, setup).wasOk()) << "it still loads, as in the plug-in";
    // 100 shows two rules at once: the first entry counts, since the second would give 10, and its
    // 250 is clamped to the top of the range.
    EXPECT_NEAR (rawValue (processor, ids::attack), 100.0f, 1.0e-3f);

    const auto warnings = presetWarnings (preset);
    // The comparison depends on order: entries are reported in the order of the file, and
    // parameters missing from it come last.
    const juce::StringArray expected{
        "attack value 250 is outside -100 to 100 %; clamped to +100 %",
        "sustain value \"nan\" is not a number; read as 0 %",
        "output value \"loud\" is not a number; read as 0.0 dB",
        "mix has no value; set to its default, 100 %",
        "attack given again; the first value counts",
        "unknown parameter \"wobble\" ignored",
        "sens is not in the preset; set to its default, 50 %",
    };
    EXPECT_EQ (warnings, expected) << warnings.joinIntoString ("\n");
}

TEST (ParameterText, MissingUnreadableOrForeignPresetIsAnErrorNamingIt)
{
    const ScratchFolder folder;
    folder.file ("garbage.tpreset").replaceWithText ("this is not XML");
    // Well-formed XML with another root element, so the refusal has to come from the content and
    // not from the parser.
    folder.file ("foreign.tpreset").replaceWithText ("<?xml version=\"1.0\"?><OTHER/>");
    folder.file ("folder.tpreset").createDirectory();
    struct Case
    {
        const char* name;
        const char* messagePart;
    };
    for (const auto& c :
         { Case{ "missing.tpreset", "does not exist" }, Case{ "garbage.tpreset", "not a Tolvo preset" },
           Case{ "foreign.tpreset", "not a Tolvo preset" }, Case{ "folder.tpreset", "is a folder" } })
    {
        TolvoAudioProcessor processor;
        ParameterSetup setup;
        setup.preset = folder.file (c.name);
        const auto result = applySetup (processor, setup);
        ASSERT_TRUE (result.failed()) << c.name;
        EXPECT_TRUE (result.getErrorMessage().contains (c.messagePart)) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.name)) << result.getErrorMessage();
    }
}

TEST (ParameterText, ListShowsEveryParameterWithRangeDefaultAndCurrentText)
{
    TolvoAudioProcessor processor;
    // Moved off its default of 0 %, so that the current and default texts can be told apart below.
    ASSERT_TRUE (applyParameterText (processor, ids::attack, "60").wasOk());
    const auto lines = juce::StringArray::fromLines (describeParameters (processor).trim());
    // The first line is a heading, so the parameter at table index i stands on line i + 1.
    ASSERT_EQ (lines.size(), parameterCount + 1);
    for (int i = 0; i < parameterCount; ++i)
        EXPECT_TRUE (lines[i + 1].startsWith (parameterTable[static_cast<size_t> (i)].id)) << lines[i + 1];
    EXPECT_TRUE (lines[1].contains ("-100 to 100 %")) << lines[1];
    EXPECT_TRUE (lines[1].endsWith ("+60 %")) << lines[1];
    EXPECT_TRUE (lines[13].contains ("20000 Hz") && lines[13].endsWith ("OFF")) << lines[13];

    const auto parsed = juce::JSON::parse (describeParametersAsJson (processor));
    ASSERT_TRUE (parsed.isArray());
    ASSERT_EQ (parsed.size(), parameterCount);
    EXPECT_EQ (parsed[0]["id"].toString(), "attack");
    EXPECT_EQ (parsed[0]["current"].toString(), "+60 %");
    EXPECT_EQ (parsed[0]["default"].toString(), "0 %");
    // A choice is given by its name and not by its number.
    EXPECT_EQ (parsed[8]["current"].toString(), "Natural");
}
