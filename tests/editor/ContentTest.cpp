/*
 * Drives the editor's content component together with a real processor. The tests set parameters
 * or send key, mouse and menu events straight to the component, then read back the widget, the
 * parameter, the undo history or the painted pixels. Two steps that normally come with time are
 * made by hand: parameter values are flushed into the value tree before undo is examined, and
 * timerCallback is called before button captions are read. Language, tips and theme are set
 * through static or free functions instead of the processor, so they are not tied to one editor.
 */
#include "EditorTestSupport.h"

#include "editor/HelpTexts.h"
#include "tests/support/MessagePump.h"

#include <cmath>
#include <limits>

using namespace tolvo;
using namespace tolvo::editortest;
using Role = fam::ThemeRole;

namespace
{
class Content : public EditorFixture
{
protected:
    // Records every change so far in its own undo transaction.
    void commitChanges()
    {
        // The flush has to come first: it brings pending parameter values into the tree, and so
        // into the transaction still open. In the other order they would land in the next
        // transaction, and one undo would take back two changes.
        flushParameterValues (processor->getValueTreeState());
        processor->getUndoManager().beginNewTransaction();
    }

    // Returns whether the component consumed the key, which lets a test tell a handled shortcut
    // from one that is passed on.
    bool press (int key, juce::ModifierKeys modifiers)
    {
        return content().keyPressed (juce::KeyPress (key, modifiers, 0));
    }
};

juce::File presetFile (const juce::String& name)
{
    // The extension is appended, not substituted, so a name with a dot keeps all of it:
    // "kick.take2" becomes "kick.take2.tpreset".
    return TolvoAudioProcessor::presetFolder().getChildFile (name + ".tpreset");
}
} // namespace

TEST_F (Content, CaptionsAndTitleRenderAsText)
{
    // Without a usable font every caption would come out as nothing.
    const auto image = paintComponent (content());
    // Only a minimum number of pixels near the text colour is asked for, so the glyphs may be
    // drawn differently as long as something appears.
    EXPECT_GT (countPixels (image, { 50, 12, 92, 30 }, role (Role::texto), 10), 40) << "TOLVO";
    EXPECT_GT (countPixels (image, content().hitShapeCaption(), role (Role::rotulos), 10), 10) << "HIT SHAPE";
    EXPECT_GT (countPixels (image, content().buttons().simple.getBounds(), role (Role::destacado), 10), 10)
        << "SIMPLE, toggled on";
    EXPECT_GT (countPixels (image, { 12, 12, 30, 30 }, juce::Colour (0xffd7b579), 20), 20) << "the emblem";
    // The section rule runs from after "SHAPE" to the row's right edge.
    const auto rule = content().shapeSectionRow();
    // Together the two samples fix the height of the rule: the border colour at 9 pixels down,
    // plain background 2 pixels above it.
    EXPECT_TRUE (near (image.getPixelAt (rule.getRight() - 2, rule.getY() + 9), fam::themePalette().borde()));
    EXPECT_TRUE (near (image.getPixelAt (rule.getRight() - 2, rule.getY() + 7), role (Role::fondo)));
}

