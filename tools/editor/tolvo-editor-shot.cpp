// tolvo-editor-shot: pictures of the plug-in window without a screen. The
// editor is opened on a processor that plays the demo drum loop with a punchy
// setting, so the meters, the pulse view and the frequency view show real
// data, then painted into PNG files.
//
//   tolvo-editor-shot -o editor.png [--width 900] [--mode simple|advanced]
//                     [--theme factory|jade|velmora|hielo|fucsia|ambar|claro]
//                     [--lang en|es] [--seconds 10] [--set ID=VALUE ...]
//   tolvo-editor-shot --theme-editor -o panel.png [--theme ...] [--lang en|es]
//   tolvo-editor-shot --embed DIR   the view REAPER embeds in its panels, at five
//                                   sizes, 100 % and 150 %, factory and claro
//   tolvo-editor-shot --all DIR     every mode, theme and language, three sizes,
//                                   the theme editor's panel and the embedded view
//
// It keeps its preferences in a temporary folder, so the user's language and
// theme are left as they are.

#include "editor/ThemeEditor.h"
#include "editor/TolvoLookAndFeel.h"
#include "fam/Theme.h"
#include "fam/UserSettings.h"
#include "processor/ReaperEmbed.h"
#include "tools/editor/EditorSession.h"
#include "tools/editor/Offscreen.h"
#include "tools/render/DemoLoop.h"
#include "tools/render/ParameterText.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
using namespace tolvo;

// Describes one picture. The defaults are what a plain -o gives, and takeAll changes only the
// fields that differ from them.
struct Shot
{
    int width = 900;
    bool advanced = false;
    bool themeEditor = false;
    juce::String theme = "factory";
    bool english = true;
    double seconds = 10.0;
    std::vector<render::ParameterSetting> settings;
    juce::File output;
};

constexpr const char* usage =
    "usage: tolvo-editor-shot -o FILE.png [--width 675..1800] [--mode simple|advanced]\n"
    "                         [--theme factory|jade|velmora|hielo|fucsia|ambar|claro] [--lang en|es]\n"
    "                         [--seconds S] [--set ID=VALUE]...\n"
    "       tolvo-editor-shot --theme-editor -o FILE.png [--theme NAME] [--lang en|es]\n"
    "       tolvo-editor-shot --embed FOLDER\n"
    "       tolvo-editor-shot --all FOLDER\n";

// Returns the exit status, so a caller can report and leave in one statement.
int fail (const juce::String& message)
{
    std::fprintf (stderr, "tolvo-editor-shot: %s\n", message.toRawUTF8());
    return 2;
}

// -1 for an unknown name, 6 for the factory theme, else a family index.
int themeIndex (const juce::String& name)
{
    // 6 stands for the factory theme because callers test index < 6 to choose a family theme.
    // Family indexes must therefore stay below 6.
    if (name == "factory")
        return 6;
    for (size_t i = 0; i < fam::familyThemes.size(); ++i)
        if (name == fam::familyThemes[i].key)
            return static_cast<int> (i);
    return -1;
}

juce::Result writePng (const juce::Image& image, const juce::File& output)
{
    output.getParentDirectory().createDirectory();
    // A FileOutputStream opened on an existing file continues at its end, so an old picture has to
    // be removed first.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream (image, stream))
        return juce::Result::fail ("cannot write " + output.getFullPathName());
    // Finished paths go to stdout and errors to stderr, so the list of pictures can be piped on
    // its own.
    std::printf ("%s\n", output.getFullPathName().toRawUTF8());
    return juce::Result::ok();
}

// The theme editor's panel as its window shows it, seeded with the theme in
// use.
juce::Image paintThemeEditor()
{
    TolvoLookAndFeel lookAndFeel;
    ThemeEditor editor;
    editor.setLookAndFeel (&lookAndFeel);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    // The component only points at the look-and-feel, so it is detached before the two locals are
    // destroyed.
    editor.setLookAndFeel (nullptr);
    return image;
}

// Sets the language and theme, which are global, before any component is built. Each call sets
// both, so a batch carries neither over from the previous picture. The first parameter or write
// that fails ends the shot with its message.
juce::Result takeShot (const Shot& shot)
{
    fam::UserSettings::setEnglish (shot.english);
    // An unknown name gives -1, which also passes this test, so names must be checked beforehand
    // as run does.
    if (const int index = themeIndex (shot.theme); index < 6)
        fam::selectFamilyTheme (index);
    else
        fam::selectFactoryTheme();

    // The panel needs no processor, so the width, mode, seconds and parameter settings have no
    // effect on this kind of shot.
    if (shot.themeEditor)
        return writePng (paintThemeEditor(), shot.output);

    editorsession::EditorSession session;
    auto settings = render::punchySettings();
    // The caller's settings come after the punchy ones and are applied in that order, so a --set
    // for the same ID has the last word.
    settings.insert (settings.end(), shot.settings.begin(), shot.settings.end());
    for (const auto& setting : settings)
        if (const auto result = render::applyParameterText (session.processor(), setting.id, setting.text);
            result.failed())
            return result;

    session.content().setAdvanced (shot.advanced);
    // The window keeps a 3:2 shape: a width of 900 gives a height of 600, and 675 gives 450.
    session.editor().setSize (shot.width, juce::roundToInt (shot.width / 1.5));
    // Mode and size are already in place here, so the timer ticks during playback run in the
    // layout that gets painted.
    session.play (shot.seconds);

    return writePng (session.paintWindow(), shot.output);
}

