/*
 * Builds the plug-in window's controls, lays them out for the simple or advanced view, and links
 * them to the processor. Parameter attachments, selector callbacks and direct calls carry user
 * actions to the processor; the timer polls for the rest, such as meter taps, the current slot,
 * the preset name and undo availability. The view mode lives in the processor's state tree.
 * shownAdvanced is a copy of what the last resized() laid out, so a difference between the two
 * makes the timer lay out again. In the same way, a theme generation number tells it when to
 * re-read the palette.
 */
#include "editor/TolvoContent.h"

#include "editor/Formatting.h"
#include "editor/HelpTexts.h"
#include "editor/Palette.h"
#include "fam/Fonts.h"
#include "fam/Theme.h"
#include "fam/UserSettings.h"
#include "processor/StateXml.h"
#include "processor/TolvoAudioProcessor.h"

#include <cmath>

namespace tolvo
{
namespace
{
// One row of the table that setUpKnobs() turns into a knob. The accent is held as a palette role,
// not a colour, so the colour can be looked up again after a theme change. The help text is a
// reference and must outlive the table.
struct KnobSpec
{
    const char* title;
    const char* parameterId;
    Role accent;
    const BilingualText& help;
};

// Rows are matched to TolvoContent::KnobIndex by position alone, so the order here must be the
// enum's: swapping the first two would compile, but would put the sustain parameter on attackKnob.
// A missing row does not compile, since its help reference would be unbound.
const std::array<KnobSpec, TolvoContent::knobCount> knobSpecs{ {
    { "ATTACK", ids::attack, Role::acento, help::attack },
    { "SUSTAIN", ids::sustain, Role::secundario, help::sustain },
    { "OUTPUT", ids::output, Role::destacado, help::output },
    { "SENSITIVITY", ids::sens, Role::acento, help::sensitivity },
    { "ATTACK TIME", ids::attTime, Role::acento, help::attackTime },
    { "PROTECT", ids::protect, Role::acento, help::protect },
    { "SUSTAIN TIME", ids::susTime, Role::secundario, help::sustainTime },
    { "MIX", ids::mix, Role::destacado, help::mix },
} };

// Simple and Advanced share this id, so turning one on turns the other off. It must not be 0,
// which JUCE takes as no group.
constexpr int modeRadioGroup = 1;

// The tap's value since the last read, leaving 0 behind.
float take (std::atomic<float>& tap)
{
    // One atomic exchange reads and clears. With a separate load and store of 0, a value written
    // between the two would be lost.
    return tap.exchange (0.0f);
}
} // namespace

// Controls are built first, then tips and colours are applied to them. setSize() follows because
// it calls resized(), which places them, and the timer starts last so that its first tick finds
// everything ready. The callbacks and attachments made here refer to the processor, which must
// outlive this object.
TolvoContent::TolvoContent (TolvoAudioProcessor& p)
    : storedTheme(), processor (p), freq (p.getValueTreeState())
{
    setLookAndFeel (&lookAndFeel);
    // Registers this editor with the meter taps. The destructor takes the same 1 off, so the two
    // calls must stay paired.
    processor.getMeterTaps().editorCount.fetch_add (1);

    setUpKnobs();
    setUpSelectors();
    setUpButtons();

    pulse.setTooltip (helpText (help::pulseView));
    freq.setTooltip (helpText (help::freqView));
    meterPanel.setTooltip (helpText (help::meters));
    addAndMakeVisible (pulse);
    // Starts hidden; resized() shows it when the stored mode is advanced.
    addChildComponent (freq);
    addAndMakeVisible (meterPanel);

    // Listening to itself with nested children included lets mouseDown() see presses on the knobs
    // and buttons, not just on the bare background.
    addMouseListener (this, true);
    // Lets this component hold the keyboard focus, so that keyPressed() can get the undo keys.
    setWantsKeyboardFocus (true);

    setTipsEnabled (fam::UserSettings::tipsOn());
    applyThemeColours();

    setSize (logicalWidth, logicalHeight);
    startTimer (timerPeriodMs);
}

// The look-and-feel is a member, so nothing may still use it when it is destroyed. The tooltip
// window, which was given it directly, goes first, and then this component lets go of it.
TolvoContent::~TolvoContent()
{
    removeMouseListener (this);
    stopTimer();
    information.reset();
    processor.getMeterTaps().editorCount.fetch_sub (1);
    tooltips.reset();
    setLookAndFeel (nullptr);
}

// Members are initialised in the order the class declares them, so storedTheme must stay ahead of
// lookAndFeel, whose constructor already reads the palette.
TolvoContent::StoredTheme::StoredTheme()
{
    // Another process may have chosen a theme since the last editor opened.
    fam::loadStoredTheme();
}

void TolvoContent::setUpKnobs()
{
    auto& state = processor.getValueTreeState();
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& spec = knobSpecs[i];
        // The undo manager makes knob changes undoable; mouseDown() sets the limits between one
        // step and the next.
        knobs[i].setup (*this, spec.title, state, spec.parameterId, spec.accent, helpText (spec.help),
                        &processor.getUndoManager());
    }
    // The three main knobs show a scale of dots around their arc.
    for (const auto index : { attackKnob, sustainKnob, outputKnob })
        knob (index).slider.getProperties().set ("scale", true);
}

