#pragma once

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
    juce::String warning;
    juce::StringArray presetWarnings; // what loading the preset changed from what it says

    juce::String inputEncoding;  // "WAV 24-bit"
    juce::String outputEncoding; // "FLAC 16-bit"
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
};

// The per-file report as aligned text.
juce::String reportText (const FileReport& report);

// One JSON document for a whole run: the version and every file, failed ones
// with their error. Levels of silence (minus infinity) and levels not
// measured ("metered": false) are null.
juce::String reportJson (const std::vector<FileReport>& reports);

// "1:05.250" for a time in seconds.
juce::String formatDuration (double seconds);

// A value with `decimals` decimals, never "-0.0".
juce::String formatFixed (double value, int decimals);

// A signed dB value with one decimal, "+" above +0.05 as the plug-in shows it.
juce::String formatSignedDb (double db);

} // namespace tolvo::render
