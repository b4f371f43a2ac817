/*
 * Tests the theme editor from its window placement to the files it saves. Picking a colour changes
 * the shared palette at once, so other open windows paint it; cancel() then puts the stored theme
 * back, while save() writes a file and makes it the current theme. The theme generation is the
 * signal that ties these together: previews leave it alone, and applying a theme raises it so that
 * open editors pick the change up at their next tick. The menu tests cover the other way in, where
 * an item's number is turned back into a theme.
 */
#include "EditorTestSupport.h"

#include "editor/ThemeEditor.h"
#include "fam/VentanaTema.h"
#include "tests/support/MessagePump.h"

using namespace tolvo;
using namespace tolvo::editortest;
using Role = fam::ThemeRole;
using R = juce::Rectangle<int>;

namespace
{
class ThemeEditing : public EditorFixture
{
protected:
    // Writes a theme file with one colour changed from the factory's.
    juce::File writeTheme (const juce::String& fileName, juce::uint32 acento = 0xff123456)
    {
        // The name is cut at the last full stop only, so "Drums.v2.cvtema" is stored as
        // "Drums.v2". Callers that give no colour get the default acento, which is enough when
        // only the file's presence matters.
        auto theme = fam::factoryTheme();
        theme.name = fileName.upToLastOccurrenceOf (".", false, false);
        theme.setColour (Role::acento, juce::Colour (acento));
        const auto file = fam::themeFileNamed (fileName);
        EXPECT_TRUE (fam::writeThemeFile (theme, file));
        return file;
    }

    // Runs the message loop until the editor has reported that it is done.
    static bool closes (ThemeEditor& editor)
    {
        // The tests attach this callback after save() or cancel() has returned, so they depend on
        // the report coming later through the message loop. A report made directly inside those
        // calls would be missed, and the wait would end after 2000 ms with false.
        bool closed = false;
        editor.onClose = [&closed] { closed = true; };
        return testsupport::pumpMessagesUntil ([&closed] { return closed; }, 2000);
    }
};

// Both numbers index the family table without a range check, so the family has to exist.
juce::Colour familyColour (int family, Role role)
{
    return juce::Colour (fam::familyThemes[static_cast<size_t> (family)].colours[static_cast<size_t> (role)]);
}
} // namespace

TEST (ThemeWindowPlacement, OpensBesideThePluginWindowOrInsideItsCornerAndStaysOnTheDisplay)
{
    struct Case
    {
        const char* what;
        R pluginWindow;
        R display;
        R expected;
    };
    // Beside the plug-in window there is a gap of 8 and the bottoms line up: in the first case x
    // is 100 + 900 + 8 = 1008 and y is 700 - 300 = 400. On the left, x is 900 - 8 - 440 = 452.
    // Inside the corner the margin is 10: 1850 - 10 - 440 = 1400 and 700 - 10 - 300 = 390.
    const juce::Point<int> size (440, 300);
    const Case cases[] = {
        { "room on the right", { 100, 100, 900, 600 }, { 0, 0, 1920, 1080 }, { 1008, 400, 440, 300 } },
        { "room only on the left", { 900, 100, 900, 600 }, { 0, 0, 1920, 1080 }, { 452, 400, 440, 300 } },
        { "room on neither side", { 50, 100, 1800, 600 }, { 0, 0, 1920, 1080 }, { 1400, 390, 440, 300 } },
        // Beside it the window would hang off the display's bottom: the corner,
        // then held on the display.
        { "the plug-in window low on the display",
          { 100, 700, 900, 600 },
          { 0, 0, 1920, 1080 },
          { 550, 780, 440, 300 } },
        { "a display smaller than the window", { 0, 0, 300, 200 }, { 0, 0, 400, 250 }, { 0, 0, 400, 250 } },
        { "a display that starts elsewhere",
          { 2000, 100, 900, 600 },
          { 1920, 0, 1920, 1080 },
          { 2908, 400, 440, 300 } },
    };
    // For the low window the corner gives y 1300 - 10 - 300 = 990, which is then pulled up to 1080
    // - 300 = 780. A display smaller than the window shrinks the window to the display's own size.
    for (const auto& c : cases)
        EXPECT_EQ (fam::VentanaTema::placement (c.pluginWindow, c.display, size), c.expected) << c.what;
}