// The selectors work through callbacks: getSelected derives the choice from the parameters and
// onSelect writes it back. Because state is itself a reference, capturing it by reference binds
// the processor's own object, which is still there after this function returns.
void TolvoContent::setUpSelectors()
{
    auto& state = processor.getValueTreeState();

    shapeSegments.items = { "SHARP", "NATURAL", "ROUND" };
    shapeSegments.accentColour = Role::acento;
    shapeSegments.getSelected = [&state]
    {
        const auto* shape = state.getParameter (ids::shape);
        // The parameter's plain value is the item index, so 1 selects NATURAL. With no such
        // parameter the answer is -1, which is no item's index.
        return shape != nullptr ? static_cast<int> (plainValue (*shape)) : -1;
    };
    shapeSegments.onSelect = [&state] (int index)
    { setParameterValue (state, ids::shape, static_cast<float> (index)); };
    shapeSegments.setTooltip (helpText (help::shape));
    addAndMakeVisible (shapeSegments);

    focusSegments.items = { "FULL", "LOW", "MID", "HIGH" };
    focusSegments.accentColour = Role::secundario;
    // Focus has no parameter of its own. The choice is worked out from the four values that a
    // preset writes, and it is -1 if one of those parameters is missing.
    focusSegments.getSelected = [&state]
    {
        const auto* detHp = state.getParameter (ids::detHp);
        const auto* detLp = state.getParameter (ids::detLp);
        const auto* procLo = state.getParameter (ids::procLo);
        const auto* procHi = state.getParameter (ids::procHi);
        if (detHp == nullptr || detLp == nullptr || procLo == nullptr || procHi == nullptr)
            return -1;
        return matchingFocusPreset (
            { plainValue (*detHp), plainValue (*detLp), plainValue (*procLo), plainValue (*procHi) });
    };
    focusSegments.onSelect = [this, &state] (int index)
    {
        // The items must stay in the order of focusPresets, since the index is used directly: LOW
        // is item 1 and takes focusPresets[1]. The clamp keeps the subscript in range, so -1 would
        // give entry 0 and 7 would give entry 3.
        const auto& preset = focusPresets[static_cast<size_t> (juce::jlimit (0, 3, index))];
        setParameterValue (state, ids::detHp, preset.detHp);
        setParameterValue (state, ids::detLp, preset.detLp);
        setParameterValue (state, ids::procLo, preset.procLo);
        setParameterValue (state, ids::procHi, preset.procHi);
        // The frequency view shows the new band at once.
        repaint();
    };
    focusSegments.setTooltip (helpText (help::focus));
    addAndMakeVisible (focusSegments);
}

