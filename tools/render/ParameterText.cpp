/*
 * Moves parameter values between text and the plug-in. Settings given as text are looked up in
 * parameterTable, checked by kind and handed to the processor's parameters as normalized values; a
 * preset, if any, is loaded before them. The other direction prints the parameters as a table, as
 * JSON or as captions of what differs from the defaults. A preset can also be compared with what
 * the plug-in makes of it, using a separate processor.
 */
#include "tools/render/ParameterText.h"

#include "processor/StateXml.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace tolvo::render
{
namespace
{
// 20.0 prints as "20" and 0.5 keeps its fraction. The cast assumes a value that fits a long long,
// as parameter bounds do.
juce::String numberText (float value)
{
    // Whole numbers without a point, others as the framework prints them.
    if (value == std::round (value))
        return juce::String (static_cast<long long> (value));
    return juce::String (value);
}

bool isBandEdge (const ParameterSpec& spec)
{
    return spec.text == TextRule::lowCutFrequency || spec.text == TextRule::highCutFrequency;
}

// Every choice parameter is described by shapeNames, the same list applyChoice matches against, so
// a choice with other items would need both changed.
juce::String rangeText (const ParameterSpec& spec)
{
    switch (spec.kind)
    {
        case ParameterKind::continuous:
            return numberText (spec.minimum) + " to " + numberText (spec.maximum) + " " + unitOf (spec);
        case ParameterKind::toggle:
            return "Off, On";
        case ParameterKind::choice:
            return juce::StringArray (shapeNames.data(), static_cast<int> (shapeNames.size()))
                .joinIntoString (", ");
    }
    return {};
}

// Fails with a message that shows a valid example, or sets the parameter. A value outside the
// range is refused rather than clamped, and the parameter then stays as it was.
juce::Result applyNumber (juce::RangedAudioParameter& parameter, const ParameterSpec& spec,
                          const juce::String& text)
{
    // The parameters' own reading: what the plug-in shows reads back as the
    // same value, so the texts --list-params prints can be pasted back.
    const auto value = textToValue (spec, text);
    const auto unit = unitOf (spec);
    if (!value.has_value())
    {
        // The parenthesis opened here is closed where the result is returned, after the optional
        // hint about OFF.
        juce::String message = juce::String (spec.id) + ": \"" + text + "\" is not a value in " + unit +
                               " (write a number such as " + numberText (spec.defaultValue) + " or " +
                               parameter.getText (parameter.convertTo0to1 (spec.defaultValue), 64);
        if (isBandEdge (spec))
            message << "; OFF opens the band edge";
        return juce::Result::fail (message + ")");
    }
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(*value >= spec.minimum && *value <= spec.maximum))
        return juce::Result::fail (juce::String (spec.id) + ": " + text.trim() + " is outside its range, " +
                                   rangeText (spec));
    // The parameter takes its value on a 0 to 1 scale, hence the conversion from plain units.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (*value));
    return juce::Result::ok();
}

juce::Result applySwitch (juce::RangedAudioParameter& parameter, const ParameterSpec& spec,
                          const juce::String& text)
{
    // " ON " becomes "on" before the lookup. Checking against a fixed list makes a typing error a
    // failure instead of leaving its meaning to the parameter's own text reading.
    const auto word = text.trim().toLowerCase();
    static const juce::StringArray accepted{ "on", "off", "yes", "no", "true", "false", "1", "0" };
    if (!accepted.contains (word))
        return juce::Result::fail (juce::String (spec.id) + ": \"" + text +
                                   "\" is not a switch position (write on or off)");
    parameter.setValueNotifyingHost (parameter.getValueForText (word));
    return juce::Result::ok();
}

juce::Result applyChoice (juce::RangedAudioParameter& parameter, const ParameterSpec& spec,
                          const juce::String& text)
{
    // Case and surrounding spaces are ignored in the match, and the table's spelling is what gets
    // passed on.
    const auto trimmed = text.trim();
    for (const auto* name : shapeNames)
        if (trimmed.equalsIgnoreCase (name))
        {
            // The framework's choice reading wants the exact item text.
            parameter.setValueNotifyingHost (parameter.getValueForText (name));
            return juce::Result::ok();
        }
    return juce::Result::fail (juce::String (spec.id) + ": \"" + text + "\" is not one of " +
                               rangeText (spec));
}

// At least one space always follows, so a text as long as its column or longer pushes the rest of
// the row right but never runs into the next entry.
juce::String padded (const juce::String& text, int width)
{
    return text + juce::String::repeatedString (" ", std::max (1, width - text.length()));
}

juce::String jsonString (const juce::String& text)
{
    // The JSON writer adds the quotes and escapes what needs it, so results go into the output as
    // they are.
    return juce::JSON::toString (juce::var (text));
}
} // namespace

