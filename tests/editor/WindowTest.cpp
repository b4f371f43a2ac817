// The editor in a real window on a virtual X server, used the way a user uses
// it: mouse and key events enter through the window's peer, so they pass the
// framework's hit testing, the content's scaling and its mouse listener
// exactly as real ones do.

#include "EditorTestSupport.h"

#include "editor/HelpTexts.h"
#include "fam/ThemeFiles.h"
#include "tests/support/MessagePump.h"

using namespace tolvo;
using namespace tolvo::editortest;
using tolvo::testsupport::pumpMessagesFor;
using tolvo::testsupport::pumpMessagesUntil;

namespace
{
// Shows the fixture's editor as a desktop window and feeds it synthetic input. Tests state
// positions in the content's layout coordinates; inWindow() converts them and send() hands them to
// the peer. Delayed effects, such as button clicks and closing menus, arrive only while messages
// are pumped, so the helpers pump after acting and tests wait on conditions with a time limit.
class Window : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The position matters to a later test: the theme window's expected place is worked out
        // from (40, 40).
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        // A failed ASSERT in SetUp makes the test framework skip the test body, so tests can rely
        // on peer() existing.
        ASSERT_TRUE (pumpMessagesUntil ([this] { return editor->isShowing(); }, 5000));
        content().grabKeyboardFocus();
        pumpMessagesFor (50);
    }

    void TearDown() override
    {
        // A menu left open by a failed test would stay modal and swallow the next test's input.
        // The short pump lets it close while the editor it belongs to still exists.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessagesFor (20);
        EditorFixture::TearDown();
    }

    // Valid only while the editor is on the desktop, so not after a test has reset the editor.
    juce::ComponentPeer& peer() { return *editor->getPeer(); }

    // A point of the content's 900 x 600 layout in the window.
    juce::Point<float> inWindow (juce::Point<float> logical)
    {
        // getLocalPoint applies whatever transform lies between content and editor, so the layout
        // positions used by tests hold at any scale.
        return editor->getLocalPoint (&content(), logical);
    }

    // Sends one mouse event; whether it is a move, press, drag or release follows from how mods
    // differs from the event before. The point is relative to the target's own window.
    void send (juce::ComponentPeer& target, juce::Point<float> at, juce::ModifierKeys mods)
    {
        // Code that asks for the global modifier state, rather than the event's, must see the same
        // buttons.
        juce::ModifierKeys::currentModifiers = mods;
        // Event time is simulated: it advances 20 ms per event however long the test really takes,
        // so double-click detection does not depend on the machine's speed.
        time += 20;
        target.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, time);
    }

    void moveTo (juce::Point<float> logical) { send (peer(), inWindow (logical), {}); }

    // The first event only moves the pointer, so the control is hovered before the button goes
    // down, as with a real mouse.
    void click (juce::Point<float> logical)
    {
        const auto at = inWindow (logical);
        send (peer(), at, {});
        send (peer(), at, juce::ModifierKeys::leftButtonModifier);
        send (peer(), at, {});
        // Button clicks are delivered as messages.
        pumpMessagesFor (30);
    }

    // Moves in ten equal steps with the button held, so the target sees a continuous drag. For 80
    // units each step is 8. The tenth step lands on the end point, so the release adds no
    // movement.
    void drag (juce::Point<float> fromLogical, juce::Point<float> toLogical)
    {
        const auto from = inWindow (fromLogical);
        const auto to = inWindow (toLogical);
        send (peer(), from, {});
        send (peer(), from, juce::ModifierKeys::leftButtonModifier);
        for (int step = 1; step <= 10; ++step)
            send (peer(), from + (to - from) * (static_cast<float> (step) / 10.0f),
                  juce::ModifierKeys::leftButtonModifier);
        send (peer(), to, {});
        pumpMessagesFor (30);
    }

    // The target is a parameter because menus and dialogs have windows of their own, and a key for
    // them must go in through their peer.
    void key (juce::ComponentPeer& target, const juce::KeyPress& keyPress)
    {
        target.handleKeyPress (keyPress);
        pumpMessagesFor (30);
    }

    // The bounds are relative to the component's parent, so the result suits click() and moveTo()
    // only for components whose parent shares the content's coordinates.
    static juce::Point<float> centreOf (const juce::Component& c)
    {
        return c.getBounds().getCentre().toFloat();
    }

    // The topmost modal component, such as a menu or a dialog, or null.
    static juce::Component* modal()
    {
        return juce::ModalComponentManager::getInstance()->getModalComponent (0);
    }

    // The clock for send(). It starts at the real time and from then on moves only with the events
    // sent.
    juce::int64 time = juce::Time::currentTimeMillis();
};