void TolvoContent::setUpButtons()
{
    auto& state = processor.getValueTreeState();
    auto* undoManager = &processor.getUndoManager();

    // Links a button and a parameter in both directions, with changes going through the undo
    // manager. If the id finds no parameter, the button is still shown and still toggles, but
    // drives nothing.
    const auto attachToggle = [&] (juce::TextButton& button, const char* parameterId,
                                   const BilingualText& help,
                                   std::unique_ptr<juce::ButtonParameterAttachment>& attachment)
    {
        button.setClickingTogglesState (true);
        button.setTooltip (helpText (help));
        addAndMakeVisible (button);
        if (auto* parameter = state.getParameter (parameterId))
            attachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, button, undoManager);
    };
    attachToggle (levelMatchButton, ids::match, help::levelMatch, levelMatchAttachment);
    attachToggle (deltaButton, ids::delta, help::delta, deltaAttachment);
    attachToggle (bypassButton, ids::bypass, help::bypass, bypassAttachment);
    attachToggle (safetyButton, ids::guard, help::safety, safetyAttachment);

    // The view mode is a property of the state and not a parameter, so these two get click
    // handlers in place of attachments.
    for (auto* mode : { &simpleButton, &advancedButton })
    {
        mode->setClickingTogglesState (true);
        mode->setRadioGroupId (modeRadioGroup, juce::dontSendNotification);
        addAndMakeVisible (mode);
    }
    simpleButton.setTooltip (helpText (help::simple));
    advancedButton.setTooltip (helpText (help::advanced));
    simpleButton.onClick = [this]
    {
        // JUCE also sends a click to the button that the radio group turns off. Without this
        // check, choosing Advanced would run this handler too and store the simple mode.
        if (simpleButton.getToggleState())
            setAdvanced (false);
    };
    advancedButton.onClick = [this]
    {
        if (advancedButton.getToggleState())
            setAdvanced (true);
    };

    // The button has no text yet; timerCallback() writes the preset name on it.
    presetButton.setTooltip (helpText (help::presets));
    presetButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (presetButton);

    undoButton.setTooltip (helpText (help::undo));
    // The flag is false for undo and true for redo, here and in keyPressed().
    undoButton.onClick = [this] { processor.undoRedo (false); };
    redoButton.setTooltip (helpText (help::redo));
    redoButton.onClick = [this] { processor.undoRedo (true); };
    slotAButton.setTooltip (helpText (help::abSlots));
    slotAButton.onClick = [this] { selectSlot (0); };
    slotBButton.setTooltip (helpText (help::abSlots));
    slotBButton.onClick = [this] { selectSlot (1); };
    copyButton.setTooltip (helpText (help::copy));
    copyButton.onClick = [this] { processor.copyToOtherSlot(); };
    for (auto* button : { &undoButton, &redoButton, &slotAButton, &slotBButton, &copyButton })
        addAndMakeVisible (button);

    languageButton.setButtonText (fam::UserSettings::isEnglish() ? "EN" : "ES");
    languageButton.setTooltip (helpText (help::language));
    languageButton.onClick = [this]
    {
        // This changes the stored setting; the button's own EN or ES follows at the next timer
        // tick.
        fam::UserSettings::setEnglish (!fam::UserSettings::isEnglish());
        repaint();
        if (themeEditor != nullptr)
            themeEditor->refreshTexts();
    };
    addAndMakeVisible (languageButton);

    tipsButton.setClickingTogglesState (true);
    // No notification, because the state comes from the setting and there is nothing to store
    // back.
    tipsButton.setToggleState (fam::UserSettings::tipsOn(), juce::dontSendNotification);
    tipsButton.setTooltip (helpText (help::tips));
    tipsButton.onClick = [this]
    {
        const bool on = tipsButton.getToggleState();
        fam::UserSettings::setTipsOn (on);
        setTipsEnabled (on);
    };
    addAndMakeVisible (tipsButton);

    titleButton.onClick = [this] { showInfoBox(); };
    addAndMakeVisible (titleButton);
}

