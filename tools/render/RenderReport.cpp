/*
 * Turns the results of a render run into text, for people and for programs. From one FileReport,
 * reportText builds an indented block for a terminal, while reportJson puts a whole list of
 * reports into one JSON document. Totals come from countRun, and summaryText words them as a
 * single line. Both forms share clipWarning and the number helpers, but they treat missing levels
 * differently: the text tells "not measured" from "-inf", and the JSON writes null for both. The
 * ok and leftOut flags of a report decide which of its other fields are read. Nothing here keeps
 * state or prints; the strings go back to the caller.
 */
#include "tools/render/RenderReport.h"

#include "tools/render/ByteNames.h"

#include <cmath>

namespace tolvo::render
{
namespace
{
juce::String fixed (double value, int decimals)
{
    return formatFixed (value, decimals);
}

// NaN stands for a level that was not measured, so it is tested first: isfinite is false for NaN
// too, and the other order would print it as "-inf".
juce::String levelText (double db, const char* unit)
{
    if (std::isnan (db))
        return "not measured";
    if (!std::isfinite (db))
        return juce::String ("-inf ") + unit;
    return fixed (db, 2) + " " + unit;
}

juce::String loudnessText (double lufs)
{
    if (std::isnan (lufs))
        return "not measured";
    if (!std::isfinite (lufs))
        return "-inf LUFS";
    return fixed (lufs, 1) + " LUFS";
}

// Right-aligns text in a table column: "-1.00 dBFS" has 10 characters, so a width of 18 puts 8
// spaces before it. Text longer than the width is kept whole and pushes the rest of its row to the
// right.
juce::String column (const juce::String& text, int width)
{
    return juce::String::repeatedString (" ", std::max (0, width - text.length())) + text;
}

// Returns the text already quoted and escaped, so callers must not add quotes of their own. Paths,
// captions and messages go through here because they can hold quotes or backslashes that would
// break the document.
juce::String jsonText (const juce::String& text)
{
    return juce::JSON::toString (juce::var (text));
}

// JSON has no notation for NaN or infinity, so both become null; a reader of the JSON cannot tell
// silence from a level that was not measured.
juce::String jsonNumber (double value, int decimals)
{
    return std::isfinite (value) ? fixed (value, decimals) : juce::String ("null");
}

// Loudness keeps two decimals here, while the terminal table shows one.
juce::String jsonLevels (const Levels& levels)
{
    return "{ \"samplePeakDbfs\": " + jsonNumber (levels.samplePeakDb, 2) +
           ", \"truePeakDbtp\": " + jsonNumber (levels.truePeakDb, 2) +
           ", \"integratedLufs\": " + jsonNumber (levels.loudnessLufs, 2) + " }";
}

// `text` after `lead`, broken into lines at spaces and indented under its
// start, so that a long warning stays readable on a terminal.
juce::String wrapped (const juce::String& lead, const juce::String& text)
{
    constexpr int width = 92;
    const auto indent = juce::String::repeatedString (" ", lead.length());
    juce::String result, line = lead;
    for (const auto& word : juce::StringArray::fromTokens (text, " ", {}))
    {
        // A line longer than the lead already holds a word, so only then can it be broken; a
        // single word wider than the limit stays whole on its own line. The 1 counts the space
        // before the next word. With the 11 characters of "  CLIPPED: " as lead, 81 are left for
        // text on each line.
        if (line.length() > lead.length() && line.length() + 1 + word.length() > width)
        {
            result << line.trimEnd() << "\n";
            // The indent is exactly as long as the lead, which keeps the length tests above and
            // below valid for continuation lines as well.
            line = indent;
        }
        line << (line.length() > lead.length() ? " " : "") << word;
    }
    return result + line + "\n";
}

// How the processor's output became the file's samples.
juce::String conversionText (const FileReport& report)
{
    // Ogg Vorbis is decided before outputBits is looked at, so the bit depth plays no part in its
    // wording. The 32-bit case is tied to WAV; other formats fall through to the rounding text.
    if (report.outputFormat == FileFormat::oggVorbis)
        return "held within full scale and encoded as Ogg Vorbis (lossy)";
    if (report.outputFormat == FileFormat::wav && report.outputBits == 32)
        return "none: 32-bit float holds the samples as computed";
    return "rounded to the nearest " + juce::String (report.outputBits) + "-bit step, " +
           (report.dithered ? "with TPDF dither" : "no dither");
}

juce::String channelText (int channels)
{
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : juce::String (channels) + " channels";
}
} // namespace

juce::String formatFixed (double value, int decimals)
{
    // Values that round to zero print without a minus sign.
    const double scale = std::pow (10.0, decimals);
    // At two decimals -0.004 scales to -0.4 and rounds to negative zero, which compares equal to
    // 0.0, so it prints as "0.00". NaN fails the comparison and passes through unchanged.
    if (std::round (value * scale) == 0.0)
        value = 0.0;
    return juce::String (value, decimals);
}

juce::String formatDuration (double seconds)
{
    // Negative lengths become zero. NaN does too, because std::max returns its first argument when
    // the comparison is false; swapping the arguments would let NaN reach llround.
    seconds = std::max (0.0, seconds);
    // Rounding to whole milliseconds comes before the split into minutes and seconds, so a carry
    // reaches the minutes: 59.9996 s becomes 60000 ms and prints as "1:00.000", not "0:60.000".
    // Minutes are not grouped into hours, so 3725.5 s prints as "62:05.500".
    const auto totalMs = static_cast<long long> (std::llround (seconds * 1000.0));
    const auto minutes = totalMs / 60000;
    const auto ms = totalMs % 60000;
    return juce::String (minutes) + ":" + juce::String (ms / 1000).paddedLeft ('0', 2) + "." +
           juce::String (ms % 1000).paddedLeft ('0', 3);
}

juce::String formatSignedDb (double db)
{
    // The threshold is half of the last decimal shown, so a value that prints as zero gets no
    // plus: 0.04 gives "0.0" and 0.06 gives "+0.1".
    return (db > 0.05 ? "+" : "") + fixed (db, 1);
}

// Returns an empty string when nothing was clipped. Otherwise it gives one unwrapped sentence,
// which reportText breaks into lines and reportJson stores as it is.
juce::String clipWarning (const FileReport& report)
{
    const auto count = report.clippedSamples;
    if (count <= 0)
        return {};
    const bool one = count == 1;
    // WAV output only needs another bit depth, but other formats must also switch to WAV to get
    // float samples. The second remedy depends on the limiter: turn it on if it was off, lower the
    // output if it was already on.
    juce::String cure = report.outputFormat == FileFormat::wav
                            ? "write 32-bit float (--bits 32)"
                            : "write 32-bit float WAV (--format wav --bits 32)";
    cure << (report.safetyOn ? ", or lower OUTPUT" : ", or turn SAFETY on (--set guard=on)");
    return juce::String (count) + (one ? " sample was" : " samples were") + " over full scale and " +
           (one ? "is" : "are") + " clipped in the file (the output peaked at " +
           (report.peakBeforeConversionDb > 0.005 ? "+" : "") + fixed (report.peakBeforeConversionDb, 2) +
           " dBFS before the conversion to " + report.outputEncoding + "); to keep " + (one ? "it" : "them") +
           ", " + cure;
}

juce::String reportText (const FileReport& report)
{
    juce::String text;
    text << shownPath (report.input) << "\n";
    // A failed report ends here with its error, so the levels, settings and output path are not
    // read for it.
    if (!report.ok)
        return text << "  FAILED: " << report.error << "\n";

    // A sample rate of zero gives a length of zero instead of a division by zero. At 48000 Hz,
    // 96000 frames print as "0:02.000".
    const double seconds =
        report.sampleRate > 0.0 ? static_cast<double> (report.frames) / report.sampleRate : 0.0;
    text << "  -> " << shownPath (report.output) << "\n";
    // A default-constructed File means that no plot was written; reportJson uses the same test and
    // writes null.
    if (report.plot != juce::File())
        text << "  -> " << shownPath (report.plot) << "\n";
    text << "  " << juce::String (report.sampleRate, 0) << " Hz " << channelText (report.channels) << ", "
         << formatDuration (seconds) << " (" << report.frames << " frames), " << report.inputEncoding
         << " to " << report.outputEncoding << "\n";
    text << "  latency of " << report.latencySamples << " samples removed, blocks of " << report.blockSize
         << " frames\n";
    text << "  settings: "
         << (report.changedParameters.isEmpty() ? juce::String ("all at their defaults")
                                                : report.changedParameters.joinIntoString (", "))
         << "\n";

    constexpr int width = 18;
    text << "  " << column ("", 14) << column ("input", width) << column ("output", width) << "\n";
    text << "  " << juce::String ("sample peak").paddedRight (' ', 14)
         << column (levelText (report.in.samplePeakDb, "dBFS"), width)
         << column (levelText (report.out.samplePeakDb, "dBFS"), width) << "\n";
    text << "  " << juce::String ("true peak").paddedRight (' ', 14)
         << column (levelText (report.in.truePeakDb, "dBTP"), width)
         << column (levelText (report.out.truePeakDb, "dBTP"), width) << "\n";
    text << "  " << juce::String ("loudness").paddedRight (' ', 14)
         << column (loudnessText (report.in.loudnessLufs), width)
         << column (loudnessText (report.out.loudnessLufs), width) << "\n";

    text << "  attack gain    " << formatSignedDb (report.attackMinDb) << " to "
         << formatSignedDb (report.attackMaxDb) << " dB\n";
    text << "  sustain gain   " << formatSignedDb (report.sustainMinDb) << " to "
         << formatSignedDb (report.sustainMaxDb) << " dB\n";
    text << "  level match    "
         << (report.levelMatchOn ? formatSignedDb (report.levelMatchGainDb) + " dB at the end"
                                 : juce::String ("off"))
         << "\n";
    text << "  safety limiter ";
    // The share is a fraction, so 0.034 prints as 3.4 %, and the depth has its sign flipped, so
    // -2.5 prints as 2.5 dB. The raw share decides whether the depth appears: a share of 0.0004
    // reads "0.0 %" and still shows it.
    if (!report.safetyOn)
        text << "off: the output can exceed 0 dBTP\n";
    else
        text << "reducing " << fixed (100.0 * report.limiterShare, 1) << " % of the time"
             << (report.limiterShare > 0.0 ? ", at most " + fixed (-report.limiterDeepestDb, 1) + " dB"
                                           : juce::String())
             << "\n";
    text << "  conversion     " << conversionText (report) << "\n";
    if (report.clippedSamples > 0)
        text << wrapped ("  CLIPPED: ", clipWarning (report));
    if (report.nonFiniteSamples > 0)
        text << "  note: " << report.nonFiniteSamples << " input sample"
             << (report.nonFiniteSamples == 1 ? " was" : "s were")
             << " not a number or infinite: played as silence, and the input's levels are\n"
             << "        measured without them\n";
    if (report.warning.isNotEmpty())
        text << "  note: " << report.warning << "\n";
    for (const auto& warning : report.presetWarnings)
        text << "  preset: " << warning << "\n";
    return text;
}

// A negative filesAsked means that the number of reports is used instead. A given number must
// include the left-out files, since they are subtracted at the end: 10 asked with 2 left out and 1
// failed gives 7 rendered of 8.
RunCounts countRun (const std::vector<FileReport>& reports, int filesAsked)
{
    RunCounts counts;
    counts.asked = filesAsked >= 0 ? filesAsked : static_cast<int> (reports.size());
    for (const auto& report : reports)
    {
        counts.leftOut += report.leftOut ? 1 : 0;
        counts.rendered += report.ok && !report.leftOut ? 1 : 0;
        // Failure depends on ok alone, so a left-out report must have ok set or it would count as
        // failed too.
        counts.failed += report.ok ? 0 : 1;
        counts.clipped += report.ok && report.clippedSamples > 0 ? 1 : 0;
    }
    counts.asked -= counts.leftOut;
    return counts;
}

// Returns an empty string when no file was left out.
juce::String leftOutText (const std::vector<FileReport>& reports)
{
    juce::StringArray names;
    for (const auto& report : reports)
        if (report.leftOut)
            names.add (namesake (report.input).getFileName());
    if (names.isEmpty())
        return {};
    constexpr int shown = 3;
    // The full count is taken before the list is shortened, because the sentence and the "more"
    // entry both need it: 5 files give three names and "and 2 more".
    const int count = names.size();
    if (count > shown)
    {
        names.removeRange (shown, count - shown);
        names.add ("and " + juce::String (count - shown) + " more");
    }
    return "left out " + juce::String (count) + (count == 1 ? " file" : " files") +
           " that tolvo-render wrote (" + names.joinIntoString (", ") +
           "); give --include-rendered to render " + (count == 1 ? "it" : "them") + " too";
}

// The wording points back to the CLIPPED lines of reportText, so it belongs after those blocks.
juce::String summaryText (const RunCounts& counts)
{
    juce::String text;
    text << counts.rendered << " of " << counts.asked << " files rendered";
    if (counts.clipped > 0)
        text << ", " << counts.clipped << " of them clipped (see CLIPPED above)";
    return text;
}

juce::String reportJson (const std::vector<FileReport>& reports, int filesAsked)
{
    const auto counts = countRun (reports, filesAsked);
    juce::String text;
    text << "{\n  \"tool\": \"tolvo-render\",\n  \"version\": " << jsonText (JucePlugin_VersionString)
         << ",\n  \"summary\": { \"files\": " << counts.asked << ", \"rendered\": " << counts.rendered
         << ", \"failed\": " << counts.failed << ", \"clipped\": " << counts.clipped
         << ", \"leftOut\": " << counts.leftOut << " }"
         << ",\n  \"files\": [";
    for (size_t i = 0; i < reports.size(); ++i)
    {
        const auto& r = reports[i];
        text << (i == 0 ? "\n" : ",\n") << "    {\n";
        text << "      \"input\": " << jsonText (shownPath (r.input)) << ",\n";
        // No comma follows here: each branch below starts with its own comma and closes the object
        // itself. Separators between files are written before an entry, so none trails after the
        // last.
        text << "      \"ok\": " << (r.ok ? "true" : "false");
        // Tested before ok, so a left-out file gets a reason and neither an error nor render
        // figures.
        if (r.leftOut)
        {
            text << ",\n      \"leftOut\": true,\n      \"reason\": "
                 << jsonText ("written by tolvo-render; --include-rendered renders it too") << "\n    }";
            continue;
        }
        if (!r.ok)
        {
            text << ",\n      \"error\": " << jsonText (r.error) << "\n    }";
            continue;
        }
        juce::StringArray settings;
        for (const auto& caption : r.changedParameters)
            settings.add (jsonText (caption));
        text << ",\n      \"output\": " << jsonText (shownPath (r.output)) << ",\n";
        text << "      \"plot\": "
             << (r.plot == juce::File() ? juce::String ("null") : jsonText (shownPath (r.plot))) << ",\n";
        text << "      \"inputEncoding\": " << jsonText (r.inputEncoding) << ",\n";
        text << "      \"outputEncoding\": " << jsonText (r.outputEncoding) << ",\n";
        text << "      \"sampleRate\": " << juce::String (r.sampleRate, 0) << ",\n";
        text << "      \"channels\": " << r.channels << ",\n";
        text << "      \"frames\": " << r.frames << ",\n";
        text << "      \"latencySamples\": " << r.latencySamples << ",\n";
        text << "      \"blockSize\": " << r.blockSize << ",\n";
        text << "      \"settings\": [" << settings.joinIntoString (", ") << "],\n";
        text << "      \"metered\": " << (r.metered ? "true" : "false") << ",\n";
        text << "      \"in\": " << jsonLevels (r.in) << ",\n";
        text << "      \"nonFiniteInputSamples\": " << r.nonFiniteSamples << ",\n";
        text << "      \"out\": " << jsonLevels (r.out) << ",\n";
        text << "      \"attackGainDb\": { \"min\": " << jsonNumber (r.attackMinDb, 2)
             << ", \"max\": " << jsonNumber (r.attackMaxDb, 2) << " },\n";
        text << "      \"sustainGainDb\": { \"min\": " << jsonNumber (r.sustainMinDb, 2)
             << ", \"max\": " << jsonNumber (r.sustainMaxDb, 2) << " },\n";
        text << "      \"levelMatch\": { \"on\": " << (r.levelMatchOn ? "true" : "false")
             << ", \"gainDbAtEnd\": " << jsonNumber (r.levelMatchGainDb, 2) << " },\n";
        // The share stays a fraction with four decimals and the depth keeps its stored sign,
        // unlike the percentage and flipped sign in the terminal text.
        text << "      \"safetyLimiter\": { \"on\": " << (r.safetyOn ? "true" : "false")
             << ", \"reducingShare\": " << jsonNumber (r.limiterShare, 4)
             << ", \"deepestDb\": " << jsonNumber (r.limiterDeepestDb, 2) << " },\n";
        juce::StringArray presetWarnings;
        for (const auto& warning : r.presetWarnings)
            presetWarnings.add (jsonText (warning));
        text << "      \"presetWarnings\": [" << presetWarnings.joinIntoString (", ") << "],\n";
        text << "      \"dither\": " << (r.dithered ? "true" : "false") << ",\n";
        text << "      \"clippedSamples\": " << r.clippedSamples << ",\n";
        text << "      \"peakBeforeConversionDbfs\": " << jsonNumber (r.peakBeforeConversionDb, 2) << ",\n";
        // Holds at most one entry. The test is needed because quoting an empty warning would give
        // a list with one empty string instead of an empty list.
        text << "      \"warnings\": ["
             << (r.clippedSamples > 0 ? jsonText (clipWarning (r)) : juce::String()) << "],\n";
        text << "      \"note\": " << (r.warning.isEmpty() ? juce::String ("null") : jsonText (r.warning))
             << "\n    }";
    }
    // With no reports the bracket closes on the line that opened it, giving "files": [].
    text << (reports.empty() ? "]\n}\n" : "\n  ]\n}\n");
    return text;
}

} // namespace tolvo::render