// Searches depth first and returns the first match in child order, or null; the parent itself is
// not tested. Callers must name the type explicitly: that is what lets a lambda convert to the
// std::function parameter.
template <typename ComponentType>
ComponentType* findChild (juce::Component& parent, const std::function<bool (ComponentType&)>& matches)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<ComponentType*> (child); typed != nullptr && matches (*typed))
            return typed;
        if (auto* found = findChild<ComponentType> (*child, matches))
            return found;
    }
    return nullptr;
}
} // namespace

TEST_F (Window, KnobDragIsOneUndoStepAndTheKeysUndoAndRedoIt)
{
    flushParameterValues (processor->getValueTreeState());
    // With an empty history here, canUndo() being false after a single undo proves that the drag
    // was recorded as one step.
    processor->getUndoManager().clearUndoHistory();
    const auto knob = content().knob (TolvoContent::attackKnob).slider.getBounds().toFloat();
    const juce::Point<float> body (knob.getCentreX(), knob.getY() + 50.0f);

    // The press is 50 units below the slider's top and the drag goes up 80, so it ends 30 units
    // above the slider. The pressed component keeps receiving the drag outside its bounds.
    drag (body, body.translated (0.0f, -80.0f));
    const float dragged = plain (ids::attack);
    EXPECT_GT (dragged, 30.0f) << "dragging up turns the knob up";
    // Parameter changes reach the value tree, and with it the undo history, with a delay. Without
    // this flush the undo key could arrive before there is a step to undo.
    flushParameterValues (processor->getValueTreeState());

    key (peer(), juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_FLOAT_EQ (plain (ids::attack), 0.0f) << "one undo takes back the whole drag";
    EXPECT_FALSE (processor->getUndoManager().canUndo());
    EXPECT_TRUE (processor->getUndoManager().canRedo());

    key (peer(), juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_FLOAT_EQ (plain (ids::attack), dragged);

    // A double-click returns it to its default, as its own step.
    const auto at = inWindow (body);
    // Both presses are at the same point and 40 ms apart in event time (press, release, press at
    // 20 ms each), which the framework counts as a double-click.
    for (int i = 0; i < 2; ++i)
    {
        send (peer(), at, juce::ModifierKeys::leftButtonModifier);
        send (peer(), at, {});
    }
    pumpMessagesFor (30);
    EXPECT_FLOAT_EQ (plain (ids::attack), 0.0f);
}

TEST_F (Window, ModeButtonSegmentsAndFrequencyHandlesWorkThroughTheWindow)
{
    click (centreOf (content().buttons().advanced));
    EXPECT_TRUE (content().isAdvanced());
    EXPECT_TRUE (content().freqView().isShowing());
    flushParameterValues (processor->getValueTreeState());
    // Clears whatever the mode switch recorded, so the two undos below meet only the segment click
    // and the handle drag.
    processor->getUndoManager().clearUndoHistory();

    // FOCUS: MID is the third of four segments.
    const auto focus = content().focusSelector().getBounds().toFloat();
    // Each segment is a quarter of the width, so the third runs from 0.5 to 0.75 and its middle is
    // 0.625.
    click ({ focus.getX() + focus.getWidth() * 0.625f, focus.getCentreY() });
    EXPECT_FLOAT_EQ (plain (ids::detHp), 150.0f);
    EXPECT_FLOAT_EQ (plain (ids::detLp), 3000.0f);
    EXPECT_FLOAT_EQ (plain (ids::procLo), 120.0f);
    EXPECT_FLOAT_EQ (plain (ids::procHi), 5000.0f);
    // Records the segment's four changes before the drag starts, so that the two actions can be
    // undone separately.
    flushParameterValues (processor->getValueTreeState());

    // Drag the range's high handle down to about 2 kHz.
    auto& view = content().freqView();
    // freqToX gives positions inside the view; adding the view's own position turns them into the
    // layout coordinates that drag() expects.
    const auto origin = view.getPosition().toFloat();
    // MID has just put the high end at 5000 Hz, so this is where its handle is to be grabbed.
    const juce::Point<float> handle (view.freqToX (5000.0f), 70.0f);
    drag (origin + handle, origin + juce::Point<float> (view.freqToX (2000.0f), 70.0f));
    // The value comes from a pointer position, so it is compared within 2% instead of exactly.
    EXPECT_NEAR (plain (ids::procHi), 2000.0f, 40.0f);
    flushParameterValues (processor->getValueTreeState());

    // Undo runs newest first. The first call takes procHi from about 2000 back to 5000 and leaves
    // detHp at 150; the second takes detHp to 20 and procHi to 20000, their values before the
    // segment click.
    processor->undoRedo (false);
    EXPECT_FLOAT_EQ (plain (ids::procHi), 5000.0f) << "the drag is its own step";
    EXPECT_FLOAT_EQ (plain (ids::detHp), 150.0f);
    processor->undoRedo (false);
    EXPECT_FLOAT_EQ (plain (ids::detHp), 20.0f) << "the segment click is one step for all four";
    EXPECT_FLOAT_EQ (plain (ids::procHi), 20000.0f);

    click (centreOf (content().buttons().simple));
    EXPECT_FALSE (content().isAdvanced());
    EXPECT_FALSE (content().freqView().isShowing());
}

TEST_F (Window, ToggleButtonsDriveTheirParametersAndSlotsSwitch)
{
    // Components cannot be copied, so this copy holds references and its members are still the
    // live buttons.
    auto b = content().buttons();
    click (centreOf (b.bypass));
    EXPECT_FLOAT_EQ (plain (ids::bypass), 1.0f);
    click (centreOf (b.safety));
    // The guard starts on, unlike bypass, so one click brings it to 0.
    EXPECT_FLOAT_EQ (plain (ids::guard), 0.0f);
    // Calls the timer's work directly, so the button's text is refreshed now and the test need not
    // wait for a tick.
    content().timerCallback();
    EXPECT_EQ (b.safety.getButtonText(), "SAFETY OFF");

    // The two slots get opposite values. Reading 40 after returning to A shows that the -40 set in
    // B stayed in B.
    setPlain (ids::attack, 40.0f);
    click (centreOf (b.slotB));
    setPlain (ids::attack, -40.0f);
    click (centreOf (b.slotA));
    EXPECT_FLOAT_EQ (plain (ids::attack), 40.0f);
    content().timerCallback();
    EXPECT_TRUE (b.slotA.getToggleState());
    EXPECT_EQ (b.copy.getButtonText(), "A > B");
    EXPECT_FLOAT_EQ (plain (ids::bypass), 1.0f) << "A/B leaves bypass alone";
}

TEST_F (Window, TitleOpensTheInformationBoxAndEscapeClosesIt)
{
    // The language is set before each opening, because the box is checked for texts in the
    // language that was current when it opened.
    for (const bool english : { true, false })
    {
        fam::UserSettings::setEnglish (english);
        click (centreOf (content().buttons().title));
        ASSERT_TRUE (pumpMessagesUntil (
            [this] { return content().infoBox() != nullptr && content().infoBox()->isShowing(); }, 3000));
        auto& box = *content().infoBox();
        EXPECT_EQ (box.getName(), "Tolvo");
        EXPECT_EQ (modal(), &box);
        ASSERT_EQ (box.getNumButtons(), 2);
        // A condition that accepts everything yields the first text button in child order, which
        // must be the one that leads to the themes.
        auto* themes = findChild<juce::TextButton> (box, [] (auto&) { return true; });
        ASSERT_NE (themes, nullptr);
        EXPECT_EQ (themes->getButtonText(), english ? "Themes" : "Temas") << "the left button";
        EXPECT_NE (
            findChild<juce::TextButton> (box, [english] (auto& b)
                                         { return b.getButtonText() == (english ? "Close" : "Cerrar"); }),
            nullptr);
        EXPECT_EQ (&box.getLookAndFeel(), &content().getTolvoLookAndFeel());

        // The box is a window of its own, so the key goes to its peer and not to the editor's.
        key (*box.getPeer(), juce::KeyPress (juce::KeyPress::escapeKey));
        // The box closes through the message loop. Once infoBox() is null, the reference above
        // must not be used again.
        EXPECT_TRUE (pumpMessagesUntil ([this] { return content().infoBox() == nullptr; }, 3000));
        EXPECT_EQ (modal(), nullptr) << "nothing else opened";
    }
}

TEST_F (Window, PresetButtonOpensTheMenuAndInitResets)
{
    // Any value other than the default would do: the reset to 0 can only be seen from a changed
    // knob.
    setPlain (ids::attack, 50.0f);
    click (centreOf (content().buttons().preset));
    ASSERT_TRUE (pumpMessagesUntil ([] { return modal() != nullptr && modal()->isShowing(); }, 3000));
    auto* menu = modal();
    // The menu opens under the preset button.
    const auto button = content().buttons().preset.getScreenBounds();
    // Allows 8 pixels either way between the button's lower edge and the menu's top.
    EXPECT_NEAR (menu->getScreenY(), button.getBottom(), 8);

    // The first selectable item is Init. The keys go in at once, as in the
    // theme menu's test.
    menu->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
    menu->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    // The chosen item takes effect through the message loop, so the value is polled and not read
    // at once.
    EXPECT_TRUE (pumpMessagesUntil ([this] { return plain (ids::attack) == 0.0f; }, 3000));
    EXPECT_EQ (modal(), nullptr);
}

TEST_F (Window, SaveDialogWritesThePresetUnderTheTypedName)
{
    // Item 3 opens the save dialog. Calling the handler directly skips the menu, which has its own
    // test.
    content().presetMenuChosen (3, {});
    ASSERT_TRUE (pumpMessagesUntil ([] { return modal() != nullptr && modal()->isShowing(); }, 5000));
    auto* dialog = modal();
    // A file browser component can be found only inside the framework's own dialog; a dialog of
    // the desktop would have no such child.
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog, [] (auto&) { return true; });
    ASSERT_NE (browser, nullptr) << "the framework's own save dialog";
    EXPECT_TRUE (browser->isSaveMode());
    EXPECT_EQ (browser->getRoot(), TolvoAudioProcessor::presetFolder());
    EXPECT_EQ (browser->getSelectedFile (0).getFileName(), "Preset.tpreset") << "the proposed name";

    setPlain (ids::sustain, 25.0f);
    // The name is typed without an extension, yet the file awaited below is Snare.tpreset, so
    // saving has to add it.
    browser->setFileName ("Snare");
    auto* save = findChild<juce::TextButton> (*dialog, [] (auto& b) { return b.getButtonText() == "Save"; });
    ASSERT_NE (save, nullptr);
    // triggerClick only posts the click; the save happens while messages are pumped below.
    save->triggerClick();
    const auto written = TolvoAudioProcessor::presetFolder().getChildFile ("Snare.tpreset");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return written.existsAsFile(); }, 3000));
    EXPECT_EQ (processor->currentPresetName(), "Snare");
    // The file can exist before the dialog has gone. The result of the wait is ignored because the
    // next line reports a dialog that stays.
    pumpMessagesUntil ([] { return modal() == nullptr; }, 3000);
    EXPECT_EQ (modal(), nullptr);
}