// The initialisers are matched to the members of Buttons by position. Nearly all have the same
// type, so two in the wrong order would still compile and hand callers the wrong button.
TolvoContent::Buttons TolvoContent::buttons() noexcept
{
    return { levelMatchButton, deltaButton,  simpleButton,   advancedButton, bypassButton,
             safetyButton,     presetButton, undoButton,     redoButton,     slotAButton,
             slotBButton,      copyButton,   languageButton, tipsButton,     titleButton };
}

// A state without the property counts as simple.
bool TolvoContent::isAdvanced() const
{
    return static_cast<bool> (processor.getValueTreeState().state.getProperty (stateKeys::advanced, false));
}

// The property must be written before resized(), which reads the mode back through isAdvanced().
// The call is direct because the size stays the same, so JUCE would not make it.
void TolvoContent::setAdvanced (bool advanced)
{
    processor.getValueTreeState().state.setProperty (stateKeys::advanced, advanced, nullptr);
    resized();
}

// Laying out again right away picks up the view mode the state holds after the switch, without
// waiting for the next timer tick.
void TolvoContent::selectSlot (int slot)
{
    processor.selectSlot (slot);
    resized();
}

// The tooltip window exists just while tips are on, so code that uses it must allow for null.
// Turning tips on twice keeps the window already there.
void TolvoContent::setTipsEnabled (bool enabled)
{
    if (!enabled)
    {
        tooltips.reset();
        return;
    }
    if (tooltips == nullptr)
    {
        tooltips = std::make_unique<LangTooltipWindow>();
        // The window is created without a parent here, so it has none to inherit the look-and-feel
        // from.
        tooltips->setLookAndFeel (&lookAndFeel);
    }
}

