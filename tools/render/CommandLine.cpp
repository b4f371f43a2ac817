/*
 * Turns the argument list into a filled options record or one error message, and holds the help
 * text. A single pass walks the arguments: plain ones become input paths, options are matched by
 * name, and values come from a small reader that shares its position and error text with the loop.
 * The first error ends that pass. If there is none, and neither help nor version was asked for, a
 * second stage looks at the options together and refuses combinations that contradict each other.
 * No file is opened and no parameter ID is looked up here; names merely become paths based on the
 * working folder.
 */
#include "tools/render/CommandLine.h"

namespace tolvo::render
{
namespace
{
// An option and, when it takes one, its value: "--name value", "--name=value"
// or, for the short forms, "-n value".
struct OptionReader
{
    // Held by reference, so the list must outlive the reader; parseCommandLine keeps both within
    // one call.
    const juce::StringArray& arguments;
    // Shared with the loop in parseCommandLine: the loop steps it once per argument, and value()
    // steps it once more when the value is an argument of its own.
    int index = 0;
    // Empty while all is well. Any text here stops the loop before the next argument, so the user
    // sees the first mistake and not a later one that follows from it.
    juce::String error;

    bool atEnd() const { return index >= arguments.size(); }

    // The value of the option at `index` (already split off when it came as
    // --name=value); advances past it.
    std::optional<juce::String> value (const juce::String& name,
                                       const std::optional<juce::String>& inlineValue)
    {
        // Name and value came in one argument, so index stays put. An empty value, as in
        // --save-preset=, still counts as given, so an option that cannot do with one has to test
        // for it itself.
        if (inlineValue.has_value())
            return inlineValue;
        // The option is the last argument. The caller sees nullopt and skips its assignment, and
        // the error set here ends the loop.
        if (index + 1 >= arguments.size())
        {
            error = name + " needs a value";
            return std::nullopt;
        }
        // Leaves index on the value, not after it; the loop's own increment then moves on. With
        // "-j 4 a.wav", index goes from 0 to 1 here, "4" is returned, and the loop continues at 2
        // with a.wav. The next argument is taken even if it starts with "-", which lets "-o -"
        // reach its own message.
        return arguments[++index];
    }
};

// Reads an unsigned decimal number, or gives nullopt, so that each option can word its own error.
// Signs, decimal points and units are refused ("-4", "4.0", "4k"), while spaces around the digits
// are allowed.
std::optional<int> wholeNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    // getIntValue reports no failure, so the text is checked first. Nine digits make at most
    // 999999999, which fits a 32-bit int; ten could overflow it. Leading zeros count towards the
    // nine.
    if (trimmed.isEmpty() || !trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
        return std::nullopt;
    return trimmed.getIntValue();
}

} // namespace

// Makes a path from typed text. Relative names are taken from workingFolder, not from the
// process's current directory, and an absolute path comes back as it is, which also holds for the
// "/proc/self/fd/N" names that decodeArgument hands out.
juce::File pathFrom (const juce::File& workingFolder, const juce::String& text)
{
    // A shell expands "~" at the start of a word but generally not inside --output=~/x.wav, so it
    // is done here too. Dropping the first two characters leaves "x.wav", relative to the home
    // folder.
    if (text.startsWith ("~/"))
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile (text.substring (2));
    return workingFolder.getChildFile (text);
}

// Fills the options in the order given: repeating a single-valued option replaces the earlier
// value, while inputs and --set entries add up in order. When the result carries an error, the
// options may be filled only in part and should not be acted on.
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, const juce::File& workingFolder)
{
    ParsedCommandLine parsed;
    // A reference into the result, so each return below hands back what has been gathered so far.
    auto& options = parsed.options;
    options.workingFolder = workingFolder;
    OptionReader reader{ arguments, 0, {} };
    bool optionsEnded = false;

    for (; !reader.atEnd() && reader.error.isEmpty(); ++reader.index)
    {
        const auto argument = arguments[reader.index];
        // Decides between input and option. After "--" everything is an input, so a file called
        // "-x.wav" can be named. An empty argument also lands here, as it does not start with "-",
        // and so does a lone "-", to get a clearer message than "unknown option".
        if (optionsEnded || !argument.startsWith ("-") || argument == "-")
        {
            // An empty argument, such as a quoted shell variable that is not set, would otherwise
            // resolve to the working folder itself and be taken as an input.
            if (argument.isEmpty())
            {
                reader.error = "an empty input file name";
                break;
            }
            // Once "--" has been seen, "-" is an ordinary file name and passes.
            if (argument == "-" && !optionsEnded)
            {
                reader.error = "reading standard input is not supported; name an input file";
                break;
            }
            options.inputs.push_back (pathFrom (workingFolder, argument));
            continue;
        }
        if (argument == "--")
        {
            // The marker itself is not an input. Since the flag is tested first above, a second
            // "--" would be taken as a file name.
            optionsEnded = true;
            continue;
        }

        auto name = argument;
        std::optional<juce::String> inlineValue;
        // Only long options are split. "-j=4" stays whole and ends as an unknown option, because
        // the short forms take their value as the next argument.
        if (argument.startsWith ("--") && argument.containsChar ('='))
        {
            // Splits at the first "=", so values may contain more of them: "--set=attack=40" gives
            // the name "--set" and the value "attack=40".
            name = argument.upToFirstOccurrenceOf ("=", false, false);
            inlineValue = argument.fromFirstOccurrenceOf ("=", false, false);
        }
        // For switches: its result is assigned straight to the option. A bare "--json" gives true;
        // "--json=no" sets the error and gives false, so an attached value is refused and not read
        // as on or off. --no-meters negates the result, because its option is stored the other way
        // round.
        const auto takesNoValue = [&]
        {
            if (inlineValue.has_value())
                reader.error = name + " takes no value";
            return !inlineValue.has_value();
        };

        if (name == "-o" || name == "--output")
        {
            if (const auto v = reader.value (name, inlineValue))
            {
                // Without this test "-" would become a file of that name in the working folder.
                // Such a file can still be asked for as "./-".
                if (*v == "-")
                    reader.error = "writing to standard output is not supported; name an output file";
                else
                    options.outputFile = pathFrom (workingFolder, *v);
            }
        }
        else if (name == "-d" || name == "--output-dir")
        {
            if (const auto v = reader.value (name, inlineValue))
                options.outputFolder = pathFrom (workingFolder, *v);
        }
        else if (name == "-f" || name == "--format")
        {
            if (const auto v = reader.value (name, inlineValue))
            {
                // Assigned before it is tested: an unknown name leaves the option empty, and the
                // error keeps that from being read as "no format asked for".
                options.format = formatFromCommandName (*v);
                if (!options.format.has_value())
                    reader.error = "unknown format \"" + *v + "\" (use wav, aiff, flac or ogg)";
            }
        }
        else if (name == "-b" || name == "--bits")
        {
            if (const auto v = reader.value (name, inlineValue))
            {
                // Refuses zero and anything that is not a whole number. Other numbers, such as 12,
                // are stored as typed: which depths can be written depends on the format, which
                // may still be unknown at this point or come from the input.
                const auto bits = wholeNumber (*v);
                if (!bits.has_value() || *bits == 0)
                    reader.error = "--bits takes 8, 16, 24 or 32, not \"" + *v + "\"";
                else
                    options.bits = *bits;
            }
        }
        else if (name == "--block-size")
        {
            if (const auto v = reader.value (name, inlineValue))
            {
                const auto size = wholeNumber (*v);
                // has_value comes first because the comparisons read the number. Both limits are
                // included, and the message is built from the same constant as the test, so the
                // two cannot drift apart.
                if (!size.has_value() || *size < 1 || *size > maxBlockSize)
                    reader.error = "--block-size takes a number of frames from 1 to " +
                                   juce::String (maxBlockSize) + ", not \"" + *v + "\"";
                else
                    options.blockSize = *size;
            }
        }
        else if (name == "-j" || name == "--jobs")
        {
            if (const auto v = reader.value (name, inlineValue))
            {
                const auto jobs = wholeNumber (*v);
                if (!jobs.has_value() || *jobs < 1 || *jobs > maxJobs)
                    reader.error = "--jobs takes a number of files to render at once, 1 to " +
                                   juce::String (maxJobs) + ", not \"" + *v + "\"";
                else
                    options.jobs = *jobs;
            }
        }
        else if (name == "-s" || name == "--set")
        {
            if (const auto v = reader.value (name, inlineValue))
            {
                // Needs an "=" with something other than spaces before it. "attack = 40" gives the
                // ID "attack" and the value " 40", which is not trimmed; "=40" is refused, while
                // "attack=" passes with an empty value. Entries are appended, so repeated IDs stay
                // in the order they were typed.
                if (!v->containsChar ('=') || v->upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                    reader.error = "--set takes ID=VALUE, for example --set attack=40, not \"" + *v + "\"";
                else
                    options.parameters.settings.push_back (
                        { v->upToFirstOccurrenceOf ("=", false, false).trim(),
                          v->fromFirstOccurrenceOf ("=", false, false) });
            }
        }
        else if (name == "-p" || name == "--preset")
        {
            if (const auto v = reader.value (name, inlineValue))
            {
                // Keeps both readings of the argument, because the help lets it be a preset file
                // or the name of one in the preset folder. The path alone would lose the name as
                // typed, having the working folder in front of it.
                options.presetText = *v;
                options.parameters.preset = pathFrom (workingFolder, *v);
            }
        }
        else if (name == "--plot")
        {
            if (const auto v = reader.value (name, inlineValue))
            {
                options.plotFile = pathFrom (workingFolder, *v);
                // The extension is compared without regard to case, so "view.PNG" is accepted too.
                if (!options.plotFile->hasFileExtension ("png"))
                    reader.error = "--plot writes a PNG picture; give it a file name ending in .png";
            }
        }
        else if (name == "--plots")
            options.plotBesideOutputs = takesNoValue();
        else if (name == "--keep-folders")
            options.keepFolders = takesNoValue();
        else if (name == "--include-rendered")
            options.includeRendered = takesNoValue();
        else if (name == "--skip-rendered")
            options.skipRendered = takesNoValue();
        else if (name == "--overwrite")
            options.overwrite = takesNoValue();
        else if (name == "--json")
            options.json = takesNoValue();
        else if (name == "--dither")
            options.dither = takesNoValue();
        else if (name == "--no-meters")
            options.meters = !takesNoValue();
        else if (name == "-q" || name == "--quiet")
            options.quiet = takesNoValue();
        else if (name == "--list-params")
            options.listParameters = takesNoValue();
        else if (name == "--list-presets")
            options.listPresets = takesNoValue();
        else if (name == "--install-presets")
            options.installPresets = takesNoValue();
        else if (name == "--save-preset")
        {
            if (const auto v = reader.value (name, inlineValue))
            {
                // Stored as typed rather than as a path: according to the help, a bare name goes
                // to the preset folder and one with a slash goes where it points. Turning it into
                // a full path here would erase that difference.
                if (v->trim().isEmpty())
                    reader.error = "--save-preset needs a name or a file";
                else
                    options.savePreset = *v;
            }
        }
        else if (name == "--demo")
            options.demo = takesNoValue();
        else if (name == "-h" || name == "--help")
            options.help = takesNoValue();
        else if (name == "--version")
            options.version = takesNoValue();
        else
            reader.error = "unknown option " + name + " (see --help)";
    }

    parsed.error = reader.error;
    // Help and version skip the checks below, so that "--help" alone is not answered with "no
    // input files". A mistake in any argument still wins over them, even one after --help, because
    // the loop reads on to the end.
    if (parsed.error.isNotEmpty() || options.help || options.version)
        return parsed;

    const auto inputCount = options.inputs.size();
    // Counts the modes that replace an ordinary render. A new mode must be added to this sum, or
    // it could be combined with another without an error.
    const int modes = (options.listParameters ? 1 : 0) + (options.listPresets ? 1 : 0) +
                      (options.savePreset.has_value() ? 1 : 0) + (options.installPresets ? 1 : 0) +
                      (options.demo ? 1 : 0);
    // One chain, so the first rule broken is the one reported, and its order matters. The list,
    // save and install modes each end in their own branch and never reach the render rules further
    // down; an --output given with them is not looked at. --demo has no such branch: without
    // inputs it runs on through the render rules, which is why the --output rule names it.
    if (modes > 1)
        parsed.error = "give only one of --list-params, --list-presets, --save-preset, --install-presets and "
                       "--demo";
    else if (options.listParameters)
    {
        // --preset and --set are allowed here, since they determine the current values that the
        // help says are printed.
        if (inputCount > 0)
            parsed.error = "--list-params prints the parameters only; it renders nothing";
    }
    else if (options.listPresets)
    {
        if (inputCount > 0 || options.parameters.preset.has_value() || !options.parameters.settings.empty())
            parsed.error = "--list-presets lists the preset folder only; give it nothing else";
    }
    else if (options.savePreset.has_value())
    {
        if (inputCount > 0)
            parsed.error = "--save-preset writes a preset only; it renders nothing";
    }
    else if (options.installPresets)
    {
        // In this mode the plain arguments are the preset files, collected in the same list as
        // audio inputs, so here an empty list is the mistake rather than a filled one.
        if (inputCount == 0)
            parsed.error = "--install-presets needs the preset files to install";
        else if (options.parameters.preset.has_value() || !options.parameters.settings.empty())
            parsed.error = "--install-presets copies preset files as they are; give no --preset or --set";
    }
    else if (options.demo && inputCount > 0)
        parsed.error = "--demo makes its own input; give no input files with it";
    else if (!options.demo && inputCount == 0)
        parsed.error = "no input files (see --help)";
    else if (options.outputFile.has_value() && options.outputFolder.has_value())
        parsed.error = "give either --output or --output-dir, not both";
    else if (options.outputFile.has_value() && (inputCount != 1 || options.demo))
        parsed.error = "--output names one output file; for several inputs use --output-dir";
    else if (options.outputFile.has_value() && !options.format.has_value() &&
             options.outputFile->getFileExtension().isNotEmpty() &&
             !formatFromCommandName (options.outputFile->getFileExtension().substring (1)))
        // The format follows the output's extension; one that names no format
        // would otherwise get the input's format under a misleading name.
        parsed.error = "the output name " + options.outputFile->getFileName() +
                       " has no audio extension (use .wav, .aiff, .flac or .ogg, or give --format)";
    else if (options.keepFolders && !options.outputFolder.has_value())
        parsed.error = "--keep-folders keeps the inputs' folders under --output-dir; give one";
    else if (options.plotFile.has_value() && inputCount > 1)
        parsed.error = "--plot names one picture; for several inputs use --plots";
    else if (options.plotFile.has_value() && options.plotBesideOutputs)
        parsed.error = "give either --plot or --plots, not both";
    else if (options.includeRendered && options.skipRendered)
        parsed.error = "give either --include-rendered or --skip-rendered, not both";
    // The error is empty only if every rule that applied has passed. For the output name rule,
    // "out.mp3" is looked up as "mp3" and refused if no format has that name, "out" passes because
    // it has no extension, and giving --format skips the lookup.
    return parsed;
}

// Gives the help as one fixed text. Options, limits and defaults are written out by hand, so a
// change to an option above, or to maxBlockSize, has to be repeated here; the error messages
// follow the constants by themselves.
juce::String usageText()
{
    // A raw string: line breaks and indentation are printed as they stand, and a comment put
    // inside would be printed too. The text starts right after the opening parenthesis to avoid a
    // blank first line, and it must not contain a closing parenthesis directly followed by a
    // double quote, which would end it.
    return R"(Usage: tolvo-render [options] INPUT...
       tolvo-render --demo [options]
       tolvo-render --list-params [--preset NAME] [--set ID=VALUE]... [--json]
       tolvo-render --list-presets [--json]
       tolvo-render --save-preset NAME [--preset NAME] [--set ID=VALUE]...
       tolvo-render --install-presets FILE.tpreset...

Runs WAV, AIFF, FLAC and Ogg Vorbis files (mono or stereo) through Tolvo's
processor, the one the plug-ins use, and writes the results with the latency
removed: each output has its input's length and lines up with it sample for
sample. Lined up is not identical: the processing range's crossovers always
run, so even neutral settings turn the phase (all-pass, the same level at
every frequency) and can move sample peaks by about a decibel on drums; only
--set bypass=on passes the input through. Prints a report per file: peaks,
true peaks, loudness, the attack and sustain gains applied, the level-match
gain and the safety limiter's activity.

Output
  -o, --output FILE       the output file (one INPUT only); its extension
                          (.wav, .aiff, .flac, .ogg) sets the format
  -d, --output-dir DIR    folder for the outputs, each named like its input
                          (created if missing). Without -o or -d each output
                          goes beside its input as NAME-tolvo.EXT
      --keep-folders      with -d, keep each input's folder below the
                          current one: a/kick.wav -> DIR/a/kick.wav
  -f, --format FORMAT     wav, aiff, flac or ogg (default: the input's)
  -b, --bits N            8, 16, 24 or 32 (32: float, WAV only); default: the
                          input's, or the nearest the format writes.
                          Integer samples are rounded to the nearest step;
                          what lies beyond full scale is clipped, counted and
                          named in the report (float keeps it)
      --dither            add TPDF dither before rounding: for a final 16-bit
                          (or 8-bit) file, where rounding alone leaves
                          distortion in quiet fades and tails; not needed at
                          24 bits, and not for a file that will be processed
                          further (float and Ogg Vorbis take none)
      --overwrite         replace existing output files (an input never is)
      --plot FILE.png     draw the whole file as the plug-in's pulse view does
                          (one INPUT only); past two minutes, an overview of
                          loudness and typical shaping, and the busiest
                          minute in full
      --plots             draw a picture beside every output, NAME.png
      --include-rendered  also render inputs that tolvo-render wrote, which a
                          batch of several inputs otherwise leaves out (below)
      --skip-rendered     leave them out even when one input is given alone,
                          as a batch does: for scripts that render a batch
                          one file at a time

Names in a batch: when two outputs would get one name, the later input's
output gets -2 (-3, ...) before its extension (kick.wav, kick-2.wav), passing
over names that other inputs' outputs have; of two pictures with one name
(for kick-tolvo.wav and kick-tolvo.flac), the later takes its output's whole
name: kick-tolvo.flac.png. No input is dropped for a name. Every output names
tolvo-render in its metadata (WAV INFO software, an AIFF comment, the FLAC and
Ogg Vorbis ENCODER tag), and a batch leaves such files out with one line that
says so: run again in the same folder, `tolvo-render *.wav --overwrite`
renders the sources again, not the outputs of the last run.

Sound
  -p, --preset NAME       load a preset: a .tpreset file, or else the name of
                          one in the plug-in's preset folder (--list-presets);
                          bypass, guard and delta are kept, as in the plug-in
  -s, --set ID=VALUE      set a parameter after the preset; repeatable. VALUE
                          is read as the plug-in reads typed text: what it
                          shows reads back ("40", "-3.5 dB", "1.50 s",
                          "5.00 kHz", or a bare number in the base unit), OFF
                          for the four band edges, on/off for switches, a name
                          for shape. --list-params shows IDs, ranges and units.
      --block-size N      frames per processing block, 1 to 65536 (default 512)

Presets
      --list-presets      list the presets in the plug-in's preset folder,
                          Documents/Corvalenduro/Tolvo/Presets, which its
                          preset menu shows
      --save-preset NAME  save the --preset and --set values as a preset the
                          plug-in loads: a bare NAME goes into that folder, a
                          path (one with a /) where it points; .tpreset is
                          added. The file is XML, one PARAM per parameter;
                          bypass, guard and delta are saved but, as in the
                          plug-in, not applied when a preset loads
      --install-presets   copy the preset files given into that folder, never
                          replacing a file of the same name there
                          (scripts/demo.sh installs the factory presets so)

Other
  -j, --jobs N            render N files at once, each in a processor of its
                          own (default: one per processor core); reports
                          still come in the order of the inputs
      --json              print the report (or --list-params, --list-presets)
                          as JSON
      --no-meters         leave true peaks and loudness out of the report,
                          which takes a quarter to a third less time
  -q, --quiet             no progress bar (there is none unless stderr is a
                          terminal and the audio is longer than a few
                          seconds; a batch gets one line for all its files)
      --list-params       print every parameter: ID, range, default, current;
                          with --preset, what the plug-in could not take from
                          it goes to stderr, as a render's report says it
      --demo              synthesize an 8-second drum loop, write it and its
                          render with a punchy setting, and draw the picture,
                          in the --output-dir (default: ./out)
  -h, --help              this text
      --version           the version

Exit status: 0 when every file was rendered, 1 when a file failed (the others
are still rendered), 2 when the command line, a setting or the preset is
wrong (then nothing is written); when stopped by a signal, 128 and its number:
130 for Ctrl+C (SIGINT), 143 for SIGTERM, 129 for SIGHUP.

Over many machines, GNU parallel runs one file per job: see
scripts/render-farm.sh in the source and the README.
)";
}

} // namespace tolvo::render