TEST_F (Window, HoveredControlShowsItsTipInTheInterfaceLanguage)
{
    auto& output = content().knob (TolvoContent::outputKnob).slider;
    auto* tips = content().tooltipWindow();
    ASSERT_NE (tips, nullptr);
    EXPECT_EQ (tips->getTipFor (output),
               "Output gain. With LEVEL MATCH on, it trims the already matched level.");

    // The pointer enters the slider and then moves one unit within it. No further event follows,
    // so it rests there until the tip appears.
    moveTo (centreOf (output));
    moveTo (centreOf (output).translated (1.0f, 0.0f));
    EXPECT_TRUE (pumpMessagesUntil ([tips] { return tips->isVisible(); }, 4000))
        << "a tip opens after resting";

    // The language button: the next tip is Spanish and the button reads ES
    // after one tick.
    click (centreOf (content().buttons().language));
    EXPECT_FALSE (fam::UserSettings::isEnglish());
    content().timerCallback();
    EXPECT_EQ (content().buttons().language.getButtonText(), "ES");
    // The Spanish text is stored as raw UTF-8 bytes and has to be decoded as such, or its accented
    // letters would not compare equal.
    EXPECT_EQ (tips->getTipFor (output), juce::String::fromUTF8 (help::output.spanish));

    // While a button is held, as in a knob drag, there is no tip.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::leftButtonModifier;
    // The held button is set only in the global state, without an event, so no drag starts. That
    // state is shared by the whole process and is put back right after.
    EXPECT_TRUE (tips->getTipFor (output).isEmpty());
    juce::ModifierKeys::currentModifiers = {};

    // "?" switches tips off for this and later editors.
    click (centreOf (content().buttons().tips));
    // The content gives up its tip window here, so the pointer kept in tips is not used again.
    EXPECT_EQ (content().tooltipWindow(), nullptr);
    EXPECT_FALSE (fam::UserSettings::tipsOn());
}

