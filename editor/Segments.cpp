/*
 * Draws a row of equal-width segments and turns clicks into segment indexes, and matches four
 * frequencies against the preset table. A click travels through indexAt to onSelect; the mark
 * moves only if the owner's getSelected then returns the new index, since paint reads it afresh.
 */
#include "editor/Segments.h"

#include "fam/Fonts.h"

#include <cmath>

namespace tolvo
{

int Segments::indexAt (float x, float width, int itemCount)
{
    // Written as a negation so that a NaN width also returns 0.
    if (itemCount <= 0 || !(width > 0.0f))
        return 0;
    const auto index = static_cast<int> (std::floor (static_cast<float> (itemCount) * x / width));
    // With 4 items and a width of 200, x = 200 gives 4, which is clamped to 3; a negative x gives
    // 0.
    return juce::jlimit (0, itemCount - 1, index);
}

void Segments::mouseDown (const juce::MouseEvent& event)
{
    if (onSelect && !items.isEmpty())
        onSelect (indexAt (event.position.x, static_cast<float> (getWidth()), items.size()));
    repaint();
}

void Segments::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    g.setColour (themeColour (Role::placa));
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 5.0f);
    if (items.isEmpty())
        return;

    // With no getSelected, -1 equals no index, so nothing is marked.
    const int selected = getSelected ? getSelected() : -1;
    const auto segment = width / static_cast<float> (items.size());
    const auto font = fam::makeFont (10.5f);
    g.setFont (font);

    for (int i = 0; i < items.size(); ++i)
    {
        const auto x = static_cast<float> (i) * segment;
        const bool marked = i == selected;
        if (marked)
        {
            g.setColour (themeColour (Role::placa).brighter (0.12f));
            g.fillRoundedRectangle (x + 1.0f, 1.0f, juce::jmax (0.0f, segment - 2.0f),
                                    juce::jmax (0.0f, height - 2.0f), 4.0f);
            // The text moves 3 to the right and the dot sits 3.5 left of it.
            const auto textWidth = font.getStringWidthFloat (items[i]);
            g.setColour (themeColour (accentColour));
            // The 8.5 is the dot's width of 5 plus the gap of 3.5.
            g.fillEllipse (x + segment / 2.0f + 3.0f - textWidth / 2.0f - 8.5f, height / 2.0f - 2.5f, 5.0f,
                           5.0f);
        }
        else
        {
            g.setColour (themeColour (Role::rotulos));
        }

        // Taking 6 off the left edge moves the centre by 3, matching the dot's offset.
        const auto left = marked ? x + 6.0f : x;
        g.drawText (items[i], juce::Rectangle<float> (left, 0.0f, x + segment - left, height),
                    juce::Justification::centred, true);
    }
}

int matchingFocusPreset (const FocusPreset& current)
{
    // The tolerance is relative to the preset's value, so 20 Hz accepts roughly 19.6 to 20.4. The
    // division needs non-zero presets.
    const auto near = [] (float value, float target) { return std::abs (value / target - 1.0f) < 0.02f; };
    for (size_t row = 0; row < focusPresets.size(); ++row)
    {
        const auto& preset = focusPresets[row];
        if (near (current.detHp, preset.detHp) && near (current.detLp, preset.detLp) &&
            near (current.procLo, preset.procLo) && near (current.procHi, preset.procHi))
            return static_cast<int> (row);
    }
    return -1;
}

} // namespace tolvo