TEST_F (ThemeEditing, StartsFromTheColoursInUseAndTheirName)
{
    {
        // Lives in its own block, so it is destroyed before the language and the theme change for
        // the second editor.
        ThemeEditor editor;
        EXPECT_EQ (editor.nameField().getText(), "My theme") << "the factory theme has no name";
        for (int i = 0; i < fam::themeRoleCount; ++i)
            EXPECT_EQ (editor.swatch (i).colour.getARGB(), fam::factoryColours[static_cast<size_t> (i)]);
    }
    // Set before the editor is built, so its labels and the suggested theme name start out in
    // Spanish.
    fam::UserSettings::setEnglish (false);
    fam::selectFamilyTheme (2);
    ThemeEditor hielo;
    EXPECT_EQ (hielo.nameField().getText(), "Hielo");
    // Swatches follow the order of the roles, and number 3 is acento.
    EXPECT_EQ (hielo.swatch (3).colour, familyColour (2, Role::acento));
    EXPECT_EQ (hielo.saveButton().getButtonText(), "GUARDAR");
    EXPECT_EQ (hielo.saveButton().findColour (juce::TextButton::textColourOnId),
               familyColour (2, Role::acento));

    fam::UserSettings::setEnglish (true);
    // The labels change only for the language now set; the name field is the user's text by then,
    // so it must not be translated to "Ice".
    hielo.refreshTexts();
    EXPECT_EQ (hielo.cancelButton().getButtonText(), "CANCEL");
    EXPECT_EQ (hielo.folderButton().getButtonText(), "FOLDER");
    EXPECT_EQ (hielo.nameField().getText(), "Hielo") << "the name keeps its text";
}

