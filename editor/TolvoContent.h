#pragma once

#include "editor/FreqView.h"
#include "editor/Knob.h"
#include "editor/LangTooltipWindow.h"
#include "editor/Meters.h"
#include "editor/PulseView.h"
#include "editor/Segments.h"
#include "editor/ThemeEditor.h"
#include "editor/TitleButton.h"
#include "editor/TolvoLookAndFeel.h"
#include "fam/VentanaTema.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace tolvo
{

class TolvoAudioProcessor;

// Everything inside the plug-in window, laid out at 900 x 600 and scaled as a
// whole by the editor. It paints the background and captions, moves the meter
// taps into the views on a 33 ms timer, and handles the undo keys. Each mouse
// press anywhere inside starts a new undo transaction, so every click or drag
// is one undo step.
class TolvoContent : public juce::Component, private juce::Timer
{
public:
    static constexpr int logicalWidth = 900;
    static constexpr int logicalHeight = 600;
    static constexpr int timerPeriodMs = 33;

    // The knobs, in construction order.
    enum KnobIndex
    {
        attackKnob,
        sustainKnob,
        outputKnob,
        sensitivityKnob,
        attackTimeKnob,
        protectKnob,
        sustainTimeKnob,
        mixKnob,
        knobCount
    };

    explicit TolvoContent (TolvoAudioProcessor& processor);
    ~TolvoContent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // One refresh: follows a theme change, takes the meter taps into the
    // views and refreshes the button states and texts. The timer runs it
    // every 33 ms.
    void timerCallback() override;

    // Re-reads the theme palette into the look-and-feel and the components.
    void applyThemeColours();

    void setTipsEnabled (bool enabled);

    // The preset menu, built afresh from the files listed at each click.
    static juce::PopupMenu buildPresetMenu (const juce::Array<juce::File>& files);
    void showPresetMenu();
    // What a choice in the menu does; the files are those the menu showed.
    void presetMenuChosen (int result, const juce::Array<juce::File>& files);

    void showInfoBox();
    // The information box's text in the language of the moment.
    static juce::String infoBoxMessage();

    // The view mode stored in the state; setting it is not undoable.
    bool isAdvanced() const;
    void setAdvanced (bool advanced);

    // The asynchronous save dialog, starting at the current preset's name in
    // the presets folder.
    void launchSaveDialog();

    // Saves the current settings to a file chosen in the save dialog; a name
    // without the preset extension gets it.
    void savePresetAs (const juce::File& chosen);

    // The theme menu, built afresh at each showing from the theme files of
    // the moment (the first 100), under the title button.
    static constexpr int maxThemeMenuFiles = 100;
    static juce::Array<juce::File> themeMenuFiles();
    static juce::PopupMenu buildThemeMenu (const juce::Array<juce::File>& files);
    void showThemeMenu();
    // What a choice in the theme menu does; the files are those it showed.
    void themeMenuChosen (int result, const juce::Array<juce::File>& files);

    // Opens a new theme editor in its window beside the plug-in window,
    // replacing any open one.
    void openThemeEditor();
    ThemeEditor* themeEditorShown() noexcept { return themeEditor.get(); }
    fam::VentanaTema* themeWindowShown() noexcept { return themeWindow.get(); }

    // For tests and tools that look inside.
    TolvoLookAndFeel& getTolvoLookAndFeel() noexcept { return lookAndFeel; }
    Knob& knob (KnobIndex index) noexcept { return knobs[static_cast<size_t> (index)]; }
    Segments& shapeSelector() noexcept { return shapeSegments; }
    Segments& focusSelector() noexcept { return focusSegments; }
    PulseView& pulseView() noexcept { return pulse; }
    FreqView& freqView() noexcept { return freq; }
    Meters& meters() noexcept { return meterPanel; }
    LangTooltipWindow* tooltipWindow() noexcept { return tooltips.get(); }
    juce::AlertWindow* infoBox() noexcept { return information.get(); }
    juce::FileChooser* saveDialog() noexcept { return saveChooser.get(); }

    struct Buttons
    {
        juce::TextButton& levelMatch;
        juce::TextButton& delta;
        juce::TextButton& simple;
        juce::TextButton& advanced;
        juce::TextButton& bypass;
        juce::TextButton& safety;
        juce::TextButton& preset;
        juce::TextButton& undo;
        juce::TextButton& redo;
        juce::TextButton& slotA;
        juce::TextButton& slotB;
        juce::TextButton& copy;
        juce::TextButton& language;
        juce::TextButton& tips;
        TitleButton& title;
    };
    Buttons buttons() noexcept;

    // The stored layout rectangles.
    juce::Rectangle<int> titleArea() const noexcept { return titleRect; }
    juce::Rectangle<int> shapeSectionRow() const noexcept { return shapeSectionRect; }
    juce::Rectangle<int> detectionSectionRow() const noexcept { return detectionSectionRect; }
    juce::Rectangle<int> hitShapeCaption() const noexcept { return hitShapeCaptionRect; }
    juce::Rectangle<int> focusCaption() const noexcept { return focusCaptionRect; }

private:
    void setUpKnobs();
    void setUpButtons();
    void setUpSelectors();
    void sectionLabel (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area) const;
    void setTextIfChanged (juce::Button&, const juce::String& text);
    // Shows a menu built from files under a control, in the theme; a choice
    // goes to `chosen` with the files the menu showed, if the content still
    // exists.
    void showFileMenu (juce::PopupMenu menu, juce::Component& target, const juce::Array<juce::File>& files,
                       void (TolvoContent::*chosen) (int, const juce::Array<juce::File>&));
    void selectSlot (int slot);

    // Loads the stored theme before any member reads the palette.
    struct StoredTheme
    {
        StoredTheme();
    };

    StoredTheme storedTheme;
    TolvoAudioProcessor& processor;
    TolvoLookAndFeel lookAndFeel;

    std::array<Knob, knobCount> knobs;

    juce::TextButton levelMatchButton{ "LEVEL MATCH" };
    juce::TextButton deltaButton{ "DELTA" };
    std::unique_ptr<juce::ButtonParameterAttachment> levelMatchAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> deltaAttachment;

    Segments shapeSegments;
    Segments focusSegments;

    juce::TextButton simpleButton{ "SIMPLE" };
    juce::TextButton advancedButton{ "ADVANCED" };
    juce::TextButton bypassButton{ "BYPASS" };
    juce::TextButton safetyButton{ "SAFETY" };
    juce::TextButton presetButton;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> safetyAttachment;

    std::unique_ptr<juce::FileChooser> saveChooser;

    PulseView pulse;
    FreqView freq;
    Meters meterPanel;

    juce::TextButton undoButton{ "UNDO" };
    juce::TextButton redoButton{ "REDO" };
    juce::TextButton slotAButton{ "A" };
    juce::TextButton slotBButton{ "B" };
    juce::TextButton copyButton{ "A > B" };
    juce::TextButton languageButton;
    juce::TextButton tipsButton{ "?" };

    // At most one of each; the window shows the editor without owning it, so
    // it is declared after it and goes first.
    std::unique_ptr<ThemeEditor> themeEditor;
    std::unique_ptr<fam::VentanaTema> themeWindow;

    int seenThemeGeneration = -1;
    std::unique_ptr<LangTooltipWindow> tooltips;
    std::unique_ptr<juce::Drawable> emblem;
    std::unique_ptr<juce::AlertWindow> information;
    TitleButton titleButton;

    juce::Rectangle<int> titleRect;
    juce::Rectangle<int> shapeSectionRect;
    juce::Rectangle<int> detectionSectionRect;
    juce::Rectangle<int> hitShapeCaptionRect;
    juce::Rectangle<int> focusCaptionRect;
    bool shownAdvanced = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvoContent)
};

} // namespace tolvo