// The embedded view as REAPER's paint renders it: an image of the physical
// size, drawn through a graphics context scaled to logical units.
juce::Image paintEmbedded (ReaperEmbed& view, int width, int height, float scale)
{
    // A view 300 units wide at scale 1.5 becomes 450 pixels.
    const auto physicalWidth = juce::roundToInt (static_cast<float> (width) * scale);
    const auto physicalHeight = juce::roundToInt (static_cast<float> (height) * scale);
    juce::Image image (juce::Image::ARGB, physicalWidth, physicalHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    // Dividing the rounded pixel size by the scale makes the drawn area cover the image exactly. A
    // width of 25 at 1.5 rounds to 38 pixels and is drawn as 25.33 units, which leaves no bare
    // edge.
    view.draw (g,
               { static_cast<float> (physicalWidth) / scale, static_cast<float> (physicalHeight) / scale });
    return image;
}

// The sizes cover each arrangement: a track-header strip, the preferred 3:1,
// the largest slot, a narrow mixer slot and the smallest strip.
int takeEmbedded (const juce::File& folder)
{
    const struct
    {
        int width, height;
    } sizes[] = { { 200, 30 }, { 300, 100 }, { 400, 200 }, { 100, 200 }, { 60, 20 } };
    // The text goes into the file name, which keeps the names independent of how a float is
    // printed.
    const struct
    {
        float value;
        const char* text;
    } scales[] = { { 1.0f, "1" }, { 1.5f, "1.5" } };

    fam::UserSettings::setEnglish (true);
    // Two themes, five sizes and two scales make 20 pictures.
    for (const auto* theme : { "factory", "claro" })
    {
        if (const int index = themeIndex (theme); index < 6)
            fam::selectFamilyTheme (index);
        else
            fam::selectFactoryTheme();

        // Each theme gets a session of its own, created after the theme is selected, and its ten
        // pictures share it. play is not called, so the processor has received no audio from the
        // session when the view is drawn.
        editorsession::EditorSession session;
        for (const auto& setting : render::punchySettings())
            if (const auto result =
                    render::applyParameterText (session.processor(), setting.id, setting.text);
                result.failed())
                return fail (result.getErrorMessage());

        ReaperEmbed view (session.processor());
        for (const auto& size : sizes)
            for (const auto& scale : scales)
            {
                const auto name = "embed-" + juce::String (size.width) + "x" + juce::String (size.height) +
                                  "@" + scale.text + "-" + theme + ".png";
                if (const auto result = writePng (paintEmbedded (view, size.width, size.height, scale.value),
                                                  folder.getChildFile (name));
                    result.failed())
                    return fail (result.getErrorMessage());
            }
    }
    return 0;
}

// Collects the shots first and then takes them in order: 28 for the themes, 4 for the extra widths
// and 6 for the theme editor, followed by the embedded views. The first failure stops the batch
// and leaves the pictures already written in the folder.
int takeAll (const juce::File& folder)
{
    std::vector<Shot> shots;
    for (const auto* theme : { "factory", "jade", "velmora", "hielo", "fucsia", "ambar", "claro" })
        for (const bool advanced : { false, true })
            for (const bool english : { true, false })
            {
                Shot shot;
                shot.theme = theme;
                shot.advanced = advanced;
                shot.english = english;
                shot.output =
                    folder.getChildFile (juce::String (theme) + (advanced ? "-advanced" : "-simple") +
                                         (english ? "-en" : "-es") + ".png");
                shots.push_back (shot);
            }
    // These are the two ends of the range that --width accepts. The default width of 900 is
    // already covered by the theme pictures.
    for (const int width : { 675, 1800 })
        for (const bool advanced : { false, true })
        {
            Shot shot;
            shot.width = width;
            shot.advanced = advanced;
            shot.output = folder.getChildFile ("factory-" + juce::String (advanced ? "advanced" : "simple") +
                                               "-" + juce::String (width) + ".png");
            shots.push_back (shot);
        }
    for (const auto* theme : { "factory", "hielo", "claro" })
        for (const bool english : { true, false })
        {
            Shot shot;
            shot.themeEditor = true;
            shot.theme = theme;
            shot.english = english;
            shot.output = folder.getChildFile ("theme-editor-" + juce::String (theme) +
                                               (english ? "-en" : "-es") + ".png");
            shots.push_back (shot);
        }
    // Each window shot opens a new session, so parameters and loop position start afresh for every
    // picture.
    for (const auto& shot : shots)
        if (const auto result = takeShot (shot); result.failed())
            return fail (result.getErrorMessage());
    return takeEmbedded (folder);
}

// Reads the arguments from left to right and takes pictures only after all of them have been
// accepted. When several jobs are named, --all wins over --embed, and --embed over a single shot.
// The return value is the exit status.
int run (const juce::StringArray& args)
{
    Shot shot;
    std::optional<juce::File> all;
    std::optional<juce::File> embedded;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Advances i past the option's value, so it may be called only once per option. At the end
        // of the list it yields an empty string.
        const auto value = [&]() -> juce::String { return i + 1 < args.size() ? args[++i] : juce::String(); };
        if (arg == "-o" || arg == "--output")
            shot.output = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--theme-editor")
            shot.themeEditor = true;
        else if (arg == "--all")
            all = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--embed")
            embedded = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--width")
        {
            // Text without a leading number reads as 0, which the range check refuses.
            shot.width = value().getIntValue();
            if (shot.width < 675 || shot.width > 1800)
                return fail ("the width must lie between 675 and 1800");
        }
        else if (arg == "--mode")
        {
            const auto mode = value();
            if (mode != "simple" && mode != "advanced")
                return fail ("the mode is simple or advanced");
            shot.advanced = mode == "advanced";
        }
        else if (arg == "--theme")
        {
            shot.theme = value();
            if (themeIndex (shot.theme) < 0)
                return fail ("no theme named '" + shot.theme + "'");
        }
        else if (arg == "--lang")
        {
            const auto language = value();
            if (language != "en" && language != "es")
                return fail ("the language is en or es");
            shot.english = language == "en";
        }
        else if (arg == "--seconds")
        {
            shot.seconds = value().getDoubleValue();
            // The negated form also refuses NaN, because every comparison with NaN is false.
            if (!(shot.seconds >= 0.0 && shot.seconds <= 600.0))
                return fail ("the seconds lie between 0 and 600");
        }
        else if (arg == "--set")
        {
            const auto setting = value();
            if (!setting.containsChar ('='))
                return fail ("--set takes ID=VALUE");
            // Splitting at the first equals sign lets the value contain more of them: A=b=c gives
            // the ID A and the text b=c. Whether the ID and text are valid is found out only when
            // takeShot applies them.
            shot.settings.push_back ({ setting.upToFirstOccurrenceOf ("=", false, false),
                                       setting.fromFirstOccurrenceOf ("=", false, false) });
        }
        else if (arg == "-h" || arg == "--help")
        {
            std::fputs (usage, stdout);
            return 0;
        }
        else
        {
            std::fputs (usage, stderr);
            return fail ("unknown argument '" + arg + "'");
        }
    }

    if (all.has_value())
        return takeAll (*all);
    if (embedded.has_value())
        return takeEmbedded (*embedded);
    // A default File means that no -o was given, and a single shot has no folder to fall back on.
    if (shot.output == juce::File())
    {
        std::fputs (usage, stderr);
        return fail ("say where the picture goes with -o FILE.png");
    }
    const auto result = takeShot (shot);
    return result.wasOk() ? 0 : fail (result.getErrorMessage());
}