// Slices strips off a shrinking rectangle, so the order of the calls is the layout: moving one
// shifts what is cut after it. At 900 x 600 the margin leaves 876 x 576, and the title row, bottom
// row, their gaps and the meters leave 726 x 502 for the views and knobs. The mode is read once at
// the start and the rest follows that value.
void TolvoContent::resized()
{
    shownAdvanced = isAdvanced();
    // Without notification, or setting the buttons would run their click handlers, which call
    // setAdvanced() and come back here.
    simpleButton.setToggleState (!shownAdvanced, juce::dontSendNotification);
    advancedButton.setToggleState (shownAdvanced, juce::dontSendNotification);

    auto r = getLocalBounds().reduced (12);

    auto titleRow = r.removeFromTop (30);
    titleRect = titleRow.removeFromLeft (130);
    titleButton.setBounds (titleRect.withWidth (juce::jmin (titleRect.getWidth(), 122)));
    titleRow.removeFromLeft (12);
    simpleButton.setBounds (titleRow.removeFromLeft (96));
    titleRow.removeFromLeft (4);
    advancedButton.setBounds (titleRow.removeFromLeft (104));
    tipsButton.setBounds (titleRow.removeFromRight (30));
    titleRow.removeFromRight (4);
    languageButton.setBounds (titleRow.removeFromRight (40));
    titleRow.removeFromRight (8);
    bypassButton.setBounds (titleRow.removeFromRight (84));
    titleRow.removeFromRight (8);
    presetButton.setBounds (titleRow.removeFromRight (160));

    r.removeFromTop (10);
    auto bottomRow = r.removeFromBottom (24);
    undoButton.setBounds (bottomRow.removeFromLeft (50));
    bottomRow.removeFromLeft (4);
    redoButton.setBounds (bottomRow.removeFromLeft (50));
    bottomRow.removeFromLeft (16);
    slotAButton.setBounds (bottomRow.removeFromLeft (34));
    bottomRow.removeFromLeft (4);
    slotBButton.setBounds (bottomRow.removeFromLeft (34));
    bottomRow.removeFromLeft (4);
    copyButton.setBounds (bottomRow.removeFromLeft (52));
    bottomRow.removeFromRight (64);
    safetyButton.setBounds (bottomRow.removeFromRight (100));

    r.removeFromBottom (10);
    meterPanel.setBounds (r.removeFromRight (140));
    r.removeFromRight (10);

    const bool advanced = shownAdvanced;
    for (const auto index : { sensitivityKnob, attackTimeKnob, protectKnob, sustainTimeKnob, mixKnob })
        knob (index).setVisible (advanced);
    freq.setVisible (advanced);

    // Stays empty in the simple view, so no old row is left behind from the advanced one.
    detectionSectionRect = {};
    if (advanced)
    {
        // Cut from the bottom upwards, so the knobs come first and their caption row lands above
        // them. Five knobs of 90 and a gap of 10 leave 266 of the 726 pixels for the frequency
        // view.
        auto advancedRow = r.removeFromBottom (100);
        detectionSectionRect = r.removeFromBottom (18);
        r.removeFromBottom (6);
        for (const auto index : { sensitivityKnob, attackTimeKnob, protectKnob, sustainTimeKnob, mixKnob })
            knob (index).setBounds (advancedRow.removeFromLeft (90));
        advancedRow.removeFromLeft (10);
        freq.setBounds (advancedRow.withTrimmedTop (4));
    }

    // The advanced view takes 124 pixels for its own rows, so the main row shrinks a little and
    // the pulse view gives up the rest: it is 328 high in simple and 222 in advanced.
    const int rowHeight = advanced ? 132 : 150;
    auto mainRow = r.removeFromBottom (rowHeight);
    shapeSectionRect = r.removeFromBottom (18);
    r.removeFromBottom (6);
    pulse.setBounds (r);

    const int mainWidth = advanced ? 128 : 140;
    const int outputWidth = advanced ? 108 : 112;
    constexpr int gap = 18;
    constexpr int columnWidth = 250;
    // Three knobs, three gaps and the selector column, centred as one group. Simple gives 280 +
    // 112 + 54 + 250 = 696, so 15 pixels go on the left; advanced gives 668 and 29.
    const int groupWidth = 2 * mainWidth + outputWidth + 3 * gap + columnWidth;
    mainRow.removeFromLeft ((mainRow.getWidth() - groupWidth) / 2);

    for (const auto index : { attackKnob, sustainKnob, outputKnob })
        knob (index).setVisible (true);
    knob (attackKnob).setBounds (mainRow.removeFromLeft (mainWidth));
    mainRow.removeFromLeft (gap);
    knob (sustainKnob).setBounds (mainRow.removeFromLeft (mainWidth));
    mainRow.removeFromLeft (gap);
    const auto outputColumn = mainRow.removeFromLeft (outputWidth);
    // The output knob is narrower, so its height is limited and it is centred in the row: 142 of
    // 150 in simple, with 4 pixels above it. In advanced the limit is the full 132.
    const int outputHeight = juce::jmin (outputWidth + 30, rowHeight);
    knob (outputKnob)
        .setBounds (outputColumn.withTrimmedTop ((outputColumn.getHeight() - outputHeight) / 2)
                        .withHeight (outputHeight));
    mainRow.removeFromLeft (gap);

    auto column = mainRow.removeFromLeft (columnWidth);
    // 112 is the sum of the heights and gaps cut from the column below, so this centres them: 19
    // pixels above in simple, 10 in advanced. Change it along with them.
    column.removeFromTop ((rowHeight - 112) / 2);
    hitShapeCaptionRect = column.removeFromTop (12);
    shapeSegments.setBounds (column.removeFromTop (24));
    column.removeFromTop (6);
    focusCaptionRect = column.removeFromTop (12);
    focusSegments.setBounds (column.removeFromTop (24));
    column.removeFromTop (8);
    auto toggles = column.removeFromTop (26);
    // 150 + 6 + 94 fills the column width of 250 exactly.
    levelMatchButton.setBounds (toggles.removeFromLeft (150));
    toggles.removeFromLeft (6);
    deltaButton.setBounds (toggles.removeFromLeft (94));

    // The title and captions are painted by this component from the rectangles stored above, so
    // moving the children alone would not redraw them.
    repaint();
}

