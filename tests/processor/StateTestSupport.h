#pragma once

// Helpers shared by the state, preset and A/B tests: setting parameters the way
// the editor and the host do, reading all values at once, and reporting
// differences by parameter ID.

#include "processor/Parameters.h"
#include "processor/StateXml.h"
#include "processor/TolvoAudioProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvo::test
{

using Values = std::array<float, parameterCount>;

struct Setting
{
    const char* id;
    float value;
};

inline juce::RangedAudioParameter& parameterOf (TolvoAudioProcessor& processor, const char* id)
{
    auto* found = processor.getValueTreeState().getParameter (id);
    if (found == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *found;
}

inline float valueOf (TolvoAudioProcessor& processor, const char* id)
{
    auto& parameter = parameterOf (processor, id);
    return parameter.convertFrom0to1 (parameter.getValue());
}

// One change through the parameter inside a gesture, as a control or the host
// makes it.
inline void setValue (TolvoAudioProcessor& processor, const char* id, float value)
{
    auto& parameter = parameterOf (processor, id);
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    parameter.endChangeGesture();
}

inline void apply (TolvoAudioProcessor& processor, std::initializer_list<Setting> settings)
{
    for (const auto& setting : settings)
        setValue (processor, setting.id, setting.value);
}

// A user's click on a control: the editor starts a transaction at the mouse
// press, and its timer later writes the value into the tree (done at once here).
inline void userEdit (TolvoAudioProcessor& processor, const char* id, float value)
{
    processor.getUndoManager().beginNewTransaction();
    setValue (processor, id, value);
    flushParameterValues (processor.getValueTreeState());
}

inline Values valuesOf (TolvoAudioProcessor& processor)
{
    Values values{};
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
        values[i] = valueOf (processor, parameterTable[i].id);
    return values;
}

inline Values defaultValues()
{
    Values values{};
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
        values[i] = parameterTable[i].defaultValue;
    return values;
}

inline Values withSettings (Values values, std::initializer_list<Setting> settings)
{
    for (const auto& setting : settings)
        values[static_cast<std::size_t> (parameterIndex (setting.id))] = setting.value;
    return values;
}

// Empty when equal; otherwise one "id expected X, got Y" per differing value.
inline std::string differences (const Values& expected, const Values& actual)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
        if (std::abs (expected[i] - actual[i]) > 1.0e-4f * std::max (1.0f, std::abs (expected[i])))
            out << parameterTable[i].id << " expected " << expected[i] << ", got " << actual[i] << "; ";
    return out.str();
}

inline juce::String liveProperty (TolvoAudioProcessor& processor, const char* key)
{
    return processor.getValueTreeState().state.getProperty (key).toString();
}

inline void setLiveProperty (TolvoAudioProcessor& processor, const char* key, const juce::var& value)
{
    processor.getValueTreeState().state.setProperty (key, value, nullptr);
}

// A host blob around the given text: magic, length field, text, zero byte.
inline juce::MemoryBlock hostBlob (std::string_view text, std::uint32_t lengthField,
                                   std::uint32_t magic = 0x21324356, bool trailingZero = true)
{
    juce::MemoryOutputStream out;
    out.writeInt (static_cast<int> (magic));
    out.writeInt (static_cast<int> (lengthField));
    out.write (text.data(), text.size());
    if (trailingZero)
        out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock hostBlob (std::string_view text)
{
    return hostBlob (text, static_cast<std::uint32_t> (text.size()));
}

inline void restore (TolvoAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

inline juce::File testDataFile (const char* name)
{
    return juce::File (TOLVO_TEST_DATA_DIR).getChildFile (name);
}

// A fresh folder under the temporary directory, removed with its content.
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("tolvo-state-test", {}, false))
    {
        folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& path() const { return folder; }

private:
    juce::File folder;
};

inline void writeFile (const juce::File& file, std::string_view bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
}

inline std::string readFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString().toStdString();
}

// Every parameter away from its default, the recall-exempt ones included.
inline constexpr std::initializer_list<Setting> everyParameterChanged{
    { ids::attack, 35.5f },  { ids::sustain, -20.0f }, { ids::output, -3.2f },    { ids::sens, 62.5f },
    { ids::attTime, 4.2f },  { ids::susTime, 480.0f }, { ids::mix, 80.0f },       { ids::match, 0.0f },
    { ids::shape, 2.0f },    { ids::protect, 15.0f },  { ids::delta, 1.0f },      { ids::detHp, 120.0f },
    { ids::detLp, 9000.0f }, { ids::procLo, 60.0f },   { ids::procHi, 12000.0f }, { ids::bypass, 1.0f },
    { ids::guard, 0.0f },
};

} // namespace tolvo::test
