/*
 * Checks the editor's pictures at two levels. An in-process session plays a loop and its views are
 * read directly, while the screenshot program is started as a child process and judged by its exit
 * code, its output and the PNG it leaves behind.
 */
#include "EditorTestSupport.h"

#include "editor/Formatting.h"
#include "tools/editor/EditorSession.h"

#include <set>

using namespace tolvo;
using namespace tolvo::editortest;

namespace
{
struct Run
{
    // Stays -1 when the program cannot be started, which matches neither the 0 nor the 2 that the
    // tests expect.
    int exitCode = -1;
    juce::String output;
};

// Reads the output to its end before waiting, so a child with much to print cannot stall on a full
// pipe. Both streams are captured because the messages are checked or shown on failure.
Run runShot (const juce::StringArray& arguments)
{
    juce::StringArray command{ TOLVO_EDITOR_SHOT_EXE };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    Run run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = static_cast<int> (process.getExitCode());
    return run;
}

// Samples every third pixel both ways: 1200 x 800 gives 400 x 267 samples, enough to tell a drawn
// window from a flat fill.
int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return static_cast<int> (colours.size());
}
} // namespace

TEST (EditorSession, PlayingTheLoopFillsTheViewsWithRealData)
{
    editorsession::EditorSession session;
    session.play (3.0);
    const auto& meters = session.content().meters();
    EXPECT_NEAR (linearToDb (meters.inHeld), -6.0f, 0.5f) << "the loop peaks at -6 dBFS";
    EXPECT_GT (meters.outTpHeld, 0.0f) << "output true peaks are measured while an editor is open";
    const auto& pulse = session.content().pulseView();
    // Three seconds make 90 ticks, 30 for each second played.
    EXPECT_EQ (pulse.tickCount, 90);
    int audible = 0;
    for (const auto& frame : pulse.pulseHistory)
        audible += frame.inDb > -60.0f ? 1 : 0;
    // Up to five of the 90 frames may be at or below -60 dB.
    EXPECT_GE (audible, 85);
}

TEST (EditorShot, PaintsTheWindowAtTheAskedSizeModeAndTheme)
{
    const auto folder = juce::File::createTempFile ("shots");
    const auto picture = folder.getChildFile ("window.png");
    const auto run = runShot ({ "-o", picture.getFullPathName(), "--width", "1200", "--mode", "advanced",
                                "--theme", "claro", "--lang", "es", "--seconds", "2" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 800);
    EXPECT_GT (distinctColours (image), 200) << "a picture, not a flat area";
    // The light theme's background around the edges.
    EXPECT_EQ (image.getPixelAt (2, 400), juce::Colour (fam::familyThemes[5].colours[0]));
    folder.deleteRecursively();
}

TEST (EditorShot, RefusesWhatItCannotPaint)
{
    for (const auto& arguments : { juce::StringArray{ "-o", "x.png", "--theme", "purple" },
                                   juce::StringArray{ "-o", "x.png", "--width", "2000" },
                                   juce::StringArray{ "-o", "x.png", "--set", "attack=500" },
                                   juce::StringArray{ "--mode", "simple" } })
    {
        const auto run = runShot (arguments);
        // Exit code 2 marks refused arguments; the last case fails for want of an output path.
        EXPECT_EQ (run.exitCode, 2) << arguments.joinIntoString (" ") << ": " << run.output;
        EXPECT_TRUE (run.output.contains ("tolvo-editor-shot:")) << run.output;
    }
}
