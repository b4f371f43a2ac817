#pragma once

#include "tools/render/AudioFiles.h"
#include "tools/render/CommandLine.h"

#include <optional>
#include <vector>

namespace tolvo::render
{

// The format asked for: --format, else the extension of an --output file name
// when it is one of ours. An --output name whose extension names another
// format than --format is an error (`error` says so).
std::optional<FileFormat> requestedFormat (const RenderOptions& options, juce::String& error);

// Where an input's render goes: the --output file; or, in the --output-dir,
// the input's name (with the output format's extension); or beside the input
// as NAME-tolvo.EXT. An input whose format is kept keeps its own extension.
juce::File outputPathFor (const RenderOptions& options, const juce::File& input, FileFormat inputFormat,
                          FileFormat outputFormat);

// The picture for an output, if one was asked for: the --plot file, or with
// --plots the output's name with ".png".
std::optional<juce::File> plotPathFor (const RenderOptions& options, const juce::File& output);

// Whether two paths name the same file: the same path once links and "..""
// are resolved, or the same file on disk (hard links).
bool isSameFile (const juce::File& a, const juce::File& b);

// Why a file may not be written, or empty when it may: it is one of the inputs
// (never, whatever --overwrite says), a folder, already written in this run,
// or existing without --overwrite.
juce::String checkOutputPath (const juce::File& path, const std::vector<juce::File>& inputs,
                              const std::vector<juce::File>& claimed, bool overwrite);

} // namespace tolvo::render
