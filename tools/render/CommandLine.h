#pragma once

#include "tools/render/AudioFiles.h"
#include "tools/render/ParameterText.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tolvo::render
{

inline constexpr int defaultBlockSize = 512;
inline constexpr int maxBlockSize = 65536;
inline constexpr int maxJobs = 256;

// Everything the command line asks for. Paths are already absolute.
struct RenderOptions
{
    std::vector<juce::File> inputs;
    juce::File workingFolder;               // what relative paths were taken from
    std::optional<juce::File> outputFile;   // -o: one input only
    std::optional<juce::File> outputFolder; // -d
    std::optional<FileFormat> format;       // none: as the input
    int bits = 0;                           // 0: as the input
    int blockSize = defaultBlockSize;
    int jobs = 0; // files rendered at once; 0: one per core
    ParameterSetup parameters;
    juce::String presetText;            // --preset as given: a path, or a name in the preset folder
    std::optional<juce::File> plotFile; // --plot: one input only
    bool plotBesideOutputs = false;     // --plots
    bool keepFolders = false;           // --keep-folders: inputs' folders kept under -d
    bool includeRendered = false;       // render inputs tolvo-render wrote, too
    bool skipRendered = false;          // leave them out even when one is given alone
    bool overwrite = false;
    bool json = false;
    bool quiet = false;
    bool meters = true;  // true peaks and loudness in the report
    bool dither = false; // TPDF dither before rounding to integer samples
    bool listParameters = false;
    bool listPresets = false;
    std::optional<juce::String> savePreset; // --save-preset: a name or a path
    bool installPresets = false;            // the inputs are preset files to install
    bool demo = false;
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine
{
    RenderOptions options;
    juce::String error; // empty when the command line is usable
};

// Reads the arguments after the program name. Relative paths are taken from
// `workingFolder`. Only the form of the command line is checked here: whether
// files exist, parameters parse or presets load is for the caller.
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, const juce::File& workingFolder);

juce::String usageText();

// A path as the command line gives it: from `workingFolder`, or from the home
// folder for one that starts with "~/".
juce::File pathFrom (const juce::File& workingFolder, const juce::String& text);

} // namespace tolvo::render
