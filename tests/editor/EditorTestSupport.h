#pragma once

// Shared pieces of the editor tests: a processor with an open editor, painting
// components into software images, and colour comparisons for pixel probes.

#include "editor/TolvoAudioProcessorEditor.h"
#include "fam/Theme.h"
#include "fam/ThemeFiles.h"
#include "fam/UserSettings.h"
#include "processor/StateXml.h"
#include "processor/TolvoAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvo::editortest
{

// Paints a component with its children into a new ARGB image of its size
// times the scale, on a transparent background.
inline juce::Image paintComponent (juce::Component& component, float scale = 1.0f)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

inline std::string describe (juce::Colour c)
{
    return c.toDisplayString (true).toStdString();
}

// Whether every channel of two colours is within a tolerance.
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    const auto close = [tolerance] (int x, int y) { return std::abs (x - y) <= tolerance; };
    return close (a.getAlpha(), b.getAlpha()) && close (a.getRed(), b.getRed()) &&
           close (a.getGreen(), b.getGreen()) && close (a.getBlue(), b.getBlue());
}

// A colour drawn over another, as the renderer composites it.
inline juce::Colour over (juce::Colour top, juce::Colour bottom)
{
    return bottom.overlaidWith (top);
}

// How many pixels of an area are within a tolerance of a colour.
inline int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour,
                        int tolerance = 3)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
    return count;
}

// A plain left-button mouse event at a point of a component, for calling its
// mouse handlers directly.
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> at,
                                      juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             at,
             modifiers,
             1.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &component,
             &component,
             now,
             at,
             now,
             1,
             false };
}

inline juce::Colour role (fam::ThemeRole r)
{
    return fam::themePalette()[r];
}

// One item of a menu as the user sees it.
struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled;
    bool ticked;
    bool header;
    bool separator;
};

inline std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> result;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        result.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader,
                            item.isSeparator });
    }
    return result;
}

// A processor with its editor open, in English with tips on and the factory
// theme, as a first run would have it.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fam::UserSettings::setEnglish (true);
        fam::UserSettings::setTipsOn (true);
        fam::selectFactoryTheme();
        // Each test starts without preset or theme files of earlier tests.
        TolvoAudioProcessor::presetFolder().deleteRecursively();
        fam::themesFolder().deleteRecursively();
        processor = std::make_unique<TolvoAudioProcessor>();
        processor->setPlayConfigDetails (2, 2, 48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        openEditor();
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    void openEditor() { editor.reset (static_cast<TolvoAudioProcessorEditor*> (processor->createEditor())); }

    TolvoContent& content() { return editor->getContent(); }

    juce::RangedAudioParameter& parameter (const char* id)
    {
        return *processor->getValueTreeState().getParameter (id);
    }

    float plain (const char* id)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    void setPlain (const char* id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    std::unique_ptr<TolvoAudioProcessor> processor;
    std::unique_ptr<TolvoAudioProcessorEditor> editor;
};

} // namespace tolvo::editortest