namespace
{
// Adds the route to the theme editor through the menus. Tests that are not about that route call
// openThemeEditor() directly.
class ThemeWindow : public Window
{
protected:
    // Opens the theme editor the way a user does: the title, "Themes", then
    // the menu's last but one item.
    void openThroughTheMenus()
    {
        click (centreOf (content().buttons().title));
        ASSERT_TRUE (pumpMessagesUntil ([this] { return content().infoBox() != nullptr; }, 3000));
        auto* themes = findChild<juce::TextButton> (*content().infoBox(),
                                                    [] (auto& b) { return b.getButtonText() == "Themes"; });
        ASSERT_NE (themes, nullptr);
        themes->triggerClick();
        // The framework names its menu windows "menu".
        const auto menuShowing = []
        { return modal() != nullptr && modal()->isShowing() && modal()->getName() == "menu"; };
        // The information box is modal as well, so waiting for just any modal component could end
        // on the box before the menu is there. Hence the check of the name.
        ASSERT_TRUE (pumpMessagesUntil (menuShowing, 3000)) << "the theme menu opens";
        const auto title = content().buttons().title.getScreenBounds();
        EXPECT_NEAR (modal()->getScreenY(), title.getBottom(), 8) << "under the title";
        // Up from the top wraps to the last item; once more is the new theme.
        // The keys go in at once: the framework closes a menu soon when no
        // window of the process has the keyboard focus, as may happen with
        // no window manager.
        auto& menu = *modal()->getPeer();
        for (const auto keyCode : { juce::KeyPress::upKey, juce::KeyPress::upKey, juce::KeyPress::returnKey })
            menu.handleKeyPress (juce::KeyPress (keyCode));
        ASSERT_TRUE (pumpMessagesUntil ([this] { return content().themeWindowShown() != nullptr; }, 3000));
    }
};
} // namespace

