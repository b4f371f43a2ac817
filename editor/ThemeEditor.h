#pragma once

#include "fam/Theme.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <functional>
#include <memory>

namespace tolvo
{

// A colour picker that reports every change at once, for live preview.
class LivePicker : public juce::ColourSelector, private juce::ChangeListener
{
public:
    static constexpr int width = 260;
    static constexpr int height = 300;

    explicit LivePicker (juce::Colour initial);
    ~LivePicker() override;

    std::function<void (juce::Colour)> onColour;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};

// Builds a theme from the colours in use: eight swatches, a name and three
// buttons on a panel that can be dragged within the component. Every colour
// picked applies to the process-wide palette at once, so every open plug-in
// window previews it; saving writes a theme file and makes it current,
// cancelling puts the stored theme back.
class ThemeEditor : public juce::Component
{
public:
    static constexpr int panelWidth = 440;
    static constexpr int panelHeight = 300;
    static constexpr int maxNameLength = 60;

    class Swatch : public juce::Component
    {
    public:
        Swatch();

        juce::Colour colour;
        std::function<void()> onClick;

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;
    };

    ThemeEditor();
    ~ThemeEditor() override;

    // After every live colour change.
    std::function<void()> onChange;
    // When the editor is finished, after a successful save or a cancel. It is
    // called from the message loop, never from inside the editor's own
    // handlers, so the owner may destroy the editor in it.
    std::function<void()> onClose;

    // What the buttons do.
    void save();
    void cancel();
    void openFolder();

    // A colour picked for swatch i: made opaque, stored, applied live.
    void pickColour (int index, juce::Colour colour);
    // Opens the picker for swatch i beside it.
    void showPicker (int index);

    // Texts and colours for the language and the palette of the moment.
    void refreshTexts();

    const fam::Theme& editedTheme() const noexcept { return theme; }
    juce::TextEditor& nameField() noexcept { return name; }
    Swatch& swatch (int index) noexcept { return swatches[static_cast<size_t> (index)]; }
    juce::TextButton& folderButton() noexcept { return folder; }
    juce::TextButton& cancelButton() noexcept { return cancelButtonComponent; }
    juce::TextButton& saveButton() noexcept { return saveButtonComponent; }

    // The panel's place in the component, after dragging.
    juce::Rectangle<int> panelBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void finish();

    fam::Theme theme;
    std::array<Swatch, fam::themeRoleCount> swatches;
    juce::TextEditor name;
    juce::TextButton folder;
    juce::TextButton cancelButtonComponent;
    juce::TextButton saveButtonComponent;
    juce::Point<int> dragOffset;
    juce::Point<int> dragOffsetAtMouseDown;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ThemeEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeEditor)
};

} // namespace tolvo
