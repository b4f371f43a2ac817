#pragma once

#include "tools/render/AudioFiles.h"
#include "tools/render/LevelMeter.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tolvo::render
{

// What a render did to one file.
struct FileReport
{
    juce::File input;
    juce::File output;
    juce::File plot; // none when no picture was asked for
    bool ok = false;
    juce::String error; // why the file failed, when it did
    // A file tolvo-render wrote, left out of the batch (ok, nothing written).
    bool leftOut = false;
    juce::String warning;
    juce::StringArray presetWarnings; // what loading the preset changed from what it says

    juce::String inputEncoding;  // "WAV 24-bit"
    juce::String outputEncoding; // "FLAC 16-bit"
    FileFormat outputFormat = FileFormat::wav;
    int outputBits = 0; // 32 for float WAV; 0 for Ogg Vorbis
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 frames = 0;
    int latencySamples = 0;
    int blockSize = 0;
    juce::StringArray changedParameters; // "ATTACK +60 %" for every parameter off its default
    bool metered = true;                 // true peaks and loudness were measured

    Levels in;
    Levels out;
    // Input samples that were NaN or infinite: the processor plays them as
    // silence, and the input is measured without them (each holds the finite
    // sample before it).
    juce::int64 nonFiniteSamples = 0;

    // Extremes of the gains the shaping applied over the file, in dB; the
    // maxima are never below 0 and the minima never above.
    double attackMinDb = 0.0;
    double attackMaxDb = 0.0;
    double sustainMinDb = 0.0;
    double sustainMaxDb = 0.0;

    bool levelMatchOn = false;
    double levelMatchGainDb = 0.0; // after the file's last block
    bool deltaOn = false;
    bool safetyOn = false;
    // Share of the output's duration during which the safety limiter was
    // reducing the gain (by more than 0.05 dB, the plug-in's warning
    // threshold), counted in processing blocks; and its deepest reduction.
    double limiterShare = 0.0;
    double limiterDeepestDb = 0.0;

    // The conversion to the file's samples: whether TPDF dither was added,
    // how many samples lay beyond what the file holds and were clipped, and
    // the output's sample peak before the conversion (the levels in `out`
    // are measured after it, on the samples as written).
    bool dithered = false;
    juce::int64 clippedSamples = 0;
    double peakBeforeConversionDb = 0.0;
};

// What clipping the output cost and how to avoid it; empty when nothing was
// clipped.
juce::String clipWarning (const FileReport& report);

// The per-file report as aligned text.
juce::String reportText (const FileReport& report);

// How a run went, over the files asked for (an interrupt leaves some without
// a report).
struct RunCounts
{
    int asked = 0; // less the files left out
    int rendered = 0;
    int failed = 0;
    int clipped = 0; // of the rendered files
    int leftOut = 0; // files tolvo-render wrote, not rendered again
};
RunCounts countRun (const std::vector<FileReport>& reports, int filesAsked);

// "3 of 4 files rendered, 1 of them clipped".
juce::String summaryText (const RunCounts& counts);

// The one line that says which inputs were left out as files tolvo-render
// wrote, and how to render them too; empty when none were.
juce::String leftOutText (const std::vector<FileReport>& reports);

// One JSON document for a whole run: the version, the counts and every file,
// failed ones with their error. Levels of silence (minus infinity) and levels
// not measured ("metered": false) are null. Without `filesAsked` the reports
// are all the files asked for.
juce::String reportJson (const std::vector<FileReport>& reports, int filesAsked = -1);

// "1:05.250" for a time in seconds.
juce::String formatDuration (double seconds);

// A value with `decimals` decimals, never "-0.0".
juce::String formatFixed (double value, int decimals);

// A signed dB value with one decimal, "+" above +0.05 as the plug-in shows it.
juce::String formatSignedDb (double db);

} // namespace tolvo::render
