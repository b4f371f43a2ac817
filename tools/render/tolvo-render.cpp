// tolvo-render: runs audio files through Tolvo's processor, the one the
// plug-ins ship, and reports what it did. See usageText() for the options.

#include "tools/render/ByteNames.h"
#include "tools/render/CommandLine.h"
#include "tools/render/DemoLoop.h"
#include "tools/render/Interrupts.h"
#include "tools/render/OutputPlan.h"
#include "tools/render/PresetFiles.h"
#include "tools/render/Renderer.h"
#include "tools/render/SafeOutputFile.h"
#include "tools/render/TerminalProgress.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <utility>

namespace
{
using namespace tolvo;
using namespace tolvo::render;

constexpr int exitRendered = 0;
constexpr int exitFileFailed = 1;
constexpr int exitUsage = 2;

void print (std::FILE* stream, const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stream);
    std::fflush (stream);
}

int usageError (const juce::String& message)
{
    print (stderr, "tolvo-render: " + message + "\n");
    return exitUsage;
}

// "1:05 left", "1:02:10 left": whole seconds, rounded up.
juce::String timeLeftText (double seconds)
{
    const auto whole = static_cast<long long> (std::ceil (seconds));
    const auto minutes = whole / 60, hours = minutes / 60;
    const auto twoDigits = [] (long long value) { return juce::String (value).paddedLeft ('0', 2); };
    return (hours > 0 ? juce::String (hours) + ":" + twoDigits (minutes % 60) : juce::String (minutes)) +
           ":" + twoDigits (whole % 60) + " left";
}

// The demo renders the loop it synthesizes into its folder, with the punchy
// setting under anything the command line adds.
void setUpDemo (RenderOptions& options)
{
    const auto folder =
        options.outputFolder.value_or (juce::File::getCurrentWorkingDirectory().getChildFile ("out"));
    options.outputFolder.reset();
    options.inputs = { folder.getChildFile (demoDryName) };
    options.outputFile = folder.getChildFile (demoShapedName);
    if (!options.plotFile.has_value() && !options.plotBesideOutputs)
        options.plotFile = folder.getChildFile (demoPlotName);

    auto settings = punchySettings();
    settings.insert (settings.end(), options.parameters.settings.begin(), options.parameters.settings.end());
    // A preset replaces the punchy amounts; --set still wins over both.
    if (options.parameters.preset.has_value())
        settings.erase (settings.begin(), settings.begin() + static_cast<long> (punchySettings().size()));
    options.parameters.settings = settings;
}

