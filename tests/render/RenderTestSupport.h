#pragma once

// Helpers for the renderer's tests: scratch folders, small audio files, and
// running the built tolvo-render the way a user's shell would (without a
// display), capturing its exit status and what it printed.

#include "tools/DrumLoop.h"
#include "tools/render/Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvo::rendertest
{

// A fresh folder, removed with everything in it when the object goes.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File& path() const noexcept { return folder; }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    // Every file name in the folder, hidden ones included, sorted.
    juce::StringArray fileNames() const;

private:
    juce::File folder;
};

// Renders one file through the library with the given settings, as the
// command line would, and returns its report (empty if nothing came back).
render::FileReport renderOne (const juce::File& input, const juce::File& output,
                              std::vector<render::ParameterSetting> settings,
                              int blockSize = render::defaultBlockSize,
                              std::optional<juce::File> plot = std::nullopt);

// The synthetic drum loop, float, mono (the left channel) or stereo.
juce::AudioBuffer<float> drumLoop (double sampleRate, double seconds, int channels);

// Writes a buffer with one of the framework's writers: "wav", "aiff", "flac"
// or "ogg"; bits 32 in WAV is float.
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                 const juce::String& format, int bits);

struct ReadAudio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    int bits = 0;
    bool isFloat = false;
    juce::String formatName;
};
ReadAudio readAudio (const juce::File& file);

struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the built tolvo-render with these arguments, in `workingFolder`, with
// DISPLAY removed from the environment.
RunResult runRenderer (const std::vector<std::string>& arguments, const juce::File& workingFolder);

// A signal sent to the running renderer as soon as a condition holds (checked
// every few milliseconds while it runs), as a user's Ctrl+C arrives.
struct Interruption
{
    int signal = 0;
    std::function<bool()> when;
    bool twice = false; // a second signal right after the first
};
RunResult runRenderer (const std::vector<std::string>& arguments, const juce::File& workingFolder,
                       const Interruption& interruption);

// With these variables ("NAME=value") set in its environment, in place of the
// ones of the same name.
RunResult runRendererWith (const std::vector<std::string>& environment,
                           const std::vector<std::string>& arguments, const juce::File& workingFolder);

// Under a limit on the size of each file it writes (as `ulimit -f` sets
// one), with the signal that limit raises ignored: writes past it fail as on
// a full disk, with a reason of their own.
RunResult runRendererLimited (juce::int64 maxFileBytes, const std::vector<std::string>& arguments,
                              const juce::File& workingFolder);

// Runs any program (the first element, found on PATH) with its arguments in
// `workingFolder`, with `standardInput` as its standard input.
RunResult runProgram (const std::vector<std::string>& command, const juce::File& workingFolder,
                      const std::string& standardInput = {});

// Sets an environment variable of this process for its lifetime, then puts
// back what was there.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* name, const juce::String& value);
    ~ScopedEnvironment();
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

std::string path (const juce::File& file);

// Largest absolute difference between two buffers of the same shape, and
// where; frames beyond the shorter buffer count as a difference.
struct Difference
{
    float largest = 0.0f;
    int channel = 0;
    int frame = 0;
};
Difference compareAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

} // namespace tolvo::rendertest