// Measures and draws with the font already set on g, so the caller must choose it first. It leaves
// the border colour set. An area with no width or height draws nothing.
void TolvoContent::sectionLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area) const
{
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;
    const auto textWidth = static_cast<int> (std::ceil (g.getCurrentFont().getStringWidthFloat (text)));
    g.setColour (themeColour (Role::rotulos));
    g.drawText (text, area.withWidth (textWidth + 2), juce::Justification::centredLeft, false);

    // A hairline from 8 pixels after the text to the right edge.
    const int ruleX = area.getX() + textWidth + 8;
    if (ruleX >= area.getRight())
        return;
    g.setColour (bordeColour());
    g.fillRect (ruleX, area.getY() + area.getHeight() / 2, area.getRight() - ruleX, 1);
}

void TolvoContent::paint (juce::Graphics& g)
{
    g.fillAll (themeColour (Role::fondo));

    // The emblem takes the first 30 pixels of the title area and the name starts at 38, so a
    // missing emblem leaves a blank space and does not shift the text.
    if (emblem != nullptr)
        emblem->drawWithin (g, titleRect.withWidth (30).toFloat(), juce::RectanglePlacement::centred, 1.0f);

    g.setColour (themeColour (Role::texto));
    g.setFont (fam::titleFont());
    g.drawText ("TOLVO", titleRect.withTrimmedLeft (38), juce::Justification::centredLeft, true);

    g.setFont (fam::makeFont (9.5f));
    sectionLabel (g, "SHAPE", shapeSectionRect);

    // sectionLabel() left the border colour behind, so the caption colour is set again.
    g.setColour (themeColour (Role::rotulos));
    g.drawText ("HIT SHAPE", hitShapeCaptionRect, juce::Justification::centredLeft, true);
    g.drawText ("FOCUS", focusCaptionRect, juce::Justification::centredLeft, true);

    // The spaces around the escapes matter: a hex escape runs on through following hex digits, so
    // an F straight after it would become part of it.
    if (shownAdvanced)
        sectionLabel (g, juce::String::fromUTF8 ("DETECTION  \xc2\xb7  FREQUENCIES"), detectionSectionRect);
}

void TolvoContent::setTextIfChanged (juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
        button.setButtonText (text);
}