TEST_F (Content, TimerTickRefreshesButtonTextsAndStates)
{
    // The members of b refer to the live buttons, so one copy taken here also shows the texts set
    // by later ticks.
    auto b = content().buttons();
    content().timerCallback();
    EXPECT_EQ (b.preset.getButtonText(), juce::String::fromUTF8 ("Init  \xe2\x96\xbe"));
    EXPECT_EQ (b.safety.getButtonText(), "SAFETY");
    EXPECT_EQ (b.language.getButtonText(), "EN");
    EXPECT_EQ (b.copy.getButtonText(), "A > B");
    EXPECT_TRUE (b.slotA.getToggleState());
    EXPECT_FALSE (b.slotB.getToggleState());
    EXPECT_FALSE (b.undo.isEnabled());
    EXPECT_FALSE (b.redo.isEnabled());

    setPlain (ids::attack, 30.0f);
    commitChanges();
    // Slot 1 is B. The copy caption names the active slot first, so it must turn from "A > B" into
    // "B > A".
    processor->selectSlot (1);
    fam::UserSettings::setEnglish (false);
    // Saving also makes the file's name the current preset name, which the next tick puts on the
    // preset button.
    ASSERT_TRUE (processor->savePresetFile (presetFile ("Snare Crack")));
    content().timerCallback();
    EXPECT_EQ (b.preset.getButtonText(), juce::String::fromUTF8 ("Snare Crack  \xe2\x96\xbe"));
    EXPECT_EQ (b.language.getButtonText(), "ES");
    EXPECT_EQ (b.copy.getButtonText(), "B > A");
    EXPECT_FALSE (b.slotA.getToggleState());
    EXPECT_TRUE (b.slotB.getToggleState());

    setPlain (ids::attack, 40.0f);
    commitChanges();
    content().timerCallback();
    EXPECT_TRUE (b.undo.isEnabled());
    // The argument false asks for undo; only after it is there something to redo.
    processor->undoRedo (false);
    content().timerCallback();
    EXPECT_TRUE (b.redo.isEnabled());
}

