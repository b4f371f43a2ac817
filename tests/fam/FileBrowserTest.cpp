/*
 * Checks that folders are opened by passing their path as one literal argument, and that nothing
 * starts when a folder is missing or cannot be made. FakeOpener puts a script named xdg-open first
 * on PATH; the script records its arguments in a file, which the tests then read.
 */
#include "FamTestSupport.h"

#include "fam/FileBrowser.h"

#include <juce_events/juce_events.h>

namespace fam::test
{
namespace
{
// A desktop opener of our own on PATH that writes down each argument it gets
// on a line of its own.
class FakeOpener
{
public:
    FakeOpener()
    {
        bin.createDirectory();
        const auto script = bin.getChildFile ("xdg-open");
        // The script writes to a .part file and then renames it, so the record appears only when
        // it is complete.
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                    record.getFullPathName() + ".part\"\nmv \"" + record.getFullPathName() +
                                    ".part\" \"" + record.getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
    }

    ~FakeOpener() { root.deleteRecursively(); }

    // What the opener was given, once it has run; empty after the wait.
    juce::StringArray arguments() const
    {
        // Waits up to 500 times 10 ms, five seconds, because the opener runs as a separate
        // process.
        for (int i = 0; i < 500 && !record.existsAsFile(); ++i)
            juce::Thread::sleep (10);
        juce::StringArray lines;
        lines.addLines (record.loadFileAsString());
        lines.removeEmptyStrings (false);
        return lines;
    }

    bool ran() const { return record.existsAsFile(); }

    const juce::File root = juce::File::createTempFile ("opener");
    const juce::File bin = root.getChildFile ("bin");
    const juce::File record = root.getChildFile ("arguments.txt");
    // The system folders stay on PATH because the script itself needs mv. Declared last, as it
    // uses bin, and so undone first.
    ScopedEnvironment path{ "PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8() };
};
} // namespace

TEST (FileBrowser, OpensTheFolderAsOneArgumentWhateverCharactersItsPathHas)
{
    FakeOpener opener;
    const auto folder =
        opener.root.getChildFile ("Presets \"$(touch pwned)\" `touch pwned`; touch pwned & 'x'");
    ASSERT_TRUE (folder.createDirectory());

    EXPECT_TRUE (openInFileBrowser (folder));
    const auto arguments = opener.arguments();
    // One argument shows that the spaces did not split the path. Had a shell expanded it, a file
    // named pwned would exist.
    ASSERT_EQ (arguments.size(), 1) << arguments.joinIntoString ("|");
    EXPECT_EQ (arguments[0], folder.getFullPathName());
    EXPECT_FALSE (opener.root.getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST (FileBrowser, MissingFolderOpensNothingUnlessItCanBeCreated)
{
    FakeOpener opener;
    const auto missing = opener.root.getChildFile ("no such folder");
    EXPECT_FALSE (openInFileBrowser (missing));
    // Gives an opener started by mistake time to leave its record.
    juce::Thread::sleep (50);
    EXPECT_FALSE (opener.ran());

    const auto nested =
        opener.root.getChildFile ("Corvalenduro").getChildFile ("Tolvo").getChildFile ("Presets");
    EXPECT_TRUE (createAndOpenFolder (nested));
    EXPECT_TRUE (nested.isDirectory());
    EXPECT_EQ (opener.arguments(), juce::StringArray (nested.getFullPathName()));

    // A folder that cannot be made (its parent is a file) opens nothing.
    const auto blocked = opener.root.getChildFile ("a file");
    blocked.replaceWithText ("x");
    EXPECT_FALSE (createAndOpenFolder (blocked.getChildFile ("inside")));
}
} // namespace fam::test
