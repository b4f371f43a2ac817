#pragma once

// What the renderer's benchmarks share: long WAV files of drums, noise or a
// steady tone, and runs of the built tolvo-render measured from outside.

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace tolvo::bench
{

inline constexpr double renderSampleRate = 48000.0;

enum class BenchSignal
{
    drums, // the 8-second synthetic loop over and over, peaking at -6 dBFS
    noise, // uniform noise at -6 dBFS
    tone   // a 997 Hz sine at -1 dBFS (cosine on the right), faded in over 10 ms
};

// The name a user gives on the command line ("drums", "noise", "tone").
const char* signalName (BenchSignal signal) noexcept;

// Writes `minutes` of the signal as a stereo 48 kHz 24-bit WAV file, block by
// block, so making an hour of audio needs no more memory than making 8
// seconds.
bool writeLongWav (const juce::File& file, double minutes, BenchSignal signal = BenchSignal::drums);

struct RenderRun
{
    double seconds = 0.0;    // wall time
    double cpuSeconds = 0.0; // user + system
    long peakKilobytes = 0;
    int status = -1;
};

// Runs a program (arguments[0]) in a child, pinned to CPU 0 or free on every
// core, with its standard output discarded; the child's own resource usage
// gives its CPU time and peak resident memory.
RenderRun runProgram (const std::vector<std::string>& arguments, bool pinToOneCore);

} // namespace tolvo::bench