TEST_F (ThemeWindow, OpensBesideThePluginWindowAndCloseButtonCancels)
{
    // Starts from a known stored theme, and its colours are copied before the editor opens, so
    // that cancelling can be compared with them after the live changes below.
    fam::selectFamilyTheme (1);
    const auto stored = fam::themePalette().roleColours();
    openThroughTheMenus();
    auto* window = content().themeWindowShown();
    auto* themeEditor = content().themeEditorShown();
    // A failed ASSERT inside the helper leaves only the helper, not this test, so both pointers
    // are checked before use.
    ASSERT_NE (window, nullptr);
    ASSERT_NE (themeEditor, nullptr);
    EXPECT_EQ (window->getName(), "Tolvo") << "the processor's name";
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ (window->getContentComponent(), themeEditor);
    // An identity transform means the theme editor is shown unscaled, at its own width of 440.
    EXPECT_EQ (themeEditor->getTransform(), juce::AffineTransform());
    EXPECT_EQ (themeEditor->getBounds().getWidth(), 440);

    // The plug-in window is at (40, 40, 900, 600): room on its right.
    pumpMessagesUntil ([window] { return window->isShowing(); }, 3000);
    // The left edge is 40 + 900 plus a gap of 8, which is 948. The top is 40 + 600 - 300 = 340, so
    // the lower edges of both windows line up.
    EXPECT_EQ (window->getScreenBounds(), juce::Rectangle<int> (948, 340, 440, 300));

    // Its frame follows the panel colour, sampled every 250 ms.
    themeEditor->pickColour (static_cast<int> (fam::ThemeRole::panel), juce::Colour (0xff204060));
    EXPECT_TRUE (pumpMessagesUntil (
        [window] { return window->getBackgroundColour() == juce::Colour (0xff204060); }, 2000))
        << window->getBackgroundColour().toDisplayString (true);
    // Changes a second role, so the cancel has to restore more than the panel colour.
    themeEditor->pickColour (static_cast<int> (fam::ThemeRole::acento), juce::Colours::lime);

    // The language button relabels the open editor.
    click (centreOf (content().buttons().language));
    EXPECT_EQ (themeEditor->saveButton().getButtonText(), "GUARDAR");

    // Calls the handler of the window's close button. The window goes later, through the message
    // loop, and its pointer is not used after that.
    window->closeButtonPressed();
    EXPECT_TRUE (pumpMessagesUntil ([this] { return content().themeWindowShown() == nullptr; }, 3000));
    EXPECT_EQ (content().themeEditorShown(), nullptr);
    EXPECT_EQ (fam::themePalette().roleColours(), stored) << "the stored theme is back";
}

