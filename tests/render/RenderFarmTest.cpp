// A batch over many machines through GNU parallel (scripts/render-farm.sh):
// with this machine as the only host, the outputs are those of a local
// threaded run byte for byte, the per-file reports come gathered into one,
// and the exit status counts the files that failed. Both ways of reaching the
// files are run: a folder every host sees, and files copied to each host and
// back (through a stand-in for ssh that runs the commands here, in a home of
// its own, so that no ssh server is needed).

#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

using namespace tolvo;
using namespace tolvo::rendertest;

namespace
{
const juce::File farmScript = juce::File (TOLVO_SOURCE_DIR).getChildFile ("scripts/render-farm.sh");

bool installed (const char* program)
{
    return runProgram ({ "sh", "-c", std::string ("command -v ") + program }, juce::File ("/")).exitCode == 0;
}

juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

TEST (RenderFarm, ABatchOverHostsWritesWhatALocalRunWritesAndCountsTheFailures)
{
    for (const auto* program : { "parallel", "jq", "rsync" })
        ASSERT_TRUE (installed (program))
            << program << " is missing; scripts/packages.sh lists it for the tests";

    const ScratchFolder folder;
    const std::vector<std::string> good{ "stems/a/kick.wav", "stems/b/kick.flac" };
    for (const auto& name : good)
    {
        const auto file = folder.file (name);
        file.getParentDirectory().createDirectory();
        writeAudio (file, drumLoop (48000.0, 0.25, 2), 48000.0, file.getFileExtension().substring (1), 24);
    }
    folder.file ("stems/bad.wav").replaceWithText ("not audio");
    folder.file ("stems/worse.wav").replaceWithText ("not audio either");

    // The reference: one local run on two threads.
    std::vector<std::string> local = good;
    local.insert (local.end(),
                  { "-j", "2", "-d", "local", "--keep-folders", "--plots", "--set", "attack=40" });
    ASSERT_EQ (runRenderer (local, folder.path()).exitCode, 0);
    // One of its outputs in the list is left out, as a local batch leaves it.
    const std::string earlier = "local/stems/a/kick.wav";

    // A stand-in for ssh: the host is skipped and the command run here, with
    // the login shell set as sshd sets it (GNU parallel's worker on the host
    // runs the job through $SHELL, which a test's environment may lack).
    const auto remote = folder.file ("remote-home");
    remote.createDirectory();
    const auto ssh = folder.file ("ssh-here");
    ssh.replaceWithText (
        "#!/bin/sh\n"
        "while [ $# -gt 0 ]; do case \"$1\" in -l|-p|-o|-i|-F) shift 2 ;; -*) shift ;; *) break ;; "
        "esac; done\n"
        "shift\n[ \"$1\" = \"--\" ] && shift\n"
        "cd '" +
            path (remote) + "' && HOME='" + path (remote) + "' SHELL=/bin/sh exec /bin/sh -c \"$*\"\n",
        false, false, "\n");
    ASSERT_TRUE (ssh.setExecutePermission (true));

    struct Case
    {
        const char* name;
        std::vector<std::string> hosts; // farm options
        std::vector<std::string> bad;   // the inputs that cannot be rendered
        const char* host;               // as the report names it
    };
    const Case cases[] = {
        { "shared", { "-S", ":" }, { "stems/bad.wav" }, ":" },
        { "copied",
          { "-S", "4/farmhost", "--ssh", path (ssh) },
          { "stems/bad.wav", "stems/worse.wav" },
          "farmhost" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string list;
        for (const auto& name : good)
            list += name + "\n";
        for (const auto& name : c.bad)
            list += name + "\n";
        list += earlier + "\n";
        std::vector<std::string> command{ path (farmScript), "-d", c.name, "--retries", "0", "--renderer",
                                          TOLVO_RENDER_EXE };
        command.insert (command.end(), c.hosts.begin(), c.hosts.end());
        command.insert (command.end(), { "--", "--plots", "--set", "attack=40" });
        const auto run = runProgram (command, folder.path(), list);

        EXPECT_EQ (run.exitCode, static_cast<int> (c.bad.size())) << "the number of files that failed\n"
                                                                  << run.err;
        for (const auto& name : good)
        {
            const auto output = folder.file (c.name).getChildFile (name);
            EXPECT_TRUE (output.existsAsFile()) << name;
            EXPECT_EQ (contents (output), contents (folder.file ("local").getChildFile (name))) << name;
            const auto picture = output.withFileExtension ("png");
            EXPECT_EQ (contents (picture),
                       contents (folder.file ("local").getChildFile (name).withFileExtension ("png")))
                << picture.getFileName();
        }

        const auto report = juce::JSON::parse (folder.file (c.name).getChildFile ("report.json"));
        ASSERT_TRUE (report.isObject()) << run.err;
        EXPECT_EQ (static_cast<int> (report["summary"]["files"]),
                   static_cast<int> (good.size() + c.bad.size() + 1));
        EXPECT_EQ (static_cast<int> (report["summary"]["rendered"]), static_cast<int> (good.size()));
        EXPECT_EQ (static_cast<int> (report["summary"]["failed"]), static_cast<int> (c.bad.size()));
        EXPECT_EQ (static_cast<int> (report["summary"]["leftOut"]), 1);
        EXPECT_FALSE (folder.file (c.name).getChildFile (earlier).exists()) << earlier << " was rendered";
        EXPECT_EQ (report["hosts"][0].toString(), c.host);
        for (const auto& file : *report["files"].getArray())
        {
            const auto input = file["input"].toString();
            const bool bad = input.endsWith ("bad.wav") || input.endsWith ("worse.wav");
            EXPECT_EQ (static_cast<bool> (file["ok"]), !bad) << input;
            if (input.endsWith (juce::String (earlier)))
                EXPECT_TRUE (static_cast<bool> (file["leftOut"])) << input;
            else if (bad)
            {
                EXPECT_TRUE (file["error"].toString().contains ("is not a WAV")) << file["error"].toString();
                EXPECT_TRUE (run.err.find (input.toStdString() + ": is not a WAV") != std::string::npos)
                    << run.err;
            }
            else
            {
                // Paths as this machine sees them.
                EXPECT_TRUE (juce::File (file["output"].toString()).existsAsFile())
                    << file["output"].toString();
                EXPECT_TRUE (file["output"].toString().startsWith (path (folder.file (c.name))))
                    << file["output"].toString();
            }
        }
    }
    EXPECT_EQ (
        remote.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
        0);
    EXPECT_FALSE (
        remote.getChildFile (".parallel/tmp").isDirectory() &&
        remote.getChildFile (".parallel/tmp").getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0)
        << "the hosts' scratch folders are cleaned up";
}

TEST (RenderFarm, AJobThatEndsWellButLeavesNoReportCountsAsAFailure)
{
    for (const auto* program : { "parallel", "jq" })
        ASSERT_TRUE (installed (program)) << program << " is missing";

    // A renderer that starts and says nothing stands for a host that could
    // not run the real one yet let its job end with status 0.
    const ScratchFolder folder;
    // The folder's name has what a shell or jq program would read as quoting.
    const std::string out = "out \"a\\b\"";
    const auto run = runProgram ({ path (farmScript), "-S", ":", "-d", out, "--renderer", "true" },
                                 folder.path(), "a.wav\nb.wav\n");
    EXPECT_EQ (run.exitCode, 2) << run.err;
    EXPECT_NE (run.err.find ("0 of 2 files rendered on 1 host(s), 2 failed:\n"), std::string::npos)
        << run.err;
    EXPECT_NE (run.err.find ("\nreport: " + out + "/report.json\n"), std::string::npos) << run.err;
    const auto report = juce::JSON::parse (folder.file (out + "/report.json"));
    ASSERT_TRUE (report.isObject()) << run.err;
    EXPECT_EQ (static_cast<int> (report["summary"]["failed"]), 2);
    for (const auto& file : *report["files"].getArray())
        EXPECT_TRUE (file["error"].toString().startsWith ("no report: exit 0")) << file["error"].toString();
}
