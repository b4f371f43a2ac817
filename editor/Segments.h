#pragma once

#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace tolvo
{

// A row of segments, one of which may be marked. It keeps no selection of its
// own: it asks getSelected at every paint, so automation and undo show at the
// next repaint.
class Segments : public juce::Component, public juce::SettableTooltipClient
{
public:
    juce::StringArray items;
    std::function<int()> getSelected; // the marked index, or -1 for none
    std::function<void (int)> onSelect;
    Role accentColour = Role::destacado;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The segment under x for a width and a number of items; a click on the
    // right edge is the last segment.
    static int indexAt (float x, float width, int itemCount);
};

// The FOCUS presets: detector band and processing range in Hz.
struct FocusPreset
{
    float detHp;
    float detLp;
    float procLo;
    float procHi;
};

inline constexpr std::array<FocusPreset, 4> focusPresets{ {
    { 20.0f, 20000.0f, 20.0f, 20000.0f },     // FULL
    { 20.0f, 200.0f, 20.0f, 250.0f },         // LOW
    { 150.0f, 3000.0f, 120.0f, 5000.0f },     // MID
    { 2000.0f, 20000.0f, 1500.0f, 20000.0f }, // HIGH
} };

// The first preset whose four values all lie within 2 % of the given ones,
// or -1.
int matchingFocusPreset (const FocusPreset& current);

} // namespace tolvo
