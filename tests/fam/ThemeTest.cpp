/*
 * Checks how a chosen theme reaches the live palette and the stored settings. Tests pick a theme
 * by family index, by file or by stored reference, then compare what themePalette() holds with the
 * expected colours, mostly through expectPalette. The palette, the current reference, the
 * generation count and the settings are shared state, so the order of steps within a test matters.
 * Several tests put the palette back to the factory one before loadStoredTheme, so that the load
 * itself has to bring the theme back.
 */
#include "tests/fam/FamTestSupport.h"

namespace fam::test
{
namespace
{
using ThemeTest = FamTest;

// Returns the colours by value, so a test can keep them and compare them with the palette after a
// later step.
ThemeColours paletteColours()
{
    return themePalette().roleColours();
}

// Works out the expected border apart from the palette's own code: 15 percent of the way from
// placa to rotulos. A channel of 0 in the first and 200 in the second gives about 30.
juce::uint32 interpolatedBorder (const ThemeColours& colours)
{
    return juce::Colour (colours[static_cast<size_t> (ThemeRole::placa)])
        .interpolatedWith (juce::Colour (colours[static_cast<size_t> (ThemeRole::rotulos)]), 0.15f)
        .getARGB();
}

// Compares hex text so that a failure prints readable colours. That text has six digits, as in
// #ffc53d, so a difference in alpha does not show here; the live edit test checks alpha on its
// own.
void expectPalette (const ThemeColours& expected, juce::uint32 border, const std::string& where)
{
    const auto actual = paletteColours();
    // The same index reads expected, actual and themeRoles, so the role table must have an entry
    // for each colour, in the same order.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (hex (actual[i]), hex (expected[i])) << where << ": role " << themeRoles[i].key;
    EXPECT_EQ (hex (themePalette().borde()), hex (border)) << where << ": borde";
    EXPECT_EQ (hex (themePalette().aviso()), "#ffc53d") << where << ": aviso never changes";
}

// The colours do not depend on the name, so two samples differ by name alone and an empty name
// will do where just the colours are compared.
Theme sampleTheme (const juce::String& name)
{
    return { name,
             { 0xff101820, 0xff182430, 0xff203040, 0xffd0a040, 0xfff0f0f0, 0xffe0e0e0, 0xff8090a0,
               0xff60c0b0 } };
}

TEST_F (ThemeTest, TheFactoryPaletteHasItsOwnBorderAndEveryOtherThemeDerivesIt)
{
    // Nothing has been selected yet, so this is the palette a test starts with.
    expectPalette (factoryColours, 0xff283044, "factory");
    // If the two borders were equal, the factory check could not tell the fixed border from a
    // derived one.
    EXPECT_NE (interpolatedBorder (factoryColours), 0xff283044u)
        << "the factory border is not the derived one";

    for (int index = 0; index < 6; ++index)
    {
        selectFamilyTheme (index);
        const auto& colours = familyThemes[static_cast<size_t> (index)].colours;
        expectPalette (colours, interpolatedBorder (colours), familyThemes[static_cast<size_t> (index)].key);
    }

    const auto file = themeFileNamed ("Propio.cvtema");
    ASSERT_TRUE (writeThemeFile (sampleTheme ("Propio"), file));
    ASSERT_TRUE (selectThemeFile (file));
    expectPalette (sampleTheme ({}).colours, interpolatedBorder (sampleTheme ({}).colours), "theme file");

    // Coming from a file theme, this shows that the fixed border replaces the derived one and that
    // both the current and the stored reference become empty.
    selectFactoryTheme();
    expectPalette (factoryColours, 0xff283044, "factory again");
    EXPECT_TRUE (currentThemeRef().isEmpty());
    EXPECT_EQ (UserSettings::readThemeRef(), "");
}

TEST_F (ThemeTest, FamilyReferencesAreExactAndNamedInTheInterfaceLanguage)
{
    EXPECT_EQ (familyThemeIndex ("familia:jade"), 0);
    EXPECT_EQ (familyThemeIndex ("familia:claro"), 5);
    // Near misses, which must give -1: wrong case in the key or the prefix, no key, a trailing
    // space, no prefix and nothing at all.
    for (const char* notFamily : { "familia:Jade", "Familia:jade", "familia:", "familia:jade ", "jade", "" })
        EXPECT_EQ (familyThemeIndex (notFamily), -1) << notFamily;

    // The reference must be stored before loadStoredTheme, which takes its choice from the
    // settings.
    UserSettings::writeThemeRef ("familia:hielo");
    UserSettings::setEnglish (false);
    loadStoredTheme();
    expectPalette (familyThemes[2].colours, interpolatedBorder (familyThemes[2].colours), "hielo");
    EXPECT_EQ (currentThemeRef(), "familia:hielo");
    EXPECT_EQ (currentTheme().name, "Hielo");

    // No theme is selected or loaded between the two name checks, so the name has to follow the
    // language at the time of asking.
    UserSettings::setEnglish (true);
    EXPECT_EQ (currentTheme().name, "Ice");
    EXPECT_EQ (resolveThemeRef ("familia:velmora", true)->name, "Velmora Mastering");
}

TEST_F (ThemeTest, FamilyIndicesOutsideTheTableAreClamped)
{
    // Pairs of index asked for and index used. With six themes, 6 is the first index past the end
    // and becomes 5, while -1 becomes 0.
    const std::pair<int, int> cases[] = { { 9, 5 }, { 6, 5 }, { -3, 0 }, { -1, 0 } };
    for (const auto& [asked, used] : cases)
    {
        selectFamilyTheme (asked);
        EXPECT_EQ (currentThemeRef(),
                   juce::String ("familia:") + familyThemes[static_cast<size_t> (used)].key)
            << "index " << asked;
        EXPECT_EQ (familyTheme (asked, true).colours, familyThemes[static_cast<size_t> (used)].colours)
            << "index " << asked;
    }
    // Depends on the order of the cases: the last one asks for -1, which ends at index 0,
    // familia:jade.
    EXPECT_EQ (UserSettings::readThemeRef(), "familia:jade");
}

// Every form a stored reference can take, and what loading it gives.
TEST_F (ThemeTest, StoredReferencesResolveOnlyToFamilyThemesAndPlainFileNames)
{
    const auto own = sampleTheme ("Mi Tema");
    ASSERT_TRUE (writeThemeFile (own, themeFileNamed ("Mi Tema.cvtema")));
    ASSERT_TRUE (writeThemeFile (sampleTheme ("Tilde"), themeFileNamed ("~root.cvtema")));
    // A valid theme outside the themes folder, which a path must not reach.
    const auto outside = themesFolder().getParentDirectory().getChildFile ("Fuera.cvtema");
    // This file has to exist and be valid. Otherwise the path cases would be refused just because
    // nothing is there.
    ASSERT_TRUE (writeThemeFile (sampleTheme ("Fuera"), outside));

    struct Case
    {
        juce::String reference;
        bool resolves;
        const char* why;
    };
    const Case cases[] = {
        { "Mi Tema.cvtema", true, "a theme file in the folder" },
        { "~root.cvtema", true, "a leading tilde is part of the name, not a home folder" },
        { "familia:fucsia", true, "a family theme" },
        { "", false, "the factory theme" },
        { "mi tema.cvtema", false, "wrong letter case names another file" },
        { "familia:Jade", false, "wrong letter case; the colon makes it no plain file name" },
        { "familia:nada", false, "a family key that is not in the table" },
        { "../Fuera.cvtema", false, "a relative path" },
        { "Temas/../Fuera.cvtema", false, "a folder separator" },
        { outside.getFullPathName(), false, "a full path" },
        { "Mi Tema.cvtema ", false, "trailing space" },
        { "Borrado.cvtema", false, "a deleted file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reference.toStdString() + " (" + c.why + ")");
        // Removes the theme applied by the case before, which could otherwise be mistaken for the
        // result of this one.
        themePalette().setFactory();
        UserSettings::writeThemeRef (c.reference);
        // Read after the reset, so that the load alone is counted. A refused reference must raise
        // the count by one as well.
        const int generationBefore = themeGeneration();

        loadStoredTheme();

        EXPECT_EQ (themeGeneration(), generationBefore + 1);
        EXPECT_EQ (UserSettings::readThemeRef(), c.reference)
            << "loading never rewrites the stored reference";
        // A refused reference stays in the settings but is not current: after Borrado.cvtema the
        // stored text is unchanged and this is empty.
        EXPECT_EQ (currentThemeRef(), c.resolves ? c.reference : juce::String());
        if (!c.resolves)
            expectPalette (factoryColours, 0xff283044, "refused");
        EXPECT_EQ (resolveThemeRef (c.reference, true).has_value(), c.resolves);
    }

    EXPECT_EQ (resolveThemeRef ("Mi Tema.cvtema", true), own);
}

TEST_F (ThemeTest, EveryNameTheEditorCanSaveIsRestoredOnTheNextStart)
{
    for (const int length : { 1, 53, 54, 59, 60, 75 })
    {
        // A length of 1 gives just "z". The name in the file and the file name both go through
        // sanitiseThemeName, so the checks below expect what it leaves of a long name.
        const auto name = juce::String::repeatedString ("x", length - 1) + "z";
        const auto fileName = sanitiseThemeName (name) + themeFileExtension;
        const auto file = themeFileNamed (fileName);
        ASSERT_TRUE (writeThemeFile (sampleTheme (sanitiseThemeName (name)), file));
        ASSERT_TRUE (selectThemeFile (file));

        // Plays the part of a restart: the theme must come back from the reference that
        // selectThemeFile stored.
        themePalette().setFactory();
        loadStoredTheme();
        EXPECT_EQ (currentThemeRef(), fileName) << "a name of " << length << " characters";
        EXPECT_EQ (currentTheme().name, sanitiseThemeName (name)) << "a name of " << length << " characters";
    }
}

TEST_F (ThemeTest, SelectingAnUnreadableFileChangesNothing)
{
    // Starts from a family theme, not the factory one, so that a fall back to the factory palette
    // would be noticed.
    selectFamilyTheme (3);
    const int generation = themeGeneration();
    const auto palette = paletteColours();

    const auto broken = writeThemeText ("Roto.cvtema", "<CVTEMA nombre=\"Roto\" fondo=\"#123\"/>");
    // Three kinds of failure: a file with unusable contents, a name with no file behind it, and a
    // folder.
    for (const auto& file : { broken, themeFileNamed ("Falta.cvtema"), themesFolder() })
    {
        EXPECT_FALSE (selectThemeFile (file)) << file.getFullPathName();
        EXPECT_EQ (themeGeneration(), generation);
        EXPECT_EQ (paletteColours(), palette);
        EXPECT_EQ (currentThemeRef(), "familia:fucsia");
        EXPECT_EQ (UserSettings::readThemeRef(), "familia:fucsia");
    }
}

TEST_F (ThemeTest, LiveEditsRecolourWithoutChangingTheChoice)
{
    const auto file = themeFileNamed ("Base.cvtema");
    ASSERT_TRUE (writeThemeFile (sampleTheme ("Base"), file));
    ASSERT_TRUE (selectThemeFile (file));
    const int generation = themeGeneration();

    auto edited = sampleTheme ("Base");
    // Half transparent red goes in; the checks below expect the same red back with alpha 0xff.
    edited.setColour (ThemeRole::acento, juce::Colour (0x80ff0000));
    applyTheme (edited);

    EXPECT_EQ (themeGeneration(), generation);
    EXPECT_EQ (currentThemeRef(), "Base.cvtema");
    const auto current = currentTheme();
    EXPECT_EQ (current.name, "Base");
    EXPECT_EQ (hex (current.colour (ThemeRole::acento)), "#ff0000");
    EXPECT_EQ (current.colour (ThemeRole::acento).getAlpha(), 0xff) << "theme colours are always opaque";

    // Cancelling the edit reloads what was chosen.
    loadStoredTheme();
    // Equal to the first sample only if the live edit left Base.cvtema alone.
    EXPECT_EQ (currentTheme(), sampleTheme ("Base"));
}

TEST_F (ThemeTest, TheEmblemCutOutsShowTheCurrentBackground)
{
    // Fetches and draws the emblem anew at each call, so the pixel shows the palette of that
    // moment.
    const auto emblemPixel = [] (int x, int y)
    {
        const auto emblem = themedEmblem();
        // ASSERT_NE cannot be used in a lambda that returns a value, hence the second null check
        // before drawing.
        EXPECT_NE (emblem, nullptr);
        juce::Image image (juce::Image::ARGB, 128, 128, true, juce::SoftwareImageType());
        {
            // The inner block ends the Graphics object before the pixel is read, so that the
            // drawing is complete.
            juce::Graphics g (image);
            if (emblem != nullptr)
                emblem->draw (g, 1.0f);
        }
        return image.getPixelAt (x, y);
    };

    // (64, 10) lies in the cut-out ring, (105, 23) on the gold rim.
    EXPECT_EQ (hex (emblemPixel (64, 10)), "#0a0d14") << "factory background";
    EXPECT_EQ (hex (emblemPixel (105, 23)), "#d7b579");

    selectFamilyTheme (5);
    EXPECT_EQ (hex (emblemPixel (64, 10)), "#dfe3df") << "the light theme's background";
    EXPECT_EQ (hex (emblemPixel (105, 23)), "#d7b579") << "the gold never changes";
}

} // namespace
} // namespace fam::test