TEST_F (ThemeWindow, OneEditorAtATimeAndNoneOutlivesTheContent)
{
    content().openThemeEditor();
    // Both kinds of pointer become null when their object is deleted, so the checks below prove
    // destruction and not mere hiding.
    juce::Component::SafePointer<juce::Component> firstWindow (content().themeWindowShown());
    juce::WeakReference<ThemeEditor> firstEditor (content().themeEditorShown());
    content().openThemeEditor();
    // Nothing is pumped in between: opening the second editor must delete the first one before the
    // call returns.
    EXPECT_EQ (firstWindow, nullptr);
    EXPECT_EQ (firstEditor.get(), nullptr);
    ASSERT_NE (content().themeEditorShown(), nullptr);

    // A picker still open when its editor goes reports into nothing.
    content().themeEditorShown()->showPicker (3);
    ASSERT_TRUE (pumpMessagesUntil (
        [] { return findChild<LivePicker> (*modal(), [] (auto&) { return true; }) != nullptr; }, 3000));
    auto* picker = findChild<LivePicker> (*modal(), [] (auto&) { return true; });
    juce::Component::SafePointer<juce::Component> secondWindow (content().themeWindowShown());
    // Taken while the editor still exists, to compare with the palette after the late report from
    // the picker.
    const auto palette = fam::themePalette().roleColours();

    // From here content() and peer() must not be used. The picker has its own modal window and
    // outlives the editor.
    editor.reset();
    EXPECT_EQ (secondWindow, nullptr) << "the window goes with the content";
    // The picker announces the change through the message loop, so the pump that follows is what
    // would deliver it to a listener that is gone.
    picker->setCurrentColour (juce::Colours::red);
    pumpMessagesFor (50);
    EXPECT_EQ (fam::themePalette().roleColours(), palette);
    // Closes the picker, so that no modal window is left to block the next test.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpMessagesFor (50);
}