juce::String unitOf (const ParameterSpec& spec)
{
    switch (spec.text)
    {
        case TextRule::signedPercent:
        case TextRule::percent:
            return "%";
        case TextRule::decibels:
            return "dB";
        case TextRule::time:
            return "ms";
        case TextRule::lowCutFrequency:
        case TextRule::highCutFrequency:
            return "Hz";
        case TextRule::none:
            break;
    }
    return {};
}

juce::Result applyParameterText (TolvoAudioProcessor& processor, const juce::String& id,
                                 const juce::String& text)
{
    const auto* spec = findParameterSpec (id.toStdString());
    auto* parameter = processor.getValueTreeState().getParameter (id);
    // The id must be known both to the table, which gives the kind and range, and to the
    // processor's tree, which holds the parameter to set.
    if (spec == nullptr || parameter == nullptr)
    {
        juce::StringArray known;
        for (const auto& entry : parameterTable)
            known.add (entry.id);
        return juce::Result::fail ("unknown parameter \"" + id + "\"; the parameters are " +
                                   known.joinIntoString (", "));
    }

    switch (spec->kind)
    {
        case ParameterKind::continuous:
            return applyNumber (*parameter, *spec, text);
        case ParameterKind::toggle:
            return applySwitch (*parameter, *spec, text);
        case ParameterKind::choice:
            return applyChoice (*parameter, *spec, text);
    }
    return juce::Result::fail ("unknown parameter kind");
}

// The preset goes first so that single settings override it. Settings apply in order, a later one
// for the same id winning, and the first failure ends the run without undoing what was already
// applied.
juce::Result applySetup (TolvoAudioProcessor& processor, const ParameterSetup& setup)
{
    if (setup.preset.has_value())
    {
        const auto& file = *setup.preset;
        // Tested before existsAsFile, which is false for a folder as well and would report it as
        // missing.
        if (file.isDirectory())
            return juce::Result::fail ("preset " + file.getFullPathName() +
                                       " is a folder, not a preset file");
        if (!file.existsAsFile())
            return juce::Result::fail ("preset " + file.getFullPathName() + " does not exist");
        if (!processor.loadPresetFile (file))
            return juce::Result::fail (
                "preset " + file.getFullPathName() +
                " is not a Tolvo preset (an XML file with a STATE root) or cannot be read");
    }

    for (const auto& setting : setup.settings)
        if (const auto result = applyParameterText (processor, setting.id, setting.text); result.failed())
            return result;
    return juce::Result::ok();
}

