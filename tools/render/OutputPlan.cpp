#include "tools/render/OutputPlan.h"

#include "tools/render/ByteNames.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace tolvo::render
{
namespace
{
std::optional<FileFormat> formatOfExtension (const juce::File& file)
{
    const auto extension = file.getFileExtension().trimCharactersAtStart (".");
    if (extension.isEmpty())
        return std::nullopt;
    return formatFromCommandName (extension);
}

std::filesystem::path canonicalPath (const juce::File& file)
{
    std::error_code error;
    auto path = std::filesystem::weakly_canonical (file.getFullPathName().toStdString(), error);
    return error ? std::filesystem::path (file.getFullPathName().toStdString()) : path;
}
} // namespace

std::optional<FileFormat> requestedFormat (const RenderOptions& options, juce::String& error)
{
    if (!options.outputFile.has_value())
        return options.format;

    const auto named = formatOfExtension (*options.outputFile);
    if (options.format.has_value() && named.has_value() && *named != *options.format)
    {
        error = "--format " + commandName (*options.format) + " does not match the output name " +
                options.outputFile->getFileName();
        return std::nullopt;
    }
    return options.format.has_value() ? options.format : named;
}

juce::File outputPathFor (const RenderOptions& options, const juce::File& input, FileFormat inputFormat,
                          FileFormat outputFormat)
{
    if (options.outputFile.has_value())
        return *options.outputFile;

    // An input opened by its bytes is named here as it is shown.
    const auto named = namesake (input);
    const auto extension = outputFormat == inputFormat && named.getFileExtension().isNotEmpty()
                               ? named.getFileExtension()
                               : standardExtension (outputFormat);
    const auto stem = named.getFileNameWithoutExtension();
    if (options.outputFolder.has_value())
        return options.outputFolder->getChildFile (stem + extension);
    return named.getSiblingFile (stem + "-tolvo" + extension);
}

std::optional<juce::File> plotPathFor (const RenderOptions& options, const juce::File& output)
{
    if (options.plotFile.has_value())
        return options.plotFile;
    if (options.plotBesideOutputs)
        return output.withFileExtension ("png");
    return std::nullopt;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (canonicalPath (a) == canonicalPath (b))
        return true;
    struct stat first
    {
    }, second{};
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 &&
           ::stat (b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

juce::String checkOutputPath (const juce::File& path, const std::vector<juce::File>& inputs,
                              const std::vector<juce::File>& claimed, bool overwrite)
{
    for (const auto& input : inputs)
        if (isSameFile (path, input))
            return shownPath (path) + " is an input; an input is never overwritten (choose another name, "
                                      "--output-dir or --format)";
    for (const auto& earlier : claimed)
        if (isSameFile (path, earlier))
            return shownPath (path) + " is already written by this run (two inputs with the same name?)";
    if (path.isDirectory())
        return shownPath (path) + " is a folder";
    if (path.exists() && !overwrite)
        return shownPath (path) + " already exists (use --overwrite to replace it)";
    return {};
}

} // namespace tolvo::render
