/*
 * Settles where a batch's renders and pictures go. Each input yields a format, then a wanted
 * output path and perhaps a wanted picture path, all computed without touching the disk's
 * contents. NamePlanner then turns wanted names into distinct ones, comparing files by fileKey
 * rather than by spelling. Those keys depend on what exists on disk at the moment, so they compare
 * reliably only while no output is being created between calls.
 */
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
    // The error_code overload reports failure without throwing, and weakly_canonical accepts a
    // path whose last parts do not exist yet, as an output's usually do not.
    std::error_code error;
    auto path = std::filesystem::weakly_canonical (file.getFullPathName().toStdString(), error);
    return error ? std::filesystem::path (file.getFullPathName().toStdString()) : path;
}
} // namespace

// An empty result has two meanings: nothing names a format, with `error` left untouched, or the
// two names clash, with `error` filled in. Callers tell them apart by `error`.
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
    // With the format kept, the input's own spelling of the extension survives instead of the
    // standard one.
    const auto extension = outputFormat == inputFormat && named.getFileExtension().isNotEmpty()
                               ? named.getFileExtension()
                               : standardExtension (outputFormat);
    const auto stem = named.getFileNameWithoutExtension();
    if (options.outputFolder.has_value())
    {
        // With working folder /w, /w/drums/kick.wav goes to drums/kick.wav below the output
        // folder. An input outside /w, or directly in it, lands in the output folder itself.
        const auto kept = options.keepFolders ? keptFolderOf (options, input) : std::nullopt;
        const auto folder = kept.has_value() && kept->isNotEmpty()
                                ? options.outputFolder->getChildFile (*kept)
                                : *options.outputFolder;
        return folder.getChildFile (stem + extension);
    }
    return named.getSiblingFile (stem + "-tolvo" + extension);
}

std::optional<juce::File> plotPathFor (const RenderOptions& options, const juce::File& output)
{
    if (options.plotFile.has_value())
        return options.plotFile;
    // This replaces the extension, so kick.wav and kick.flac both want kick.png; pictureNameFor
    // supplies names that keep them apart.
    if (options.plotBesideOutputs)
        return output.withFileExtension ("png");
    return std::nullopt;
}

std::optional<juce::String> keptFolderOf (const RenderOptions& options, const juce::File& input)
{
    const auto folder = namesake (input).getParentDirectory();
    // Tested first because a folder is not its own child. The empty string here means directly in
    // the working folder, while nullopt below means outside it.
    if (folder == options.workingFolder)
        return juce::String();
    if (!folder.isAChildOf (options.workingFolder))
        return std::nullopt;
    return folder.getRelativePathFrom (options.workingFolder);
}

std::string fileKey (const juce::File& file)
{
    struct stat status
    {
    };
    // stat follows symbolic links. The prefixes keep an inode key from ever equaling a path key.
    if (::stat (file.getFullPathName().toRawUTF8(), &status) == 0)
        return "inode " + std::to_string (status.st_dev) + ":" + std::to_string (status.st_ino);
    return "path " + canonicalPath (file).string();
}

NamePlanner::NamePlanner (const std::vector<juce::File>& inputFiles,
                          const std::vector<juce::File>& wantedNames)
{
    for (const auto& input : inputFiles)
        inputs.insert (fileKey (input));
    for (const auto& name : wantedNames)
        wanted.insert (fileKey (name));
}

bool NamePlanner::isInput (const juce::File& file) const
{
    return inputs.count (fileKey (file)) > 0;
}

juce::File NamePlanner::claim (const juce::File& name, const std::function<juce::File (int)>& alternative)
{
    // An alternative must also leave alone the name another file of the batch
    // wants, which stays that file's.
    const auto usable = [this] (const std::string& key, bool isAlternative) {
        // The wanted test is left out for the file's own name, which is itself in that set.
        return taken.count (key) == 0 && inputs.count (key) == 0 &&
               (!isAlternative || wanted.count (key) == 0);
    };
    auto chosen = name;
    auto key = fileKey (name);
    // Bounded, so that a folder of countless namesakes still ends.
    for (int attempt = 1; !usable (key, attempt > 1) && attempt <= 100000; ++attempt)
    {
        // If two files want kick.wav and a third wants kick-2.wav, the second to claim is refused
        // kick.wav, skips kick-2.wav and gets kick-3.wav.
        chosen = alternative (attempt);
        key = fileKey (chosen);
    }
    taken.insert (key);
    return chosen;
}

juce::File numberedName (const juce::File& name, int attempt)
{
    // Attempt 1 gives "-2", since the plain name counts as the first.
    return name.getSiblingFile (name.getFileNameWithoutExtension() + "-" + juce::String (attempt + 1) +
                                name.getFileExtension());
}

juce::File pictureNameFor (const juce::File& output, int attempt)
{
    const auto whole = output.getSiblingFile (output.getFileName() + ".png");
    // Attempt 1 gives kick.flac.png, attempt 2 kick.flac-2.png.
    return attempt <= 1 ? whole : numberedName (whole, attempt - 1);
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    return canonicalPath (a) == canonicalPath (b) || fileKey (a) == fileKey (b);
}

juce::String checkOutputPath (const juce::File& path, bool overwrite)
{
    // Refused even with overwrite set.
    if (path.isDirectory())
        return shownPath (path) + " is a folder";
    if (path.exists() && !overwrite)
        return shownPath (path) + " already exists (use --overwrite to replace it)";
    return {};
}

} // namespace tolvo::render