int run (const juce::StringArray& arguments)
{
    auto parsed = parseCommandLine (arguments, juce::File::getCurrentWorkingDirectory());
    if (parsed.error.isNotEmpty())
        return usageError (parsed.error);
    auto options = parsed.options;
    if (options.help)
    {
        print (stdout, usageText());
        return exitRendered;
    }
    if (options.version)
    {
        print (stdout, juce::String ("tolvo-render ") + JucePlugin_VersionString + "\n");
        return exitRendered;
    }
    if (options.installPresets)
    {
        juce::String said;
        const auto installed = installPresets (options.inputs, said);
        print (stdout, said);
        if (installed.failed())
        {
            print (stderr, "tolvo-render: " + installed.getErrorMessage() + "\n");
            return exitFileFailed;
        }
        print (stdout, "The preset folder " + TolvoAudioProcessor::presetFolder().getFullPathName() +
                           " holds them, for --preset NAME and the plug-in's preset menu\n");
        return exitRendered;
    }
    if (options.listPresets)
    {
        print (stdout, describePresets (options.json));
        return exitRendered;
    }

    if (options.parameters.preset.has_value())
    {
        juce::String error;
        options.parameters.preset = findPreset (options.presetText, options.workingFolder, error);
        if (error.isNotEmpty())
            return usageError (error);
    }
    if (options.demo)
        setUpDemo (options);
    if (options.keepFolders)
        for (const auto& input : options.inputs)
            if (!keptFolderOf (options, input).has_value())
                return usageError ("--keep-folders keeps folders below the current one, and " +
                                   shownPath (input) +
                                   " is not below it (run from a folder that holds every input)");

    // The sound is checked once before anything is written, so a typing
    // mistake never costs a half-finished batch.
    TolvoAudioProcessor check;
    if (const auto applied = applySetup (check, options.parameters); applied.failed())
        return usageError (applied.getErrorMessage());
    // What the preset said and the plug-in could not take, as a render's
    // report says it.
    if ((options.listParameters || options.savePreset.has_value()) && options.parameters.preset.has_value())
        for (const auto& warning : presetWarnings (*options.parameters.preset))
            print (stderr, "tolvo-render: preset: " + warning + "\n");
    if (options.listParameters)
    {
        print (stdout, options.json ? describeParametersAsJson (check) : describeParameters (check));
        return exitRendered;
    }
    if (options.savePreset.has_value())
    {
        const auto file = presetDestination (*options.savePreset, options.workingFolder);
        if (const auto saved = savePreset (check, file, options.overwrite); saved.failed())
        {
            print (stderr, "tolvo-render: " + saved.getErrorMessage() + "\n");
            return exitFileFailed;
        }
        for (const auto* id : { ids::bypass, ids::guard, ids::delta })
            if (auto* parameter = check.getValueTreeState().getParameter (id);
                parameter->getValue() != parameter->getDefaultValue())
                print (stderr,
                       "tolvo-render: note: " + juce::String (id) +
                           " is saved, but loading a preset keeps it as it is, in the plug-in and here\n");
        const bool inFolder = file.getParentDirectory() == TolvoAudioProcessor::presetFolder();
        const auto changed = changedParameters (check);
        print (stdout, "Saved the preset " + TolvoAudioProcessor::presetNameFor (file) + ": " +
                           file.getFullPathName() + "\n  " +
                           (changed.isEmpty() ? juce::String ("all at their defaults")
                                              : changed.joinIntoString (", ")) +
                           "\n" +
                           (inFolder ? "  The plug-in's preset menu lists it; --preset \"" +
                                           TolvoAudioProcessor::presetNameFor (file) + "\" renders with it.\n"
                                     : juce::String()));
        return exitRendered;
    }

    juce::String error;
    const auto format = requestedFormat (options, error);
    if (error.isNotEmpty())
        return usageError (error);
    if (format.has_value() && options.bits != 0 &&
        !chooseEncoding (*format, 0, false, format, options.bits, error).has_value())
        return usageError (error);

    // A closed pipe on stdout must not kill a render half way.
    std::signal (SIGPIPE, SIG_IGN);

    if (options.demo)
    {
        const auto dry = options.inputs.front();
        if (const auto written = writeDemoLoop (dry, options.overwrite); written.failed())
        {
            print (stderr, "tolvo-render: " + written.getErrorMessage() + "\n");
            return exitFileFailed;
        }
        if (!options.json)
            print (stdout, "Synthesized " + juce::String (demoSeconds, 0) + " s of drums at " +
                               juce::String (demoSampleRate, 0) + " Hz: " + dry.getFullPathName() + "\n\n");
    }

    TerminalProgress progress (stderr, !options.quiet);
    RenderControl control;
    control.cancel = &interruptFlag();
    const bool batch = options.inputs.size() > 1;
    if (batch)
    {
        // One line for the whole batch, however many files render at once.
        control.batch = [&, begun = false] (const BatchProgress& state) mutable
        {
            if (!std::exchange (begun, true))
                progress.begin ({}, state.totalSeconds);
            progress.setLabel (juce::String (state.filesDone) + " of " + juce::String (state.files) +
                               " files");
            progress.update (state.fraction,
                             state.secondsLeft >= 0.0 ? timeLeftText (state.secondsLeft) : "");
        };
    }
    else
    {
        control.started = [&] (const juce::File& input, double seconds)
        { progress.begin (namesake (input).getFileName(), seconds); };
        control.progress = [&] (const juce::File&, double fraction) { progress.update (fraction); };
    }

    const auto reports = renderAll (options, control,
                                    [&] (const FileReport& report)
                                    {
                                        if (batch)
                                            progress.clear();
                                        else
                                            progress.end();
                                        if (report.leftOut)
                                            return;
                                        if (!report.ok)
                                            print (stderr, "tolvo-render: " + shownPath (report.input) +
                                                               ": " + report.error + "\n");
                                        else if (!options.json)
                                            print (stdout, reportText (report) + "\n");
                                    });
    progress.end();

    // Counted against the files asked for: an interrupt leaves some without
    // a report.
    const auto counts = countRun (reports, static_cast<int> (options.inputs.size()));
    const auto failures = counts.failed;
    if (const auto leftOut = leftOutText (reports); leftOut.isNotEmpty())
        print (stderr, "tolvo-render: " + leftOut + "\n");
    if (const auto removed = takeRemovedTemporaryFiles(); !removed.empty())
    {
        juce::int64 bytes = 0;
        juce::StringArray folders;
        for (const auto& [file, size] : removed)
        {
            bytes += size;
            folders.addIfNotAlreadyThere (shownPath (file.getParentDirectory()));
        }
        print (stderr, "tolvo-render: removed " + juce::String (static_cast<int> (removed.size())) +
                           " unfinished temporary file" + (removed.size() == 1 ? "" : "s") + " (" +
                           juce::File::descriptionOfSizeInBytes (bytes) +
                           ") that runs stopped outright left in " + folders.joinIntoString (", ") + "\n");
    }
    if (options.json)
        print (stdout, reportJson (reports, counts.asked));
    else if (options.inputs.size() > 1)
        print (stdout, summaryText (counts) + "\n");

    if (options.demo && failures == 0 && !options.json)
    {
        const auto& report = reports.front();
        print (stdout, "Listen to the dry loop  " + report.input.getFullPathName() + "\n" +
                           "and the shaped loop     " + report.output.getFullPathName() + "\n" +
                           "see what Tolvo did in   " + report.plot.getFullPathName() + "\n");
    }

    if (interruptRequested())
    {
        print (stderr, "tolvo-render: interrupted; no unfinished file was left behind\n");
        return interruptedExitStatus();
    }
    return failures > 0 ? exitFileFailed : exitRendered;
}
} // namespace

int main (int argc, char** argv)
{
    // Before anything else, so an interrupt is handled the same way at every
    // moment of the run.
    installInterruptHandlers();

    // The processor's parameter state runs on the framework's message
    // machinery; nothing here needs a display. Any thread the framework
    // starts inherits interrupts held, so they reach this thread only.
    std::optional<HeldInterrupts> held;
    held.emplace();
    const juce::ScopedJuceInitialiser_GUI framework;
    held.reset();
    // Arguments are UTF-8 on Linux, whatever the locale says; a file name
    // that is not is opened by its bytes.
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
    {
        const auto decoded = decodeArgument (argv[i], juce::File::getCurrentWorkingDirectory());
        if (decoded.error.isNotEmpty())
            return usageError (decoded.error);
        arguments.add (decoded.text);
    }
    return run (arguments);
}
