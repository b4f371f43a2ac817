#pragma once

#include <juce_graphics/juce_graphics.h>

namespace fam
{

// What a dial shows: its position, its sweep and its colours.
struct DialLook
{
    float position = 0.0f; // 0 ... 1 along the sweep
    float startAngle = 0.0f;
    float endAngle = 0.0f; // radians, clockwise from 12 o'clock
    juce::Colour body;     // the round body and, a little brighter, the track
    juce::Colour pointer;
    juce::Colour dots; // the scale dots and the zero mark
    juce::Colour arc;  // the value arc
    bool enabled = true;
    bool hover = false;        // the mouse is over it or drags it
    bool scale = false;        // eleven dots around the sweep
    bool bipolar = false;      // the arc starts at zero, which is marked
    float zeroPosition = 0.0f; // 0 ... 1, where zero lies on a bipolar sweep
};

// Draws an arc dial filling `area` (the arc's radius is half its smaller
// side): the optional scale dots, the track, the value arc, the zero mark, the
// shaded body and the pointer. Every plug-in window and embedded view of the
// family draws its dials with this.
void drawDial (juce::Graphics&, juce::Rectangle<float> area, const DialLook&);

} // namespace fam
