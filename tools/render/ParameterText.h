#pragma once

#include "processor/TolvoAudioProcessor.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tolvo::render
{

struct ParameterSetting
{
    juce::String id;
    juce::String text;
};

// The sound a render uses: an optional preset file, then settings by ID
// applied in order (a later one for the same ID wins).
struct ParameterSetup
{
    std::optional<juce::File> preset;
    std::vector<ParameterSetting> settings;
};

// Sets one parameter from text the way a host's text entry does: the
// parameter's own text-to-value reads the value. Text that the framework
// would silently read as something else is refused instead:
// - a number parameter takes what its own text shows ("40", "+25 %",
//   "-3.5 dB", "1.50 s", "5.00 kHz", with or without the space or the unit),
//   read by the parameters' own reader; text in another unit is refused
//   rather than read as its leading number, and a value outside the range is
//   refused rather than clamped. The four band edges also take "OFF", which
//   means their open end;
// - a switch takes on/off, yes/no, true/false or 1/0;
// - `shape` takes one of its choice names, letter case ignored.
juce::Result applyParameterText (TolvoAudioProcessor& processor, const juce::String& id,
                                 const juce::String& text);

// Loads the preset (through the processor's own preset loading), then applies
// the settings. Fails on the first problem, naming it.
juce::Result applySetup (TolvoAudioProcessor& processor, const ParameterSetup& setup);

// What loading a preset file changes from what the file says, one line each:
// unknown or repeated parameters ignored, values outside a range clamped,
// missing values and values that are no number set to the default. The
// preset still loads as the plug-in loads it; these are for the report.
juce::StringArray presetWarnings (const juce::File& preset);

// Every parameter with its ID, name, range, default and current value text,
// in host order, as an aligned table or as a JSON array.
juce::String describeParameters (TolvoAudioProcessor& processor);
juce::String describeParametersAsJson (TolvoAudioProcessor& processor);

// "ATTACK +60 %"-style captions of the parameters that differ from their
// defaults, in host order, for reports and pictures.
juce::StringArray changedParameters (TolvoAudioProcessor& processor);

// The unit a number parameter's text is read in ("%", "dB", "ms", "Hz").
juce::String unitOf (const ParameterSpec& spec);

} // namespace tolvo::render
