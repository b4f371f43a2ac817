#pragma once

#include <juce_core/juce_core.h>

namespace tolvo
{

// A text in both interface languages.
struct BilingualText
{
    const char* spanish; // UTF-8
    const char* english;
};

// The character that separates the Spanish half of a tooltip from its English
// half (U+001F, the unit separator).
inline constexpr juce::juce_wchar tooltipLanguageSeparator = 0x1f;

// Both languages in one tooltip string: Spanish, the separator, English. The
// tooltip window shows the half of the interface language when the tip opens.
juce::String helpText (const juce::String& spanish, const juce::String& english);
juce::String helpText (const BilingualText& text);

// The half of a tooltip string for a language; a string without the separator
// (one set by the framework) is the same in both.
juce::String tooltipHalf (const juce::String& tooltip, bool english);

// The text of the interface language now, for texts built when shown.
juce::String inLanguage (const BilingualText& text);

// Every control's and view's help. Lines are separated by a line feed.
namespace help
{
extern const BilingualText attack;
extern const BilingualText sustain;
extern const BilingualText output;
extern const BilingualText levelMatch;
extern const BilingualText delta;
extern const BilingualText shape;
extern const BilingualText focus;
extern const BilingualText sensitivity;
extern const BilingualText attackTime;
extern const BilingualText protect;
extern const BilingualText sustainTime;
extern const BilingualText mix;
extern const BilingualText freqView;
extern const BilingualText simple;
extern const BilingualText advanced;
extern const BilingualText presets;
extern const BilingualText bypass;
extern const BilingualText pulseView;
extern const BilingualText meters;
extern const BilingualText safety;
extern const BilingualText undo;
extern const BilingualText redo;
extern const BilingualText abSlots;
extern const BilingualText copy;
extern const BilingualText language;
extern const BilingualText tips;
} // namespace help

} // namespace tolvo