TEST_F (ThemeEditing, PanelSitsInTheCornerMovesWhenDraggedAndOnlyItTakesTheMouse)
{
    ThemeEditor editor;
    // At its own size of 440 x 300 the panel starts at 0, 0, so the bounds below are also the
    // offsets of the controls within the panel.
    EXPECT_EQ (editor.panelBounds(), R (0, 0, 440, 300)) << "filling its own window";
    EXPECT_EQ (editor.swatch (5).getBounds(), R (230, 86, 44, 26));
    EXPECT_EQ (editor.nameField().getBounds(), R (100, 206, 320, 24));
    EXPECT_EQ (editor.folderButton().getBounds(), R (156, 256, 84, 26));
    EXPECT_EQ (editor.cancelButton().getBounds(), R (246, 256, 84, 26));
    EXPECT_EQ (editor.saveButton().getBounds(), R (336, 256, 84, 26));

    // In a larger component it sits 10 from the right and bottom edges.
    editor.setSize (900, 600);
    // 900 - 10 - 440 = 450 and 600 - 10 - 300 = 290. The controls move by the same offset: the
    // save button goes from 336, 256 to 786, 546.
    EXPECT_EQ (editor.panelBounds(), R (450, 290, 440, 300));
    EXPECT_EQ (editor.saveButton().getBounds(), R (786, 546, 84, 26));
    // Points outside the panel are not hit, so the mouse reaches whatever lies under the rest of
    // the component.
    EXPECT_FALSE (editor.hitTest (100, 100));
    EXPECT_TRUE (editor.hitTest (460, 300));

    editor.mouseDown (mouseEventAt (editor, { 500.0f, 300.0f }));
    const auto drag = mouseEventAt (editor, { 400.0f, 250.0f });
    // Built by hand because a drag needs both the current position and the place where the button
    // went down. From 500, 300 to 400, 250 is a move of -100, -50, which takes the panel from 450,
    // 290 to 350, 240.
    const juce::MouseEvent moved (drag.source, { 400.0f, 250.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &editor,
                                  &editor, drag.eventTime, { 500.0f, 300.0f }, drag.eventTime, 1, true);
    editor.mouseDrag (moved);
    EXPECT_EQ (editor.panelBounds(), R (350, 240, 440, 300));
    EXPECT_EQ (editor.swatch (0).getBounds(), R (370, 290, 44, 26));

    // Dragged far away, it stays inside the component.
    editor.mouseDown (mouseEventAt (editor, { 400.0f, 250.0f }));
    const juce::MouseEvent far (drag.source, { -2000.0f, -2000.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                &editor, &editor, drag.eventTime, { 400.0f, 250.0f }, drag.eventTime, 1,
                                true);
    // Unlimited, this drag would put the panel at 350 - 2400 = -2050 and 240 - 2250 = -2010; both
    // are held at 0.
    editor.mouseDrag (far);
    EXPECT_EQ (editor.panelBounds().getPosition(), juce::Point<int> (0, 0));

    // In a component lower than the panel the buttons keep 44 from its bottom.
    editor.setSize (440, 280);
    // 280 - 44 = 236. At the full height of 300 the same rule gives the usual 256.
    EXPECT_EQ (editor.saveButton().getY(), 236);
}

TEST_F (ThemeEditing, PickedColoursPreviewInEveryOpenWindowWithoutANewGeneration)
{
    // A second processor with its own editor stands for another plug-in instance in the same
    // process, sharing the one palette.
    TolvoAudioProcessor other;
    std::unique_ptr<juce::AudioProcessorEditor> otherEditor (other.createEditor());
    auto& otherContent = static_cast<TolvoAudioProcessorEditor&> (*otherEditor).getContent();
    otherContent.timerCallback();
    // Read after the tick above, so the comparison below covers the pick alone.
    const int generation = fam::themeGeneration();

    ThemeEditor editor;
    int changes = 0;
    editor.onChange = [&changes] { ++changes; };
    const auto newPanel = juce::Colour (0x80336699); // not opaque: stored opaque
    // Only the alpha is replaced, so 0x80336699 is kept as 0xff336699. The palette, the edited
    // theme and the swatch must all hold that same value.
    editor.pickColour (static_cast<int> (Role::panel), newPanel);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (fam::themeGeneration(), generation);
    EXPECT_EQ (role (Role::panel), newPanel.withAlpha ((juce::uint8) 255));
    EXPECT_EQ (editor.editedTheme().colour (Role::panel), newPanel.withAlpha ((juce::uint8) 255));
    EXPECT_EQ (editor.swatch (1).colour, newPanel.withAlpha ((juce::uint8) 255));

    // The other instance's next paint shows it, with no tick in between.
    const auto image = paintComponent (otherContent);
    EXPECT_EQ (image.getPixelAt (753, 300), newPanel.withAlpha ((juce::uint8) 255)) << "the meters' panel";

    // 8 and -1 lie outside the swatches; such a pick must neither change a colour nor run the
    // callback.
    editor.pickColour (8, juce::Colours::red);
    editor.pickColour (-1, juce::Colours::red);
    EXPECT_EQ (changes, 1) << "no such swatch";
}

TEST_F (ThemeEditing, CancelAfterSeveralChangesRestoresTheStoredThemeExactly)
{
    fam::selectFamilyTheme (0);
    // A copy taken before the edits, since picking writes into the live palette.
    const auto stored = fam::themePalette().roleColours();
    // borde is compared on its own because it is not picked directly, yet it moves with the picked
    // roles. Restoring the roles alone would leave it with the preview's value.
    const auto storedBorde = fam::themePalette().borde();
    const int generation = fam::themeGeneration();

    ThemeEditor editor;
    editor.pickColour (static_cast<int> (Role::placa), juce::Colours::orange);
    editor.pickColour (static_cast<int> (Role::rotulos), juce::Colours::purple);
    editor.pickColour (static_cast<int> (Role::fondo), juce::Colours::white);
    EXPECT_NE (fam::themePalette().borde(), storedBorde);

    editor.cancel();
    EXPECT_EQ (fam::themePalette().roleColours(), stored);
    EXPECT_EQ (fam::themePalette().borde(), storedBorde);
    EXPECT_EQ (fam::currentThemeRef(), "familia:jade");
    // Previews do not raise the generation, so cancelling has to, or the open editors would not
    // learn that the colours went back.
    EXPECT_GT (fam::themeGeneration(), generation) << "open editors re-apply it";
    EXPECT_TRUE (closes (editor));
}

TEST_F (ThemeEditing, SaveWritesTheFileMakesItCurrentAndRecoloursEveryWindow)
{
    struct Case
    {
        bool english;
        const char* typed;
        const char* fileName;
    };
    // The first name loses its slash, the spaces around it and the final full stop. In the other
    // two nothing usable is left, so the default name in the current language takes its place.
    const Case cases[] = {
        { true, "  Snare/Room.  ", "SnareRoom.cvtema" },
        { true, "///::**??", "My theme.cvtema" },
        { false, "\"<>|", "Mi tema.cvtema" },
    };
    for (const auto& c : cases)
    {
        fam::UserSettings::setEnglish (c.english);
        fam::selectFactoryTheme();
        // Taken after the factory theme is selected, because that selection raises the generation
        // too and would hide a save that does not.
        const int generation = fam::themeGeneration();
        ThemeEditor editor;
        editor.pickColour (static_cast<int> (Role::acento), juce::Colour (0xff00ff00));
        editor.nameField().setText (c.typed);
        editor.save();

        const auto file = fam::themeFileNamed (c.fileName);
        ASSERT_TRUE (file.existsAsFile()) << c.typed;
        const auto written = fam::readThemeFile (file);
        ASSERT_TRUE (written.has_value());
        EXPECT_EQ (written->colour (Role::acento), juce::Colour (0xff00ff00));
        EXPECT_EQ (written->name, juce::String (c.fileName).upToLastOccurrenceOf (".", false, false));
        // The reference is the bare file name with its extension. It must agree in memory and in
        // the settings, since the settings are what the next start reads.
        EXPECT_EQ (fam::currentThemeRef(), c.fileName);
        EXPECT_EQ (fam::UserSettings::readThemeRef(), c.fileName);
        EXPECT_GT (fam::themeGeneration(), generation);
        EXPECT_TRUE (closes (editor)) << c.typed;
    }

    // The content re-applies at its next tick, as every open editor does.
    content().timerCallback();
    EXPECT_EQ (content().getTolvoLookAndFeel().findColour (juce::TextButton::textColourOffId),
               role (Role::rotulos));
}

// Every name the editor takes (at most 60 characters, each up to four bytes
// in a file name) is the reference the settings keep, and the theme comes back
// at the next start.
TEST_F (ThemeEditing, ThemesSavedUnderTheLongestNamesComeBackAfterARestart)
{
    // The library's own tests cover names of every length in plain letters.
    const juce::String names[] = {
        juce::String::repeatedString ("a", 54),
        juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xb1"), 60),
        juce::String::repeatedString (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"), 60),
    };
    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toStdString() + " (" + std::to_string (name.length()) + " characters)");
        // The limit counts characters, not bytes: 60 of the four-byte ones make 240 bytes and
        // still pass.
        ASSERT_LE (name.length(), ThemeEditor::maxNameLength);
        // The OR makes the random colour opaque, as stored colours are. A new value for each name
        // keeps a theme left from the previous round from passing as this one.
        const juce::Colour acento (juce::Random::getSystemRandom().nextInt() | 0xff000000);
        {
            ThemeEditor editor;
            editor.pickColour (static_cast<int> (Role::acento), acento);
            editor.nameField().setText (name);
            editor.save();
            ASSERT_TRUE (closes (editor));
        }
        ASSERT_EQ (fam::currentThemeRef(), name + fam::themeFileExtension);

        // A new process: nothing cached, the factory palette until the
        // stored theme is loaded.
        fam::UserSettings::forgetCachedFlags();
        fam::themePalette().setFactory();
        // With the cache dropped and the palette back at the factory colours, a matching acento
        // can only have come from the saved reference and its file.
        fam::loadStoredTheme();
        EXPECT_EQ (fam::currentThemeRef(), name + fam::themeFileExtension);
        EXPECT_EQ (role (Role::acento), acento);
    }
}

TEST_F (ThemeEditing, SavingUnderAnExistingNameOverwritesThatFile)
{
    writeTheme ("Kick.cvtema", 0xff111111);
    ThemeEditor editor;
    editor.pickColour (static_cast<int> (Role::acento), juce::Colour (0xff222222));
    editor.nameField().setText ("Kick");
    editor.save();
    EXPECT_EQ (fam::readThemeFile (fam::themeFileNamed ("Kick.cvtema"))->colour (Role::acento),
               juce::Colour (0xff222222));
    // One file in the folder shows that the second save replaced the first and did not add a
    // numbered copy.
    EXPECT_EQ (fam::listThemeFiles().size(), 1);
}

TEST_F (ThemeEditing, MenuListsEveryKindOfThemeAndTicksTheCurrentOne)
{
    const auto file = writeTheme ("Drums.v2.cvtema");
    writeTheme ("Bass.cvtema");

    struct Case
    {
        const char* what;
        std::function<void()> select;
        int tickedId;
    };
    // The number is a base plus an index: 200 for the factory theme, 250 + 3 = 253 for the fourth
    // family theme, and 300 + 1 = 301 for Drums.v2, which sorts after Bass.
    const Case cases[] = {
        { "factory", [] { fam::selectFactoryTheme(); }, 200 },
        { "a family theme", [] { fam::selectFamilyTheme (3); }, 253 },
        { "a theme file", [&file] { fam::selectThemeFile (file); }, 301 },
    };
    const auto files = TolvoContent::themeMenuFiles();
    for (const auto& c : cases)
    {
        c.select();
        // Rebuilt after each selection, because the ticks are set while the menu is built. The
        // comparison also fails if a second item is ticked.
        for (const auto& entry : entries (TolvoContent::buildThemeMenu (files)))
            EXPECT_EQ (entry.ticked, entry.id == c.tickedId) << c.what << ": item " << entry.id;
    }

    fam::UserSettings::setEnglish (true);
    auto menu = entries (TolvoContent::buildThemeMenu (files));
    // Factory, a separator, a header and six family themes make 9; a separator, a header and two
    // files make 13; a separator and two commands make 16.
    ASSERT_EQ (menu.size(), 16u);
    EXPECT_EQ (menu[0].text, "Factory");
    EXPECT_TRUE (menu[1].separator);
    EXPECT_TRUE (menu[2].header);
    EXPECT_EQ (menu[2].text, "Family themes");
    EXPECT_EQ (menu[5].id, 252);
    EXPECT_EQ (menu[5].text, "Ice");
    EXPECT_TRUE (menu[9].separator);
    EXPECT_EQ (menu[10].text, "My themes");
    EXPECT_EQ (menu[11].id, 300);
    EXPECT_EQ (menu[11].text, "Bass");
    EXPECT_EQ (menu[12].text, "Drums.v2") << "everything before the last full stop";
    EXPECT_TRUE (menu[13].separator);
    EXPECT_EQ (menu[14].id, 400);
    EXPECT_EQ (menu[14].text, "New theme from these colours...");
    EXPECT_EQ (menu[15].id, 401);
    EXPECT_EQ (menu[15].text, "Open the themes folder");

    fam::UserSettings::setEnglish (false);
    menu = entries (TolvoContent::buildThemeMenu ({}));
    // Without files the separator, header and two entries of that section go, leaving 12; the
    // commands move up to rows 10 and 11 but do not change their numbers.
    ASSERT_EQ (menu.size(), 12u) << "no files: no section for them";
    EXPECT_EQ (menu[0].text, "De serie");
    EXPECT_EQ (menu[2].text, "Temas de la familia");
    EXPECT_EQ (menu[5].text, "Hielo");
    EXPECT_EQ (menu[10].text, "Crear tema con estos colores...");
    EXPECT_EQ (menu[11].text, "Abrir la carpeta de temas");
}

TEST_F (ThemeEditing, MenuShowsTheFirstHundredFilesAndAChoiceActsOnTheListShown)
{
    fam::themesFolder().createDirectory();
    for (int i = 1; i <= 150; ++i)
        writeTheme ("Theme " + juce::String (i) + ".cvtema", 0xff000000u | static_cast<juce::uint32> (i));
    const auto files = TolvoContent::themeMenuFiles();
    ASSERT_EQ (files.size(), 100);
    EXPECT_EQ (files.getFirst().getFileName(), "Theme 1.cvtema");
    // The order reads digits as numbers. In plain text order "Theme 10" and "Theme 100" would come
    // before "Theme 2", and the hundredth file would be another one.
    EXPECT_EQ (files.getLast().getFileName(), "Theme 100.cvtema");

    // 304 - 300 = 4, the fifth file of the list passed in. The choice must use the list the menu
    // was built from, since a fresh listing could have shifted.
    content().themeMenuChosen (304, files);
    EXPECT_EQ (fam::currentThemeRef(), "Theme 5.cvtema");
    EXPECT_EQ (content().getTolvoLookAndFeel().findColour (juce::PopupMenu::backgroundColourId),
               role (Role::panel));

    // A file deleted after the menu was built: nothing changes.
    const auto palette = fam::themePalette().roleColours();
    // Index 6 belongs to item 306, chosen next.
    ASSERT_TRUE (files[6].deleteFile());
    content().themeMenuChosen (306, files);
    EXPECT_EQ (fam::currentThemeRef(), "Theme 5.cvtema");
    EXPECT_EQ (fam::themePalette().roleColours(), palette);

    // 255 - 250 = 5, the last family theme.
    content().themeMenuChosen (255, files);
    EXPECT_EQ (fam::currentThemeRef(), "familia:claro");
    EXPECT_EQ (role (Role::fondo), familyColour (5, Role::fondo));
    content().themeMenuChosen (200, files);
    // The factory theme is kept as an empty reference, not as a name of its own.
    EXPECT_TRUE (fam::currentThemeRef().isEmpty());
    const int generation = fam::themeGeneration();
    content().themeMenuChosen (200, files);
    EXPECT_GT (fam::themeGeneration(), generation) << "choosing it again applies it again";
    // A dismissed popup menu returns 0, 256 is one past the last family theme and 402 one past the
    // last command.
    for (const int nothing : { 0, 256, 400 + 2, 300 + 100 })
        content().themeMenuChosen (nothing, files);
    EXPECT_TRUE (fam::currentThemeRef().isEmpty());
}
