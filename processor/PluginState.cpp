#include "processor/StateXml.h"
#include "processor/TolvoAudioProcessor.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace tolvo
{
namespace
{
constexpr int maxEditorDimension = 20000;

// A stored number read as the framework reads one (leading white space, a
// sign, the longest number at the start, 0 when there is none), but without
// its parser, whose exponent arithmetic overflows an int on texts such as
// "4e1999999998". Magnitudes beyond double read as infinite, tiny ones as 0.
double storedNumber (const juce::var& stored)
{
    if (!stored.isString())
        return static_cast<double> (stored);

    const auto trimmed = stored.toString().trimStart();
    std::string_view text (trimmed.toRawUTF8());
    if (!text.empty() && text.front() == '+')
        text.remove_prefix (1);

    double value = 0.0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    if (error == std::errc::invalid_argument)
        return 0.0;
    if (error == std::errc::result_out_of_range)
    {
        const std::string_view number (text.data(), static_cast<std::size_t> (end - text.data()));
        const auto exponent = number.find_first_of ("eE");
        const bool tiny =
            exponent != std::string_view::npos && exponent + 1 < number.size() && number[exponent + 1] == '-';
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return number.front() == '-' ? -magnitude : magnitude;
    }
    return value;
}

// Whether the framework's number parser would overflow an int on this text:
// it gathers the digits of an exponent after a number in an int, so more than
// nine significant ones are undefined behaviour.
bool overflowsTheFrameworksParser (const juce::String& stored)
{
    std::string_view text (stored.toRawUTF8());
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    auto at = text.find_first_not_of (" \t\r\n");
    if (at == std::string_view::npos)
        return false;
    if (text[at] == '+' || text[at] == '-')
        ++at;
    bool mantissa = false;
    for (; at < text.size() && (isDigit (text[at]) || text[at] == '.'); ++at)
        mantissa = mantissa || isDigit (text[at]);
    if (!mantissa || at == text.size() || (text[at] != 'e' && text[at] != 'E'))
        return false;
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    while (at < text.size() && text[at] == '0')
        ++at;
    int digits = 0;
    for (; at < text.size() && isDigit (text[at]); ++at)
        ++digits;
    return digits > 9;
}

// A stored editor dimension read as an integer, when it lies in 1..20000.
// Read through a double so that absurd numbers are refused instead of
// overflowing an integer conversion.
std::optional<int> editorDimension (const juce::var& stored)
{
    const auto value = std::trunc (storedNumber (stored));
    if (!(value >= 1.0 && value <= maxEditorDimension))
        return std::nullopt;
    return static_cast<int> (value);
}
} // namespace

void TolvoAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto copy = snapshotState();
    copy.setProperty (stateKeys::stateVersion, 1, nullptr);
    writeEditorSize (copy);

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destination);
}

void TolvoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = stateXmlFromBlob (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = stateTreeFromXml (*xml);
    readEditorSize (tree);

    // The framework re-binds every parameter to its child and clears the undo
    // history, both under the state's lock.
    state.replaceState (sanitiseState (tree));

    // It also clamps and snaps each stored value into its parameter, but when
    // the parameter already held the result it leaves the child with the
    // stored text (20.5 for a switch, 12.34 for a 0.1 step), which the next
    // save would write again; and a child without a value (the default) stays
    // without one when the parameter already held its default. Each child is
    // made to hold its parameter's value.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;
        auto child = findParameterChild (state.state, ranged->getParameterID());
        const auto value = static_cast<double> (ranged->convertFrom0to1 (ranged->getValue()));
        if (child.isValid() && (!child.hasProperty (stateKeys::value) ||
                                static_cast<double> (child.getProperty (stateKeys::value)) != value))
            child.setProperty (stateKeys::value, value, nullptr);
    }
}

juce::ValueTree TolvoAudioProcessor::sanitiseState (juce::ValueTree tree)
{
    tree.setProperty (stateKeys::stateVersion, 1, nullptr);

    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        if (!child.hasProperty (stateKeys::value))
            continue;

        // The framework binds every child that carries a parameter's ID in
        // turn, whatever its type, and parses its value as it does; a saved
        // copy reads the value of every parameter child, known or not. A text
        // the framework's parser cannot read safely is replaced by the number
        // it means; every other text is carried along as it is.
        const bool bound =
            findParameterSpec (child.getProperty (stateKeys::id).toString().toStdString()) != nullptr;
        if (!bound && !child.hasType (stateKeys::param))
            continue;

        const auto& stored = child.getProperty (stateKeys::value);
        const double value = storedNumber (stored);
        const bool unsafe = overflowsTheFrameworksParser (stored.toString());
        if ((unsafe || child.hasType (stateKeys::param)) && !std::isfinite (value))
            child.removeProperty (stateKeys::value, nullptr);
        else if (unsafe)
            child.setProperty (stateKeys::value, value, nullptr);
    }
    return tree;
}

void TolvoAudioProcessor::writeEditorSize (juce::ValueTree& tree) const
{
    const int width = uiW.load();
    const int height = uiH.load();
    if (width > 0 && height > 0)
    {
        tree.setProperty (stateKeys::uiW, width, nullptr);
        tree.setProperty (stateKeys::uiH, height, nullptr);
    }
}

void TolvoAudioProcessor::readEditorSize (juce::ValueTree& tree)
{
    // Older versions stored a scale of the base size instead of pixels.
    if (!tree.hasProperty (stateKeys::uiW) && tree.hasProperty (stateKeys::uiScale))
    {
        const auto scale = storedNumber (tree.getProperty (stateKeys::uiScale));
        if (std::isfinite (scale) && scale > 0.0)
        {
            // Nearest, halves to even, like the framework's roundToInt, but
            // kept in double so that a huge scale cannot overflow.
            tree.setProperty (stateKeys::uiW, std::nearbyint (scale * baseEditorWidth), nullptr);
            tree.setProperty (stateKeys::uiH, std::nearbyint (scale * baseEditorHeight), nullptr);
        }
    }

    if (tree.hasProperty (stateKeys::uiW) && tree.hasProperty (stateKeys::uiH))
    {
        const auto width = editorDimension (tree.getProperty (stateKeys::uiW));
        const auto height = editorDimension (tree.getProperty (stateKeys::uiH));
        if (width && height)
        {
            uiW = *width;
            uiH = *height;
        }
    }

    for (const auto* key : { stateKeys::uiScale, stateKeys::uiW, stateKeys::uiH })
        tree.removeProperty (key, nullptr);
}

juce::ValueTree TolvoAudioProcessor::snapshotState()
{
    // Flushes the parameter values into the tree and copies it, under the
    // state's lock.
    auto copy = state.copyState();

    // The framework stores whatever float a host sends a parameter, not a
    // number included, and its number-to-text conversion is undefined for
    // one. Every reader takes such a value as the default, so the copies that
    // are saved or compared hold the default itself.
    for (auto child : copy)
    {
        if (!child.hasType (stateKeys::param) ||
            std::isfinite (static_cast<double> (child.getProperty (stateKeys::value))))
            continue;
        if (const auto* spec = findParameterSpec (child.getProperty (stateKeys::id).toString().toStdString()))
            child.setProperty (stateKeys::value, static_cast<double> (spec->defaultValue), nullptr);
        else
            child.removeProperty (stateKeys::value, nullptr);
    }
    return copy;
}

void TolvoAudioProcessor::setPresetName (const juce::String& name)
{
    // Outside the undo manager: undoing a load does not bring the old name back.
    state.state.setProperty (stateKeys::presetName, name, nullptr);
}

} // namespace tolvo