TEST_F (Content, UndoKeysNeedCtrlAndRedoTakesShiftOrY)
{
    // Two separate transactions, 0 to 10 and 10 to 20, give the keys below two steps to walk down
    // and up again: 20, 10, 0, 10, 20.
    setPlain (ids::attack, 10.0f);
    commitChanges();
    setPlain (ids::attack, 20.0f);
    commitChanges();

    // An unconsumed key can travel on to the parent, so a plain letter must return false and leave
    // the value alone.
    EXPECT_FALSE (press ('Z', {})) << "Z alone is not consumed";
    EXPECT_FLOAT_EQ (plain (ids::attack), 20.0f);

    EXPECT_TRUE (press ('Z', juce::ModifierKeys::ctrlModifier));
    EXPECT_FLOAT_EQ (plain (ids::attack), 10.0f);
    EXPECT_TRUE (press ('z', juce::ModifierKeys::ctrlModifier)) << "the letter's case does not matter";
    EXPECT_FLOAT_EQ (plain (ids::attack), 0.0f);
    EXPECT_TRUE (press ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_FLOAT_EQ (plain (ids::attack), 10.0f);
    EXPECT_TRUE (press ('Y', juce::ModifierKeys::ctrlModifier));
    EXPECT_FLOAT_EQ (plain (ids::attack), 20.0f);
    EXPECT_FALSE (press ('X', juce::ModifierKeys::ctrlModifier));
}

TEST_F (Content, EveryPressInsideStartsItsOwnUndoStep)
{
    flushParameterValues (processor->getValueTreeState());
    // Clearing comes after the flush. Values still pending at this point would otherwise be
    // recorded later, inside the first step under test.
    processor->getUndoManager().clearUndoHistory();

    // No transaction is begun by hand in this test, so the press alone has to separate the steps.
    // Attack and sustain, both set after the first press, share one; mix, set after the second,
    // gets its own.
    content().mouseDown (mouseEventAt (content(), { 400.0f, 200.0f }));
    setPlain (ids::attack, 10.0f);
    setPlain (ids::sustain, 10.0f);
    flushParameterValues (processor->getValueTreeState());
    content().mouseDown (mouseEventAt (content(), { 400.0f, 200.0f }));
    setPlain (ids::mix, 50.0f);
    flushParameterValues (processor->getValueTreeState());

    // The first undo returns only mix to 100 and leaves attack at 10; the second takes back attack
    // and sustain together.
    processor->undoRedo (false);
    EXPECT_FLOAT_EQ (plain (ids::mix), 100.0f);
    EXPECT_FLOAT_EQ (plain (ids::attack), 10.0f);
    processor->undoRedo (false);
    EXPECT_FLOAT_EQ (plain (ids::attack), 0.0f);
    EXPECT_FLOAT_EQ (plain (ids::sustain), 0.0f);
}

TEST_F (Content, SelectorsShowTheParametersAndSetThemAsOneUndoStep)
{
    auto& shape = content().shapeSelector();
    auto& focus = content().focusSelector();
    EXPECT_EQ (shape.getSelected(), 1) << "NATURAL";
    EXPECT_EQ (focus.getSelected(), 0) << "FULL";

    // 2 % of 150 Hz is 3 Hz, so 152 still counts as MID and 154 does not. When the values fit no
    // segment the selection is -1, meaning that none is marked.
    setPlain (ids::detHp, 152.0f);
    setPlain (ids::detLp, 3000.0f);
    setPlain (ids::procLo, 120.0f);
    setPlain (ids::procHi, 5000.0f);
    EXPECT_EQ (focus.getSelected(), 2) << "152 Hz is within 2 % of MID's 150 Hz";
    setPlain (ids::detHp, 154.0f);
    EXPECT_EQ (focus.getSelected(), -1) << "154 Hz is not";

    // Closes the transaction with the values set by hand, so that the undo below returns to 154 Hz
    // and 5000 Hz and not to the defaults.
    commitChanges();
    focus.mouseDown (mouseEventAt (focus, { 70.0f, 12.0f })); // LOW
    EXPECT_FLOAT_EQ (plain (ids::detHp), 20.0f);
    EXPECT_FLOAT_EQ (plain (ids::detLp), 200.0f);
    EXPECT_FLOAT_EQ (plain (ids::procLo), 20.0f);
    EXPECT_FLOAT_EQ (plain (ids::procHi), 250.0f);
    EXPECT_EQ (focus.getSelected(), 1);
    // The click changed four parameters, and they must be in the tree before undo can find them. A
    // single undo then has to bring the old values back.
    flushParameterValues (processor->getValueTreeState());
    processor->undoRedo (false);
    EXPECT_FLOAT_EQ (plain (ids::detHp), 154.0f);
    EXPECT_FLOAT_EQ (plain (ids::procHi), 5000.0f);

    // At x = 250 a plain division by the segment width of 250 / 3 would give index 3, one past the
    // last, so the index has to be clamped to 2.
    shape.mouseDown (mouseEventAt (shape, { 250.0f, 12.0f })); // the right edge
    EXPECT_EQ (shape.getSelected(), 2) << "ROUND, never past it";
    EXPECT_FLOAT_EQ (plain (ids::shape), 2.0f);
    // Positions left of the control clamp to 0. The first boundary is at 250 / 3, about 83.33, so
    // 83.4 already belongs to segment 1.
    EXPECT_EQ (Segments::indexAt (-3.0f, 250.0f, 3), 0);
    EXPECT_EQ (Segments::indexAt (83.4f, 250.0f, 3), 1);
}

TEST_F (Content, SelectedSegmentIsMarkedWithItsAccentDot)
{
    auto& shape = content().shapeSelector();
    const auto image = paintComponent (shape);
    const auto marked = role (Role::placa).brighter (0.12f);
    // x = 86 lies just right of the boundary at 83.33 and x = 10 well inside the first segment;
    // both are near the top edge, away from the text.
    EXPECT_TRUE (near (image.getPixelAt (86, 3), marked)) << "NATURAL's plate";
    EXPECT_TRUE (near (image.getPixelAt (10, 3), role (Role::placa))) << "SHARP's";
    // NATURAL's dot sits left of its text, in acento.
    EXPECT_GT (countPixels (image, { 84, 8, 30, 8 }, role (Role::acento), 20), 4);
    // Here the wider tolerance of 60 makes the test stricter: not even a faint trace of the accent
    // may show in the unselected first segment.
    EXPECT_EQ (countPixels (image, { 0, 0, 83, 24 }, role (Role::acento), 60), 0);
}

TEST_F (Content, KnobsReturnToTheirDefaultOnDoubleClickOrAltClick)
{
    auto& slider = content().knob (TolvoContent::sensitivityKnob).slider;
    setPlain (ids::sens, 90.0f);
    EXPECT_DOUBLE_EQ (slider.getValue(), 90.0);
    // The slider is reset, but the parameter is what gets read, so the new value must also have
    // travelled from the knob to the processor.
    slider.mouseDoubleClick (mouseEventAt (slider, { 40.0f, 40.0f }));
    EXPECT_FLOAT_EQ (plain (ids::sens), 50.0f);

    setPlain (ids::sens, 10.0f);
    // The reset has to happen on the press itself, as no release is sent.
    slider.mouseDown (mouseEventAt (
        slider, { 40.0f, 40.0f }, juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier));
    EXPECT_FLOAT_EQ (plain (ids::sens), 50.0f);

    // Every knob's double-click value is its parameter's default.
    for (int i = 0; i < TolvoContent::knobCount; ++i)
    {
        auto& knob = content().knob (static_cast<TolvoContent::KnobIndex> (i));
        ASSERT_NE (knob.attachment, nullptr);
        EXPECT_TRUE (knob.slider.isDoubleClickReturnEnabled());
    }
    EXPECT_DOUBLE_EQ (content().knob (TolvoContent::sustainTimeKnob).slider.getDoubleClickReturnValue(),
                      250.0);
    EXPECT_DOUBLE_EQ (content().knob (TolvoContent::mixKnob).slider.getDoubleClickReturnValue(), 100.0);
}

TEST_F (Content, KnobTextBoxesShowAndReadTheParametersText)
{
    auto& output = content().knob (TolvoContent::outputKnob).slider;
    setPlain (ids::output, -3.5f);
    // The expected text comes from the parameter itself, so a change of its format needs no change
    // here.
    EXPECT_EQ (output.getTextFromValue (output.getValue()), parameter (ids::output).getCurrentValueAsText());
    // Typed text may carry the unit; the number has to be read in spite of it.
    EXPECT_NEAR (output.getValueFromText ("-6 dB"), -6.0, 1e-6);
}

TEST_F (Content, ThemeChosenInOneProcessRecolorsEveryOpenEditorWithinATick)
{
    TolvoAudioProcessor second;
    // Declared after its processor so that it is destroyed first; an editor must not outlive the
    // processor it belongs to.
    std::unique_ptr<juce::AudioProcessorEditor> secondEditor (second.createEditor());
    auto& secondContent = static_cast<TolvoAudioProcessorEditor&> (*secondEditor).getContent();
    // One tick under the old theme comes first, so the tick after the switch has to notice a
    // change and not merely apply a theme for the first time.
    secondContent.timerCallback();

    fam::selectFamilyTheme (2); // hielo
    // The expected colours are read straight from the chosen theme's table, at index 0 for the
    // background, 2 for the plates and 6 for the knob captions.
    const auto fondo = juce::Colour (fam::familyThemes[2].colours[0]);
    const auto placa = juce::Colour (fam::familyThemes[2].colours[2]);
    secondContent.timerCallback();
    EXPECT_EQ (
        secondContent.getTolvoLookAndFeel().findColour (juce::PopupMenu::highlightedBackgroundColourId),
        placa.brighter (0.15f));
    const auto image = paintComponent (secondContent);
    EXPECT_TRUE (near (image.getPixelAt (5, 300), fondo, 0));
    EXPECT_EQ (secondContent.knob (TolvoContent::attackKnob).label.findColour (juce::Label::textColourId),
               juce::Colour (fam::familyThemes[2].colours[6]));

    // The emblem's cut-outs follow the background too.
    EXPECT_EQ (countPixels (image, { 12, 12, 30, 30 }, juce::Colour (fam::factoryColours[0]), 0), 0);
}

TEST_F (Content, TooltipsCarryBothLanguagesAndShowTheHalfAsked)
{
    auto& output = content().knob (TolvoContent::outputKnob).slider;
    // A tooltip holds both languages in one string with a separator between them; the flag picks
    // the half, true for English.
    EXPECT_EQ (tooltipHalf (output.getTooltip(), true),
               "Output gain. With LEVEL MATCH on, it trims the already matched level.");
    EXPECT_EQ (tooltipHalf (output.getTooltip(), false), juce::String::fromUTF8 (help::output.spanish));
    EXPECT_EQ (tooltipHalf (content().meters().getTooltip(), false),
               "IN: pico de entrada. OUT TP: pico real de salida. Un clic pone las lecturas a cero.");
    EXPECT_EQ (
        tooltipHalf (content().focusSelector().getTooltip(), true).upToFirstOccurrenceOf ("\n", false, false),
        "Where Tolvo acts: sets both what the detector listens to and which range is processed.");
    // The length lost by removing the line breaks is the number of breaks, and 5 breaks make six
    // lines.
    EXPECT_EQ (
        tooltipHalf (content().focusSelector().getTooltip(), true).length() -
            tooltipHalf (content().focusSelector().getTooltip(), true).removeCharacters ("\n").length(),
        5)
        << "six lines";
    // A tip without the separator is the same in both languages.
    EXPECT_EQ (tooltipHalf ("framework tip", true), "framework tip");
    EXPECT_EQ (tooltipHalf ("framework tip", false), "framework tip");

    // Every control and view carries both languages; the title has no tip.
    auto b = content().buttons();
    // The element type is spelled out because the list mixes pointers to different classes, from
    // which no common type could be deduced.
    for (juce::SettableTooltipClient* client : std::initializer_list<juce::SettableTooltipClient*>{
             &b.levelMatch, &b.delta, &b.simple, &b.advanced, &b.bypass, &b.safety, &b.preset, &b.undo,
             &b.redo, &b.slotA, &b.slotB, &b.copy, &b.language, &b.tips, &content().pulseView(),
             &content().freqView(), &content().meters(), &content().shapeSelector(),
             &content().focusSelector() })
        EXPECT_TRUE (client->getTooltip().containsChar (tooltipLanguageSeparator));
    EXPECT_TRUE (b.title.getTooltip().isEmpty());
}

TEST_F (Content, TipsSwitchedOffRemoveTheWindowForThisAndLaterEditors)
{
    // This acts on the open editor, while setTipsOn below changes the stored setting that a later
    // editor starts from. The test needs both.
    content().setTipsEnabled (false);
    EXPECT_EQ (content().tooltipWindow(), nullptr);
    fam::UserSettings::setTipsOn (false);
    // The old editor is destroyed before the next one opens, so the missing window below comes
    // from the setting and not from the earlier call.
    editor.reset();
    openEditor();
    EXPECT_EQ (content().tooltipWindow(), nullptr);
    EXPECT_FALSE (content().buttons().tips.getToggleState());
    content().setTipsEnabled (true);
    EXPECT_NE (content().tooltipWindow(), nullptr);
    // The window is created anew when tips return, so it must be given the editor's look again or
    // it would show in the default one.
    EXPECT_EQ (&content().tooltipWindow()->getLookAndFeel(), &content().getTolvoLookAndFeel());
}

TEST_F (Content, OpenEditorsAreCountedForTheOutputMeters)
{
    EXPECT_EQ (processor->getMeterTaps().editorCount.load(), 1);
    {
        // A direct createEditor call makes a further editor for the same processor. Leaving the
        // scope destroys it, and its share of the count must go too.
        std::unique_ptr<juce::AudioProcessorEditor> second (processor->createEditor());
        EXPECT_EQ (processor->getMeterTaps().editorCount.load(), 2);
    }
    editor.reset();
    EXPECT_EQ (processor->getMeterTaps().editorCount.load(), 0);
}

TEST_F (Content, PresetMenuListsTheFilesInOrderWithTheirNames)
{
    fam::UserSettings::setEnglish (true);
    auto menu = entries (TolvoContent::buildPresetMenu ({}));
    // The seven entries are Init, a separator, the header, a disabled placeholder, a second
    // separator, and the save and folder commands.
    ASSERT_EQ (menu.size(), 7u);
    EXPECT_EQ (menu[0].id, 1);
    EXPECT_EQ (menu[0].text, "Init (default settings)");
    EXPECT_TRUE (menu[1].separator);
    EXPECT_TRUE (menu[2].header);
    EXPECT_EQ (menu[2].text, "My presets");
    EXPECT_EQ (menu[3].id, 2);
    EXPECT_EQ (menu[3].text, "(none yet)");
    EXPECT_FALSE (menu[3].enabled);
    EXPECT_TRUE (menu[4].separator);
    EXPECT_EQ (menu[5].id, 3);
    EXPECT_EQ (menu[5].text, "Save preset...");
    EXPECT_EQ (menu[6].id, 4);
    EXPECT_EQ (menu[6].text, "Open the presets folder");

    // Saved out of order on purpose, so the sorted result below cannot come from the order of
    // writing. The dot in "kick.take2" shows that only the preset extension is dropped from the
    // name.
    for (const auto* name : { "b", "A", "c", "kick.take2" })
        ASSERT_TRUE (processor->savePresetFile (presetFile (name)));
    fam::UserSettings::setEnglish (false);
    menu = entries (TolvoContent::buildPresetMenu (TolvoAudioProcessor::listPresetFiles()));
    // Four files replace the single placeholder: 7 - 1 + 4 = 10 entries.
    ASSERT_EQ (menu.size(), 10u);
    EXPECT_EQ (menu[0].text, "Init (valores por defecto)");
    EXPECT_EQ (menu[2].text, "Mis presets");
    const char* expected[] = { "A", "b", "c", "kick.take2" };
    for (int i = 0; i < 4; ++i)
    {
        // File ids start at 1000, clear of the fixed ids 1 to 4, and the id minus 1000 is the
        // index into the list the menu was built from.
        EXPECT_EQ (menu[3 + (size_t) i].id, 1000 + i);
        EXPECT_EQ (menu[3 + (size_t) i].text, expected[i]);
    }
    EXPECT_EQ (menu[8].text, "Guardar preset...");
    EXPECT_EQ (menu[9].text, "Abrir la carpeta de presets");
}

TEST_F (Content, PresetMenuChoiceActsOnTheListItShowed)
{
    setPlain (ids::attack, 50.0f);
    ASSERT_TRUE (processor->savePresetFile (presetFile ("Half")));
    setPlain (ids::attack, -20.0f);
    ASSERT_TRUE (processor->savePresetFile (presetFile ("Soft")));
    // The list is kept as it was when the menu opened, with Half at index 0 and Soft at index 1.
    const auto shown = TolvoAudioProcessor::listPresetFiles();
    ASSERT_EQ (shown.size(), 2);

    content().presetMenuChosen (1, shown);
    EXPECT_FLOAT_EQ (plain (ids::attack), 0.0f) << "Init";
    EXPECT_TRUE (processor->currentPresetName().isEmpty());

    // A file added while the menu was open does not shift the items.
    ASSERT_TRUE (processor->savePresetFile (presetFile ("Aaa")));
    // Id 1001 means index 1 of the kept list, Soft at -20. In a fresh list Aaa would come first
    // and index 1 would be Half at 50.
    content().presetMenuChosen (1001, shown);
    EXPECT_FLOAT_EQ (plain (ids::attack), -20.0f);
    EXPECT_EQ (processor->currentPresetName(), "Soft");

    // 0 is a menu closed without a choice, 2 the disabled placeholder, 1002 one past the two
    // files, and 999 just below the first file id. None of them may load anything or fail.
    for (const int ignored : { 0, 2, 1002, 999 })
        content().presetMenuChosen (ignored, shown);
    EXPECT_FLOAT_EQ (plain (ids::attack), -20.0f);
}

TEST_F (Content, SavedPresetAlwaysGetsThePresetExtension)
{
    const auto folder = TolvoAudioProcessor::presetFolder();
    struct Case
    {
        const char* typed;
        const char* written;
    };
    // A missing extension is added and a foreign one replaced, while the preset extension is
    // recognised in capitals too and then kept as typed.
    const Case cases[] = {
        { "Snare", "Snare.tpreset" },
        { "Kick.txt", "Kick.tpreset" },
        { "Hat.TPRESET", "Hat.TPRESET" },
        { "Tom.tpreset", "Tom.tpreset" },
    };
    for (const auto& c : cases)
    {
        content().savePresetAs (folder.getChildFile (c.typed));
        EXPECT_TRUE (folder.getChildFile (c.written).existsAsFile()) << c.typed;
        // Where the name had to change, nothing may be left under the typed one. Rows that keep
        // their name pass by the second condition.
        EXPECT_FALSE (folder.getChildFile (c.typed).existsAsFile() && juce::String (c.typed) != c.written)
            << c.typed;
    }
    EXPECT_EQ (processor->currentPresetName(), "Tom");
    const auto before = TolvoAudioProcessor::listPresetFiles().size();
    // An empty File stands for a closed dialog; the file count must stay as it was.
    content().savePresetAs ({}); // cancelled
    EXPECT_EQ (TolvoAudioProcessor::listPresetFiles().size(), before);
}

TEST_F (Content, InformationBoxTextNamesVersionDescriptionAndPresetFolder)
{
    const auto folder = TolvoAudioProcessor::presetFolder().getFullPathName();
    fam::UserSettings::setEnglish (true);
    // The version and both descriptions are written out in full, so a change to either in the
    // plugin has to be repeated here.
    EXPECT_EQ (
        TolvoContent::infoBoxMessage(),
        juce::String::fromUTF8 ("Tolvo 1.4.1  \xc2\xb7  Corvalenduro\n\n"
                                "Transient sculptor: attack and sustain, positive and negative, with "
                                "frequency-selective detection and processing.\n\nUser presets in:\n") +
            folder);
    fam::UserSettings::setEnglish (false);
    // A hex escape takes in every hex digit that follows it. The n after \xb3 is not one, so the
    // literal needs no split there; keep this in mind when editing the accented text.
    EXPECT_EQ (
        TolvoContent::infoBoxMessage(),
        juce::String::fromUTF8 ("Tolvo 1.4.1  \xc2\xb7  Corvalenduro\n\n"
                                "Moldeador de transitorios: ataque y sustain, positivos y negativos, con "
                                "detecci\xc3\xb3n y proceso por frecuencias.\n\nPresets de usuario en:\n") +
            folder);
}

TEST_F (Content, HostSendingNotANumberLeavesTheKnobsAtTheReportedValueAndTheMessageLoopQuiet)
{
    auto& attack = content().knob (TolvoContent::attackKnob).slider;
    setPlain (ids::attack, 40.0f);
    EXPECT_DOUBLE_EQ (attack.getValue(), 40.0);

    // NaN compares unequal even to itself, so a check for a changed value would find a change each
    // time. That is how a slider and its parameter could go on updating each other for ever.
    for (const char* id : { ids::attack, ids::sustain, ids::sens, ids::susTime })
        parameter (id).setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    EXPECT_DOUBLE_EQ (attack.getValue(), 0.0) << "what the parameter reports: its default";
    EXPECT_DOUBLE_EQ (content().knob (TolvoContent::sustainTimeKnob).slider.getValue(), 250.0);

    // Whatever the change posted settles; a slider fighting its own value
    // would keep the loop busy for as long as the editor is open.
    int messages = 0;
    // Passing true makes the call return false once the queue is empty, which ends the loop. The
    // cap of 10000 turns endless traffic into a failed check instead of a test that hangs.
    while (messages < 10000 && juce::dispatchNextMessageOnSystemQueue (true))
        ++messages;
    EXPECT_LT (messages, 10000);
    // Read again after the queue has drained, since a posted update could still have brought the
    // NaN in late.
    EXPECT_FALSE (std::isnan (attack.getValue()));
}