// Walks the file's entries, then the table for parameters the file left out. An unreadable preset
// yields an empty list, just like a faultless one; applySetup is what reports the load failure.
juce::StringArray presetWarnings (const juce::File& preset)
{
    juce::StringArray warnings;
    const auto xml = stateXmlFromFile (preset);
    // A processor of its own, so checking a preset leaves the caller's parameters alone.
    TolvoAudioProcessor loaded;
    if (xml == nullptr || !loaded.loadPresetFile (preset))
        return warnings;

    // What the file says, against what the plug-in made of it.
    const auto loadedText = [&loaded] (const ParameterSpec& spec)
    {
        // Read back from the loaded processor, so a warning quotes the value in effect rather than
        // one predicted from the file.
        auto* parameter = loaded.getValueTreeState().getParameter (spec.id);
        return parameter->getCurrentValueAsText();
    };
    std::vector<std::string> seen;
    for (const auto* child : xml->getChildWithTagNameIterator (stateKeys::param))
    {
        const auto id = child->getStringAttribute (stateKeys::id);
        const auto* spec = findParameterSpec (id.toStdString());
        if (spec == nullptr)
        {
            warnings.add ("unknown parameter \"" + id + "\" ignored");
            continue;
        }
        // Only the first entry for an id has its value checked, since that is the one that counts.
        if (std::find (seen.begin(), seen.end(), spec->id) != seen.end())
        {
            warnings.add (juce::String (spec->id) + " given again; the first value counts");
            continue;
        }
        // Recorded before the checks below, so an entry with a missing or bad value is not
        // reported a second time as absent from the preset.
        seen.emplace_back (spec->id);
        if (spec->recallExempt)
            continue; // kept as it is, as in the plug-in, whatever the preset says

        // A missing attribute is handled here; one that is present but empty goes on and is
        // reported as not a number.
        if (!child->hasAttribute (stateKeys::value))
        {
            warnings.add (juce::String (spec->id) + " has no value; set to its default, " +
                          loadedText (*spec));
            continue;
        }
        const auto text = child->getStringAttribute (stateKeys::value).trim();
        char* end = nullptr;
        const double number = std::strtod (text.toRawUTF8(), &end);
        // For "12abc" strtod stops at the "a", so the text was not read whole. For an empty text
        // it stops at the terminator at once, hence the separate isNotEmpty test. "inf" and "nan"
        // do read whole and are caught by isfinite.
        const bool readWhole = end != nullptr && *end == 0 && text.isNotEmpty();
        if (!readWhole || !std::isfinite (number))
            warnings.add (juce::String (spec->id) + " value \"" + text + "\" is not a number; read as " +
                          loadedText (*spec));
        else if (number < spec->minimum || number > spec->maximum)
            warnings.add (juce::String (spec->id) + " value " + text + " is outside " + rangeText (*spec) +
                          "; clamped to " + loadedText (*spec));
    }
    // Exempt parameters are skipped because a preset does not set them, so their absence changes
    // nothing.
    for (const auto& spec : parameterTable)
        if (!spec.recallExempt && std::find (seen.begin(), seen.end(), spec.id) == seen.end())
            warnings.add (juce::String (spec.id) + " is not in the preset; set to its default, " +
                          loadedText (spec));
    return warnings;
}

juce::String describeParameters (TolvoAudioProcessor& processor)
{
    juce::String text;
    text << padded ("ID", 10) << padded ("NAME", 16) << padded ("RANGE", 25) << padded ("DEFAULT", 11)
         << "CURRENT\n";
    for (const auto& spec : parameterTable)
    {
        auto* parameter = processor.getValueTreeState().getParameter (spec.id);
        // Default and current value are both in the parameter's own wording, which applyNumber can
        // read back.
        text << padded (spec.id, 10) << padded (spec.name, 16) << padded (rangeText (spec), 25)
             << padded (parameter->getText (parameter->getDefaultValue(), 64), 11)
             << parameter->getCurrentValueAsText() << "\n";
    }
    return text;
}

juce::String describeParametersAsJson (TolvoAudioProcessor& processor)
{
    juce::String text = "[\n";
    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto& spec = parameterTable[i];
        auto* parameter = processor.getValueTreeState().getParameter (spec.id);
        // "value" is an unquoted number in plain units, converted from the 0 to 1 scale; the other
        // fields are display strings. The last entry gets no comma, as JSON requires.
        text << "  { \"id\": " << jsonString (spec.id) << ", \"name\": " << jsonString (spec.name)
             << ", \"range\": " << jsonString (rangeText (spec))
             << ", \"default\": " << jsonString (parameter->getText (parameter->getDefaultValue(), 64))
             << ", \"current\": " << jsonString (parameter->getCurrentValueAsText())
             << ", \"value\": " << juce::String (parameter->convertFrom0to1 (parameter->getValue())) << " }"
             << (i + 1 < parameterTable.size() ? ",\n" : "\n");
    }
    return text + "]\n";
}

// Compares the displayed texts instead of the raw values, so a difference too small to show does
// not count as a change.
juce::StringArray changedParameters (TolvoAudioProcessor& processor)
{
    juce::StringArray captions;
    for (const auto& spec : parameterTable)
    {
        auto* parameter = processor.getValueTreeState().getParameter (spec.id);
        if (parameter->getText (parameter->getValue(), 64) !=
            parameter->getText (parameter->getDefaultValue(), 64))
            captions.add (juce::String (spec.name).toUpperCase() + " " + parameter->getCurrentValueAsText());
    }
    return captions;
}

} // namespace tolvo::render
