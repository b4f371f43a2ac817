#pragma once

#include "tools/render/AudioFiles.h"
#include "tools/render/CommandLine.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tolvo::render
{

// The format asked for: --format, else the extension of an --output file name
// when it is one of ours. An --output name whose extension names another
// format than --format is an error (`error` says so).
std::optional<FileFormat> requestedFormat (const RenderOptions& options, juce::String& error);

// Where an input's render goes, before any clash with another output of the
// batch is resolved: the --output file; or, in the --output-dir, the input's
// name (with the output format's extension), under the input's own folder
// below the working folder with --keep-folders; or beside the input as
// NAME-tolvo.EXT. An input whose format is kept keeps its own extension.
juce::File outputPathFor (const RenderOptions& options, const juce::File& input, FileFormat inputFormat,
                          FileFormat outputFormat);

// The picture for an output, if one was asked for: the --plot file, or with
// --plots the output's name with ".png".
std::optional<juce::File> plotPathFor (const RenderOptions& options, const juce::File& output);

// The folder of an input as given, relative to the working folder, which
// --keep-folders keeps under the --output-dir; empty when the input lies
// outside the working folder.
std::optional<juce::String> keptFolderOf (const RenderOptions& options, const juce::File& input);

// Whether two paths name the same file: the same path once links and ".."
// are resolved, or the same file on disk (hard links).
bool isSameFile (const juce::File& a, const juce::File& b);

// A key that two paths share when they name one file: the device and inode of
// a file that exists (so hard and symbolic links meet), else the path with
// ".." and links resolved.
std::string fileKey (const juce::File& file);

// Hands out the names a batch writes, in input order, so that no two of its
// files share one and none replaces one of its inputs: a file gets the name
// it wants unless an earlier file took it or an input has it; then the first
// of its alternatives that no file of the batch wants, took or reads.
class NamePlanner
{
public:
    NamePlanner (const std::vector<juce::File>& inputs, const std::vector<juce::File>& wantedNames);

    bool isInput (const juce::File& file) const;

    // `alternative` gives the names to try after the wanted one: 1, 2, ...
    juce::File claim (const juce::File& wanted, const std::function<juce::File (int)>& alternative);

private:
    std::unordered_set<std::string> inputs, wanted, taken;
};

// The alternatives to an output name that another output of the batch wants:
// "kick-2.wav", "kick-3.wav", ...
juce::File numberedName (const juce::File& name, int attempt);

// The alternatives to a picture name that another output's picture wants: the
// output's whole name with ".png" ("kick-tolvo.flac.png"), then numbered.
juce::File pictureNameFor (const juce::File& output, int attempt);

// Why a file may not be written, or empty when it may: a folder, or existing
// without --overwrite.
juce::String checkOutputPath (const juce::File& path, bool overwrite);

} // namespace tolvo::render
