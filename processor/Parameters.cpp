#include "processor/Parameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tolvo
{

int parameterIndex (std::string_view id) noexcept
{
    for (int i = 0; i < parameterCount; ++i)
        if (id == parameterTable[static_cast<size_t> (i)].id)
            return i;
    return -1;
}

const ParameterSpec* findParameterSpec (std::string_view id) noexcept
{
    const int index = parameterIndex (id);
    return index < 0 ? nullptr : &parameterTable[static_cast<size_t> (index)];
}

bool isRecallExempt (std::string_view id) noexcept
{
    const auto* spec = findParameterSpec (id);
    return spec != nullptr && spec->recallExempt;
}

float skewForCentre (float minimum, float maximum, float centre) noexcept
{
    return std::log (0.5f) / std::log ((centre - minimum) / (maximum - minimum));
}

juce::NormalisableRange<float> makeRange (const ParameterSpec& spec)
{
    const float skew =
        spec.skewCentre > 0.0f ? skewForCentre (spec.minimum, spec.maximum, spec.skewCentre) : 1.0f;
    return { spec.minimum, spec.maximum, spec.step, skew, false };
}

namespace
{
// Fixed-point text with `decimals` digits of value / divisor, the magnitude
// rounded to nearest with halves away from zero and a leading minus for
// negative values. Scaling before dividing keeps the decimal halves of
// whole-numbered values exact (1505 Hz is 1.51 kHz, not 1.50).
juce::String fixedText (double value, int decimals, double divisor = 1.0)
{
    const double scale = decimals == 0 ? 1.0 : decimals == 1 ? 10.0 : 100.0;
    const auto units = static_cast<long long> (std::round (std::fabs (value) * scale / divisor));
    const auto whole = units / static_cast<long long> (scale);
    const auto fraction = units % static_cast<long long> (scale);
    char text[48];
    if (decimals == 0)
        std::snprintf (text, sizeof text, "%s%lld", value < 0.0 ? "-" : "", whole);
    else
        std::snprintf (text, sizeof text, "%s%lld.%0*lld", value < 0.0 ? "-" : "", whole, decimals, fraction);
    return text;
}

// The framework's integer conversion: nearest, exact halves to even.
juce::String nearestInteger (float value)
{
    return juce::String (juce::roundToInt (value));
}

juce::String frequencyText (float hz)
{
    if (hz < 1000.0f)
        return nearestInteger (hz) + " Hz";
    if (hz < 10000.0f)
        return fixedText (hz, 2, 1000.0) + " kHz";
    return fixedText (hz, 1, 1000.0) + " kHz";
}
} // namespace

juce::String valueToText (TextRule rule, float value)
{
    switch (rule)
    {
        case TextRule::signedPercent:
            return (value > 0.5f ? "+" : "") + nearestInteger (value) + " %";
        case TextRule::percent:
            return nearestInteger (value) + " %";
        case TextRule::decibels:
            return (value > 0.05f ? "+" : "") + fixedText (value, 1) + " dB";
        case TextRule::time:
        {
            if (value < 10.0f)
                return fixedText (value, 1) + " ms";
            if (value < 1000.0f)
            {
                char text[32];
                std::snprintf (text, sizeof text, "%.6g", static_cast<double> (value));
                return juce::String (text) + " ms";
            }
            return fixedText (value, 2, 1000.0) + " s";
        }
        case TextRule::lowCutFrequency:
            return value <= 20.5f ? juce::String ("OFF") : frequencyText (value);
        case TextRule::highCutFrequency:
            return value >= 19950.0f ? juce::String ("OFF") : frequencyText (value);
        case TextRule::none:
            break;
    }
    return juce::String (value);
}

namespace
{
// The length of a plain decimal number at the start of `text` (sign, digits,
// an optional fraction and exponent), or 0 when it does not start with one.
// "nan" and "inf" are no numbers here.
int numberLength (const char* start)
{
    const auto* p = start;
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    while (*p >= '0' && *p <= '9')
        ++p, ++digits;
    if (*p == '.')
    {
        ++p;
        while (*p >= '0' && *p <= '9')
            ++p, ++digits;
    }
    if (digits == 0)
        return 0;
    if (*p == 'e' || *p == 'E')
    {
        const auto* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-')
            ++exponent;
        if (*exponent >= '0' && *exponent <= '9')
        {
            p = exponent;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
    }
    return static_cast<int> (p - start);
}

// How many base units one of `unit` is for a rule; 0 when the rule has no
// such unit. No unit at all is the base unit.
double unitFactor (TextRule rule, const juce::String& unit)
{
    if (unit.isEmpty())
        return 1.0;
    switch (rule)
    {
        case TextRule::signedPercent:
        case TextRule::percent:
            return unit == "%" ? 1.0 : 0.0;
        case TextRule::decibels:
            return unit.equalsIgnoreCase ("dB") ? 1.0 : 0.0;
        case TextRule::time:
            return unit.equalsIgnoreCase ("ms") ? 1.0 : unit.equalsIgnoreCase ("s") ? 1000.0 : 0.0;
        case TextRule::lowCutFrequency:
        case TextRule::highCutFrequency:
            return unit.equalsIgnoreCase ("Hz") ? 1.0 : unit.equalsIgnoreCase ("kHz") ? 1000.0 : 0.0;
        case TextRule::none:
            break;
    }
    return 0.0;
}
} // namespace

std::optional<float> textToValue (const ParameterSpec& spec, const juce::String& text)
{
    // A Unicode minus, as typographically careful texts have it.
    const auto trimmed =
        text.replace (juce::String::charToString (static_cast<juce::juce_wchar> (0x2212)), "-").trim();
    if (trimmed.equalsIgnoreCase ("OFF"))
    {
        if (spec.text == TextRule::lowCutFrequency)
            return spec.minimum;
        if (spec.text == TextRule::highCutFrequency)
            return spec.maximum;
        return std::nullopt;
    }

    const auto* raw = trimmed.toRawUTF8();
    const int length = numberLength (raw);
    if (length == 0)
        return std::nullopt;
    const double factor = unitFactor (spec.text, juce::String::fromUTF8 (raw + length).trim());
    const double number = juce::String::fromUTF8 (raw, length).getDoubleValue() * factor;
    if (factor == 0.0 || !std::isfinite (number))
        return std::nullopt;
    return static_cast<float> (number);
}

namespace
{
// What a parameter reports through getValue is what hosts, the value tree and
// the engine read. The framework's types store whatever float a host sends:
// a continuous parameter clamps every value except not-a-number, and a switch
// keeps the raw number. These two report a value in the parameter's own
// terms instead, so not-a-number never reaches the tree, whose number-to-text
// conversion is undefined for it. The choice type needs nothing of the kind:
// what it reports is always one of its items. The framework's get() still
// returns the stored number; Tolvo reads its parameters only through getValue
// and the tree.
class ContinuousParameter final : public juce::AudioParameterFloat
{
public:
    ContinuousParameter (const juce::ParameterID& id, const juce::String& name,
                         juce::NormalisableRange<float> range, float defaultValue,
                         const juce::AudioParameterFloatAttributes& attributes)
        : AudioParameterFloat (id, name, range, defaultValue, attributes)
        , defaultNormalised (convertTo0to1 (defaultValue))
    {
    }

private:
    // Not-a-number reads as the default, as it does in a stored state.
    float getValue() const override
    {
        const float value = get();
        return std::isfinite (value) ? convertTo0to1 (value) : defaultNormalised;
    }

    const float defaultNormalised;
};

class SwitchParameter final : public juce::AudioParameterBool
{
public:
    using AudioParameterBool::AudioParameterBool;

private:
    // On or off, as the framework's own reading of the stored number has it:
    // on from 0.5, off below and for not-a-number.
    float getValue() const override { return get() ? 1.0f : 0.0f; }
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : parameterTable)
    {
        const juce::ParameterID id{ spec.id, 1 };
        switch (spec.kind)
        {
            case ParameterKind::continuous:
            {
                // A host may ask for the text of any number, not-a-number too.
                // Text typed into a host reads back as what it shows. Text
                // that is none of the parameter's own still gets its leading
                // number in the base unit, as hosts had it, or the default.
                auto attributes =
                    juce::AudioParameterFloatAttributes()
                        .withStringFromValueFunction (
                            [rule = spec.text, fallback = spec.defaultValue] (float value, int)
                            { return valueToText (rule, std::isfinite (value) ? value : fallback); })
                        .withValueFromStringFunction (
                            [&spec] (const juce::String& text)
                            {
                                if (const auto value = textToValue (spec, text))
                                    return *value;
                                const auto* raw = text.trim().toRawUTF8();
                                return numberLength (raw) > 0 ? static_cast<float> (std::atof (raw))
                                                              : spec.defaultValue;
                            });
                layout.add (std::make_unique<ContinuousParameter> (id, spec.name, makeRange (spec),
                                                                   spec.defaultValue, attributes));
                break;
            }
            case ParameterKind::toggle:
                layout.add (std::make_unique<SwitchParameter> (id, spec.name, spec.defaultValue > 0.5f));
                break;
            case ParameterKind::choice:
                layout.add (std::make_unique<juce::AudioParameterChoice> (
                    id, spec.name,
                    juce::StringArray (shapeNames.data(), static_cast<int> (shapeNames.size())),
                    static_cast<int> (spec.defaultValue)));
                break;
        }
    }
    return layout;
}

EngineSettings makeEngineSettings (const RawParameterValues& raw) noexcept
{
    // The parameters report finite values whatever a host sends. Should a
    // non-finite one arrive all the same, it means the default, as it does
    // when a stored state holds one.
    const auto value = [&raw] (param::Index index)
    {
        const auto i = static_cast<size_t> (index);
        return static_cast<double> (std::isfinite (raw[i]) ? raw[i] : parameterTable[i].defaultValue);
    };
    const auto fraction = [&value] (param::Index index) { return value (index) * 0.01; };
    const auto on = [&value] (param::Index index) { return value (index) > 0.5; };

    EngineSettings settings;
    settings.attackAmount = fraction (param::attack);
    settings.sustainAmount = fraction (param::sustain);
    settings.outputDb = value (param::output);
    settings.sensitivity = fraction (param::sens);
    settings.attackTimeMs = value (param::attTime);
    settings.sustainTimeMs = value (param::susTime);
    settings.mixAmount = fraction (param::mix);
    const double shape = value (param::shape);
    settings.shapeIndex = shape >= 1.5 ? shapeRound : shape >= 0.5 ? shapeNatural : shapeSharp;
    settings.protectAmount = fraction (param::protect);
    settings.deltaOn = on (param::delta);
    settings.detectorHpHz = value (param::detHp);
    settings.detectorLpHz = value (param::detLp);
    settings.rangeLowHz = value (param::procLo);
    settings.rangeHighHz = value (param::procHi);
    settings.levelMatchOn = on (param::match);
    settings.guardOn = on (param::guard);
    settings.bypassOn = on (param::bypass);
    return settings;
}

} // namespace tolvo