// Preferences written while taking pictures go to a folder of their own.
std::string privateHome()
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tolvo-editor-shot-XXXXXX";
    const char* home = ::mkdtemp (pattern);
    if (home == nullptr)
        return {};
    ::setenv ("HOME", home, 1);
    ::setenv ("XDG_CONFIG_HOME", (std::string (home) + "/.config").c_str(), 1);
    ::setenv ("XDG_DOCUMENTS_DIR", (std::string (home) + "/Documents").c_str(), 1);
    // home points into the local array. The conversion to std::string copies the path before the
    // array goes away.
    return home;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    editorsession::keepOffScreen();
    // The environment has to change before the framework starts, so that lookups of the user's
    // folders see the temporary home.
    const auto home = privateHome();
    if (home.empty())
        return fail ("cannot create a temporary folder");

    // Declared outside the block so that the result survives the framework's shutdown.
    int status = 0;
    {
        // The inner block ends the framework before the folder is removed, so that anything
        // written during shutdown still has its place.
        const juce::ScopedJuceInitialiser_GUI framework;
        status = run (args);
    }
    std::error_code ignored;
    // With an error code this overload reports failure without throwing, and a folder that cannot
    // be removed does not change the exit status.
    std::filesystem::remove_all (home, ignored);
    return status;
}
