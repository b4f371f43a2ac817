#pragma once

#include "dsp/EngineSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>
#include <string_view>

namespace tolvo
{

// Parameter IDs, in the host's index order.
namespace ids
{
inline constexpr const char* attack = "attack";
inline constexpr const char* sustain = "sustain";
inline constexpr const char* output = "output";
inline constexpr const char* sens = "sens";
inline constexpr const char* attTime = "att_time";
inline constexpr const char* susTime = "sus_time";
inline constexpr const char* mix = "mix";
inline constexpr const char* match = "match";
inline constexpr const char* shape = "shape";
inline constexpr const char* protect = "protect";
inline constexpr const char* delta = "delta";
inline constexpr const char* detHp = "det_hp";
inline constexpr const char* detLp = "det_lp";
inline constexpr const char* procLo = "proc_lo";
inline constexpr const char* procHi = "proc_hi";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* guard = "guard";
} // namespace ids

// Positions in the host order, for code that must not search by string (the
// audio thread). The table below is checked against these at compile time.
namespace param
{
enum Index : int
{
    attack,
    sustain,
    output,
    sens,
    attTime,
    susTime,
    mix,
    match,
    shape,
    protect,
    delta,
    detHp,
    detLp,
    procLo,
    procHi,
    bypass,
    guard
};
}

enum class ParameterKind
{
    continuous,
    toggle,
    choice
};

// How a continuous parameter's value reads as text.
enum class TextRule
{
    signedPercent,
    percent,
    decibels,
    time,
    lowCutFrequency,
    highCutFrequency,
    none
};

// One row of the parameter table. Everything else (the host layout, the
// engine snapshot, presets, the recall-exempt set, the tests) is derived from
// this table, so a parameter is declared once.
struct ParameterSpec
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float minimum;
    float maximum;
    float step;
    float skewCentre; // 0 for a linear range
    float defaultValue;
    TextRule text;
    bool recallExempt;
};

inline constexpr int parameterCount = 17;
// clang-format off
inline constexpr std::array<ParameterSpec, parameterCount> parameterTable { {
    //  id            display name      kind                         min     max       step  centre   default  text rule                    exempt
    { ids::attack,  "Attack",         ParameterKind::continuous, -100.0f, 100.0f,   0.1f, 0.0f,    0.0f,     TextRule::signedPercent,    false },
    { ids::sustain, "Sustain",        ParameterKind::continuous, -100.0f, 100.0f,   0.1f, 0.0f,    0.0f,     TextRule::signedPercent,    false },
    { ids::output,  "Output",         ParameterKind::continuous, -24.0f,  24.0f,    0.1f, 0.0f,    0.0f,     TextRule::decibels,         false },
    { ids::sens,    "Sensitivity",    ParameterKind::continuous, 0.0f,    100.0f,   0.1f, 0.0f,    50.0f,    TextRule::percent,          false },
    { ids::attTime, "Attack Time",    ParameterKind::continuous, 1.0f,    50.0f,    0.1f, 10.0f,   10.0f,    TextRule::time,             false },
    { ids::susTime, "Sustain Time",   ParameterKind::continuous, 30.0f,   1500.0f,  1.0f, 250.0f,  250.0f,   TextRule::time,             false },
    { ids::mix,     "Mix",            ParameterKind::continuous, 0.0f,    100.0f,   0.1f, 0.0f,    100.0f,   TextRule::percent,          false },
    { ids::match,   "Level Match",    ParameterKind::toggle,     0.0f,    1.0f,     1.0f, 0.0f,    1.0f,     TextRule::none,             false },
    { ids::shape,   "Shape",          ParameterKind::choice,     0.0f,    2.0f,     1.0f, 0.0f,    1.0f,     TextRule::none,             false },
    { ids::protect, "Protect",        ParameterKind::continuous, 0.0f,    100.0f,   0.1f, 0.0f,    0.0f,     TextRule::percent,          false },
    { ids::delta,   "Delta",          ParameterKind::toggle,     0.0f,    1.0f,     1.0f, 0.0f,    0.0f,     TextRule::none,             true  },
    { ids::detHp,   "Detector HP",    ParameterKind::continuous, 20.0f,   5000.0f,  1.0f, 300.0f,  20.0f,    TextRule::lowCutFrequency,  false },
    { ids::detLp,   "Detector LP",    ParameterKind::continuous, 100.0f,  20000.0f, 1.0f, 1500.0f, 20000.0f, TextRule::highCutFrequency, false },
    { ids::procLo,  "Range Low",      ParameterKind::continuous, 20.0f,   5000.0f,  1.0f, 300.0f,  20.0f,    TextRule::lowCutFrequency,  false },
    { ids::procHi,  "Range High",     ParameterKind::continuous, 100.0f,  20000.0f, 1.0f, 1500.0f, 20000.0f, TextRule::highCutFrequency, false },
    { ids::bypass,  "Bypass",         ParameterKind::toggle,     0.0f,    1.0f,     1.0f, 0.0f,    0.0f,     TextRule::none,             true  },
    { ids::guard,   "Safety Limiter", ParameterKind::toggle,     0.0f,    1.0f,     1.0f, 0.0f,    1.0f,     TextRule::none,             true  },
} };
// clang-format on

namespace detail
{
constexpr bool tableFollowsIndices()
{
    constexpr const char* order[] = { ids::attack,  ids::sustain, ids::output, ids::sens,   ids::attTime,
                                      ids::susTime, ids::mix,     ids::match,  ids::shape,  ids::protect,
                                      ids::delta,   ids::detHp,   ids::detLp,  ids::procLo, ids::procHi,
                                      ids::bypass,  ids::guard };
    for (int i = 0; i < parameterCount; ++i)
        if (std::string_view (parameterTable[static_cast<size_t> (i)].id) != order[i])
            return false;
    return true;
}
} // namespace detail
static_assert (detail::tableFollowsIndices(),
               "the parameter table must follow the host order of param::Index");

inline constexpr std::array<const char*, 3> shapeNames{ "Sharp", "Natural", "Round" };

// Index of an ID in the table (and so in the host order), or -1.
int parameterIndex (std::string_view id) noexcept;
const ParameterSpec* findParameterSpec (std::string_view id) noexcept;
bool isRecallExempt (std::string_view id) noexcept;

// The skew that puts `centre` at the middle of the normalised range, computed
// in single precision.
float skewForCentre (float minimum, float maximum, float centre) noexcept;

juce::NormalisableRange<float> makeRange (const ParameterSpec& spec);
juce::String valueToText (TextRule rule, float value);

// Reads a continuous parameter's text back into its value in its own unit:
// every text valueToText writes ("5.00 kHz", "1.50 s", "+12 %", "-3.5 dB",
// "OFF" at the parameter's open end), with or without the space and the unit,
// with a Unicode minus, and a bare number in the base unit. Empty when the
// text is none of these. The value is not limited to the range.
std::optional<float> textToValue (const ParameterSpec& spec, const juce::String& text);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Raw (denormalised) parameter values in table order, as the audio thread
// reads them from the value-tree state's atomics.
using RawParameterValues = std::array<float, parameterCount>;

// Converts one block's raw values into the engine's snapshot; percentages
// become fractions in double precision.
EngineSettings makeEngineSettings (const RawParameterValues& raw) noexcept;

} // namespace tolvo
