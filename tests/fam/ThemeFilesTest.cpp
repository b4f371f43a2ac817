/*
 * Tests how theme files are written, read, named and listed. Most tests build a file's text with
 * themeText(), store it through the fixture and look at what the reader returns: a complete theme
 * or nothing. Writing is checked by reading back and by comparing bytes with a stored sample, so a
 * change of format shows up even when reader and writer still agree with each other.
 */
#include "tests/fam/FamTestSupport.h"

namespace fam::test
{
namespace
{
using ThemeFilesTest = FamTest;

const juce::File frozenTheme = juce::File (TOLVO_TEST_DATA_DIR).getChildFile ("Frozen Theme.cvtema");

// A theme file with every role given, and one attribute replaced.
juce::String themeText (const juce::String& attribute = {}, const juce::String& value = {},
                        const juce::String& root = "CVTEMA")
{
    juce::String text = "<" + root + " version=\"1\" nombre=\"Prueba\"";
    // The role being replaced is left out here and added at the end, since an XML attribute may
    // not occur twice. Reading therefore cannot depend on the order of attributes.
    for (const auto& role : themeRoles)
        if (attribute != role.key)
            text << " " << role.key << "=\"#102030\"";
    if (attribute.isNotEmpty())
        text << " " << attribute << "=\"" << value << "\"";
    return text + "/>";
}

TEST_F (ThemeFilesTest, TheFactoryColoursSurviveAWriteAndARead)
{
    EXPECT_FALSE (themesFolder().exists());
    EXPECT_TRUE (listThemeFiles().isEmpty()) << "a missing folder lists nothing";
    EXPECT_FALSE (themesFolder().exists()) << "reading never creates the folder";

    // The literal is split because a hex escape takes every hex digit that follows: without the
    // break, the b of "brica" would become part of it.
    const Theme factory{ "F\xc3\xa1"
                         "brica",
                         factoryColours };
    const auto file = themeFileNamed ("Fabrica.cvtema");
    ASSERT_TRUE (writeThemeFile (factory, file));
    EXPECT_EQ (readThemeFile (file), factory);

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    // Each attribute must start after the one before. A missing one gives -1, which is never
    // greater than the previous position, so it fails too.
    int previous = -1;
    for (const char* attribute :
         { "version=\"1\"", "nombre=", "fondo=\"#0a0d14\"", "panel=", "placa=", "acento=\"#ff6f61\"",
           "destacado=", "texto=", "rotulos=", "secundario=\"#3fd6c1\"" })
    {
        const int at = text.indexOf (attribute);
        EXPECT_GT (at, previous) << attribute << " missing or out of order in\n" << text;
        previous = at;
    }
}

TEST_F (ThemeFilesTest, TheFrozenFileStillReadsAndIsWrittenByteForByte)
{
    const auto theme = readThemeFile (frozenTheme);
    ASSERT_TRUE (theme.has_value()) << frozenTheme.getFullPathName();
    EXPECT_EQ (theme->name, juce::String (juce::CharPointer_UTF8 ("\xc3\x93xido y Cobre")));
    EXPECT_EQ (hex (theme->colour (ThemeRole::fondo)), "#14100c");
    EXPECT_EQ (hex (theme->colour (ThemeRole::secundario)), "#5fa8a0");

    const auto copy = themeFileNamed ("copia.cvtema");
    ASSERT_TRUE (writeThemeFile (*theme, copy));
    juce::MemoryBlock frozen, written;
    frozenTheme.loadFileAsData (frozen);
    copy.loadFileAsData (written);
    // Compares raw bytes, so line endings and attribute order count as well as the values.
    EXPECT_EQ (written, frozen) << "the format changed:\n" << copy.loadFileAsString();
}

TEST_F (ThemeFilesTest, ColourTextIsReadStrictlyAndWrittenLowerCase)
{
    const std::pair<const char*, const char*> accepted[] = {
        { "#0a0d14", "#0a0d14" },
        { "#FFC53D", "#ffc53d" },
        { "ffc53d", "#ffc53d" },
        { "  #AbCdEf\t", "#abcdef" },
    };
    for (const auto& [text, expected] : accepted)
    {
        const auto colour = parseThemeColour (text);
        ASSERT_TRUE (colour.has_value()) << "'" << text << "'";
        EXPECT_EQ (hex (*colour), expected);
        // The text carries no alpha, so a colour that is read must come out opaque.
        EXPECT_EQ (colour->getAlpha(), 0xff);
    }

    for (const char* refused : { "", "#", "#12345", "#1234567", "#ff112233", "0x112233", "##112233",
                                 "#11 2233", "#12345g", "rgb(1,2,3)" })
        EXPECT_FALSE (parseThemeColour (refused).has_value()) << "'" << refused << "'";

    EXPECT_EQ (themeColourText (juce::Colour (0x80010203)), "#010203") << "alpha is never written";
}

TEST_F (ThemeFilesTest, AFileIsRejectedWholeForOneBadColourOrAMisspeltAttribute)
{
    // Accepted variations of the layout.
    const auto loose = writeThemeText ("Suelto.cvtema", themeText ("fondo", "0A0D14", "cvtema"));
    const auto theme = readThemeFile (loose);
    ASSERT_TRUE (theme.has_value()) << "lower-case root and a colour without '#'";
    EXPECT_EQ (hex (theme->colour (ThemeRole::fondo)), "#0a0d14");
    ASSERT_TRUE (writeThemeFile (*theme, loose));
    // What was read leniently is written in the standard form: "0A0D14" becomes "#0a0d14".
    EXPECT_TRUE (loose.loadFileAsString().contains ("fondo=\"#0a0d14\"")) << loose.loadFileAsString();

    const std::pair<juce::String, const char*> rejected[] = {
        { themeText ("fondo", "#12345"), "five digits" },
        { themeText ("panel", "0x112233"), "0x prefix" },
        { themeText ("placa", "#ff112233"), "alpha digits" },
        { themeText ("texto", "##112233"), "two '#'" },
        { themeText ("rotulos", ""), "an empty colour" },
        { themeText ("secundario", "#11223").replace ("secundario", "Secundario"),
          "an attribute in the wrong case" },
        { themeText ({}, {}, "TEMA"), "another root element" },
        { "<CVTEMA nombre=\"x\" fondo=\"#000000\"", "unfinished XML" },
        { "fondo=#000000", "not XML" },
    };
    for (const auto& [text, why] : rejected)
        EXPECT_FALSE (readThemeFile (writeThemeText ("Malo.cvtema", text)).has_value()) << why << ":\n"
                                                                                        << text;

    // Themes are edited by hand; bytes that are not UTF-8 must be refused
    // before the parser sees them.
    const std::string latin1 = "<CVTEMA nombre=\"Caf\xe9\" fondo=\"#000000\"/>";
    // Written as raw bytes, because text written through the framework's string class would come
    // out as valid UTF-8.
    themeFileNamed ("Latin1.cvtema").replaceWithData (latin1.data(), latin1.size());
    EXPECT_FALSE (readThemeFile (themeFileNamed ("Latin1.cvtema")).has_value());

    EXPECT_FALSE (readThemeFile (themeFileNamed ("Nada.cvtema")).has_value()) << "a missing file";
    EXPECT_FALSE (readThemeFile (themesFolder()).has_value()) << "a folder";
    EXPECT_FALSE (readThemeFile (juce::File()).has_value()) << "no path";
}

TEST_F (ThemeFilesTest, TheSizeLimitIs64KiB)
{
    // Pads with spaces after the root element, where XML allows them, so the file stays well
    // formed. The length is counted in UTF-8 bytes, as the limit concerns the file's size.
    const auto padded = [] (int size)
    {
        auto text = themeText();
        return text + juce::String::repeatedString (" ", size - text.getNumBytesAsUTF8());
    };
    const auto atLimit = writeThemeText ("Grande.cvtema", padded (65536));
    // 65536 is 64 x 1024. The size on disk is asserted first, so that the test really stands at
    // the limit.
    ASSERT_EQ (atLimit.getSize(), 65536);
    EXPECT_TRUE (readThemeFile (atLimit).has_value());

    const auto over = writeThemeText ("Enorme.cvtema", padded (65537));
    ASSERT_EQ (over.getSize(), 65537);
    EXPECT_FALSE (readThemeFile (over).has_value()) << "well-formed, but one byte too large";
}

TEST_F (ThemeFilesTest, TheNameComesFromTheFileWhenNombreIsMissing)
{
    auto without = themeText().replace (" nombre=\"Prueba\"", "");
    EXPECT_EQ (readThemeFile (writeThemeText ("Sin Nombre.cvtema", without))->name, "Sin Nombre");
    EXPECT_EQ (readThemeFile (writeThemeText ("Vacio.cvtema", themeText().replace ("Prueba", "")))->name, "")
        << "an empty nombre is a name";

    const auto longName = juce::String::repeatedString ("n", 70);
    // Of 70 letters the first 60 remain: a long name is shortened, and the file is still accepted.
    EXPECT_EQ (
        readThemeFile (writeThemeText ("Largo.cvtema", themeText().replace ("Prueba", longName)))->name,
        longName.substring (0, 60));
}

TEST_F (ThemeFilesTest, NamesAreSanitisedIntoLegalFileNames)
{
    // Illegal characters are dropped without a substitute, so "Noche/Dia" becomes "NocheDia".
    // Spaces at the start go, as do dots and spaces at the end, accented letters stay, and a name
    // made only of illegal characters ends up empty.
    const std::pair<const char*, const char*> cases[] = {
        { "   Noche/Dia.", "NocheDia" },
        { "Tema: \"A\" <b> #1?", "Tema A b 1" },
        { "a@b,c;d*e^f|g\\h", "abcdefgh" },
        { "Fin. . .", "Fin" },
        { "/:*?", "" },
        { "   ", "" },
        { "Se\xc3\xb1or \xc3\x81rbol", "Se\xc3\xb1or \xc3\x81rbol" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (sanitiseThemeName (juce::CharPointer_UTF8 (name)),
                   juce::String (juce::CharPointer_UTF8 (expected)))
            << "'" << name << "'";

    // Thirty times "ab " is 90 characters. The cut at 60 falls after exactly 20 groups, so the
    // last character kept is a space.
    const auto cut = sanitiseThemeName (juce::String::repeatedString ("ab ", 30));
    EXPECT_EQ (cut.length(), 60);
    EXPECT_TRUE (cut.endsWithChar (' ')) << "the cut comes last, so a space may end the name";
}

TEST_F (ThemeFilesTest, TheListIsInNaturalOrderIgnoringCase)
{
    // Created out of order, so the expected sequence must come from sorting.
    for (const char* name :
         { "tema 10.cvtema", "Tema 2.cvtema", "_Primero.cvtema", "Zeta.cvtema", "alfa.cvtema" })
        writeThemeText (name, themeText());
    // This file and the next three entries must not be listed: another extension, the extension in
    // capitals, a folder with a theme's name, and a file in a subfolder.
    writeThemeText ("Notas.txt", "x");
    writeThemeText ("Mayusculas.CVTEMA", themeText());
    themesFolder().getChildFile ("Carpeta.cvtema").createDirectory();
    themesFolder().getChildFile ("Sub").getChildFile ("Dentro.cvtema").create();

    juce::StringArray names;
    for (const auto& file : listThemeFiles())
        names.add (file.getFileName());
    // Natural order reads digits as numbers, so 2 comes before 10, where plain text order would
    // put 10 first.
    EXPECT_EQ (names.joinIntoString ("|"),
               "_Primero.cvtema|alfa.cvtema|Tema 2.cvtema|tema 10.cvtema|Zeta.cvtema");
}

} // namespace
} // namespace fam::test