TEST_F (ThemeWindow, PickerBesideTheSwatchChangesTheColourLive)
{
    content().openThemeEditor();
    auto* themeEditor = content().themeEditorShown();
    // Kept to show below that a live colour change alone does not count as a new theme generation.
    const int generation = fam::themeGeneration();
    themeEditor->showPicker (static_cast<int> (fam::ThemeRole::texto));
    ASSERT_TRUE (pumpMessagesUntil (
        [] {
            // The picker sits somewhere inside the modal window, so the wait looks for it among
            // that window's children.
            return modal() != nullptr &&
                   findChild<LivePicker> (*modal(), [] (auto&) { return true; }) != nullptr;
        },
        3000));
    auto* picker = findChild<LivePicker> (*modal(), [] (auto&) { return true; });
    // The picker must open on the role's current colour; otherwise merely opening it could alter
    // the theme.
    EXPECT_EQ (picker->getCurrentColour(), role (fam::ThemeRole::texto));
    EXPECT_EQ (picker->getWidth(), 260);
    EXPECT_EQ (picker->getHeight(), 300);

    // The picker reports its changes from the message loop.
    picker->setCurrentColour (juce::Colour (0xff446688));
    EXPECT_TRUE (
        pumpMessagesUntil ([] { return role (fam::ThemeRole::texto) == juce::Colour (0xff446688); }, 2000));
    // The change has to reach the swatch in the editor as well as the palette.
    EXPECT_EQ (themeEditor->swatch (static_cast<int> (fam::ThemeRole::texto)).colour,
               juce::Colour (0xff446688));
    EXPECT_EQ (fam::themeGeneration(), generation);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpMessagesFor (50);
}

TEST_F (ThemeWindow, FailedSaveWarnsAndKeepsTheLiveColoursAndTheStoredTheme)
{
    // Theme 4 is the one stored as "familia:ambar", the reference that must still be there after
    // the failed save.
    fam::selectFamilyTheme (4);
    // Where the themes folder should be, a file: nothing can be written.
    fam::themesFolder().getParentDirectory().createDirectory();
    // A plain file in that place keeps the folder from being created. Its parent is created first,
    // since otherwise this write would fail too.
    ASSERT_TRUE (fam::themesFolder().replaceWithText ("not a folder"));

    content().openThemeEditor();
    auto* themeEditor = content().themeEditorShown();
    themeEditor->pickColour (static_cast<int> (fam::ThemeRole::acento), juce::Colour (0xff0000ff));
    themeEditor->nameField().setText ("Blue");
    themeEditor->save();

    // A dynamic_cast of null gives null, so the condition also holds up while no modal component
    // exists yet.
    ASSERT_TRUE (
        pumpMessagesUntil ([] { return dynamic_cast<juce::AlertWindow*> (modal()) != nullptr; }, 3000));
    auto* warning = dynamic_cast<juce::AlertWindow*> (modal());
    EXPECT_EQ (warning->getName(), "Theme");
    EXPECT_EQ (warning->getNumButtons(), 1);
    EXPECT_NE (content().themeEditorShown(), nullptr) << "the editor stays open";
    EXPECT_EQ (role (fam::ThemeRole::acento), juce::Colour (0xff0000ff)) << "with its colours";
    EXPECT_EQ (fam::UserSettings::readThemeRef(), "familia:ambar");
    // Return presses the warning's only button; the key goes to the warning's own window.
    key (*warning->getPeer(), juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (pumpMessagesUntil ([] { return modal() == nullptr; }, 3000));
    // Removes the blocking file, so that the themes folder can be created again later.
    fam::themesFolder().deleteFile();
}