// The taps are emptied once into local structs and then handed to the views, because a second
// take() in the same tick would get 0 instead of the peak. The button states are refreshed after
// that.
void TolvoContent::timerCallback()
{
    if (fam::themeGeneration() != seenThemeGeneration)
        applyThemeColours();

    auto& taps = processor.getMeterTaps();
    Meters::Levels levels;
    levels.inPeak = { take (taps.inPeak[0]), take (taps.inPeak[1]) };
    levels.outPeak = { take (taps.outPeak[0]), take (taps.outPeak[1]) };
    levels.outTruePeak = take (taps.outTruePeak);
    PulseView::Tick tick;
    tick.frame.attackGainMax = take (taps.attackGainMax);
    tick.frame.attackGainMin = take (taps.attackGainMin);
    tick.frame.sustainGainMax = take (taps.sustainGainMax);
    tick.frame.sustainGainMin = take (taps.sustainGainMin);
    tick.limiterGainMin = take (taps.limiterGainMin);
    // Loaded and not taken: this is a current value, not a peak gathered between ticks, so it must
    // stay in place.
    tick.levelMatchGain = taps.levelMatchGain.load();

    // The louder channel stands for both: peaks of 0.25 and 0.5 give the level of 0.5.
    tick.frame.inDb = linearToDb (juce::jmax (levels.inPeak[0], levels.inPeak[1]));
    tick.frame.outDb = linearToDb (juce::jmax (levels.outPeak[0], levels.outPeak[1]));

    tick.safetyOn = safetyButton.getToggleState();
    tick.levelMatchOn = levelMatchButton.getToggleState();
    tick.deltaOn = deltaButton.getToggleState();

    // Automation and undo change what the selectors show.
    shapeSegments.repaint();
    focusSegments.repaint();

    // A reduction of 0.05 or less does not count, so -0.03 is inactive and -0.3 is active. NaN
    // fails every comparison and needs its own test to show as active.
    levels.limiterActive = tick.limiterGainMin < -0.05f || std::isnan (tick.limiterGainMin);
    meterPanel.update (levels);
    pulse.update (tick);

    // Catches a mode changed by something other than the buttons here. resized() updates
    // shownAdvanced, so this runs once per change.
    if (isAdvanced() != shownAdvanced)
        resized();
    if (shownAdvanced)
        freq.repaint();

    setTextIfChanged (safetyButton, tick.safetyOn ? "SAFETY" : "SAFETY OFF");
    // drawButtonText() uses this colour while the button is off, so the warning colour appears
    // together with SAFETY OFF. Setting it at each tick also keeps it in step with the theme.
    safetyButton.setColour (juce::TextButton::textColourOffId,
                            tick.safetyOn ? themeColour (Role::rotulos) : avisoColour());

    const int slot = processor.currentSlot();
    // The slot comes from the processor, so the buttons also follow a switch made elsewhere.
    slotAButton.setToggleState (slot == 0, juce::dontSendNotification);
    slotBButton.setToggleState (slot == 1, juce::dontSendNotification);
    setTextIfChanged (copyButton, slot == 0 ? "A > B" : "B > A");

    undoButton.setEnabled (processor.getUndoManager().canUndo());
    redoButton.setEnabled (processor.getUndoManager().canRedo());

    setTextIfChanged (languageButton, fam::UserSettings::isEnglish() ? "EN" : "ES");

    auto presetName = processor.currentPresetName();
    if (presetName.isEmpty())
        presetName = "Init";
    setTextIfChanged (presetButton, presetName + juce::String::fromUTF8 ("  \xe2\x96\xbe"));
}

// Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo. These return true even with nothing to undo, while
// other keys return false and so pass on to the parent.
bool TolvoContent::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (!modifiers.isCtrlDown())
        return false;
    // Folded to upper case so that one comparison serves both forms of the letter.
    const auto code =
        juce::CharacterFunctions::toUpperCase (static_cast<juce::juce_wchar> (key.getKeyCode()));
    if (code == 'Z')
    {
        processor.undoRedo (modifiers.isShiftDown());
        return true;
    }
    if (code == 'Y')
    {
        processor.undoRedo (true);
        return true;
    }
    return false;
}

// This marks a boundary and adds nothing by itself: JUCE opens the new transaction when the next
// action is performed, so a press that changes nothing leaves no empty undo step.
void TolvoContent::mouseDown (const juce::MouseEvent&)
{
    processor.getUndoManager().beginNewTransaction();
}

// The look-and-feel table is refreshed first, then the colours set directly on components. Those
// override the table and would otherwise keep the old theme.
void TolvoContent::applyThemeColours()
{
    seenThemeGeneration = fam::themeGeneration();
    lookAndFeel.applyColourTable();
    if (tooltips != nullptr)
        tooltips->sendLookAndFeelChange();

    for (auto* button : { &deltaButton, &bypassButton })
    {
        button->setColour (juce::TextButton::buttonOnColourId, avisoColour());
        button->setColour (juce::TextButton::textColourOnId, avisoColour());
    }

    for (auto& k : knobs)
    {
        k.label.setColour (juce::Label::textColourId, themeColour (Role::rotulos));
        k.slider.setColour (juce::Slider::rotarySliderFillColourId, themeColour (k.accentColour));
        // The value box is a label inside the slider with explicit colours of its own, so it has
        // to be found among the children and recoloured.
        for (auto* child : k.slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                TolvoLookAndFeel::applyValueBoxColours (*box);
    }

    emblem = fam::themedEmblem();
    repaint();
}

} // namespace tolvo
