#include "tools/render/ByteNames.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvo::render
{
namespace
{
struct OpenedByBytes
{
    juce::String standIn; // "/proc/self/fd/N"
    juce::String shown;   // the absolute path as given, undecodable bytes as U+FFFD
    juce::File folder;    // the folder it is in, as a usable path
    juce::String name;    // its name as shown
};

std::vector<OpenedByBytes>& openedByBytes()
{
    static std::vector<OpenedByBytes> opened;
    return opened;
}

// Valid when the decoded text spells the very same bytes again: that is what
// every later use of the text as a path relies on (the framework's own check
// lets overlong forms through, which decode to other bytes).
bool isValidUtf8 (const std::string& bytes)
{
    return juce::CharPointer_UTF8::isValidString (bytes.c_str(), static_cast<int> (bytes.size())) &&
           juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size())).toStdString() == bytes;
}

// Decodes what is valid and shows each other byte as U+FFFD.
juce::String shownText (const std::string& bytes)
{
    juce::String text;
    size_t i = 0;
    while (i < bytes.size())
    {
        // The longest valid UTF-8 sequence starting here, if any.
        size_t length = 0;
        for (size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n)
            if (isValidUtf8 (bytes.substr (i, n)))
            {
                length = n;
                break;
            }
        if (length == 0)
        {
            text += juce::String::charToString (static_cast<juce::juce_wchar> (0xfffd));
            ++i;
            continue;
        }
        text += juce::String::fromUTF8 (bytes.data() + i, static_cast<int> (length));
        i += length;
    }
    return text;
}

juce::String standInFor (int descriptor)
{
    return "/proc/self/fd/" + juce::String (descriptor);
}

// The folder a name given as bytes is in, as a path the framework can use:
// its decoded path when the folder's own name is valid UTF-8, else a stand-in
// opened by bytes.
juce::File folderOf (const std::string& bytes, const juce::File& workingFolder)
{
    const auto slash = bytes.find_last_of ('/');
    if (slash == std::string::npos)
        return workingFolder;
    const auto folder = slash == 0 ? std::string ("/") : bytes.substr (0, slash);
    if (isValidUtf8 (folder))
        return workingFolder.getChildFile (juce::String::fromUTF8 (folder.c_str()));
    const int descriptor = ::open (folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return descriptor >= 0 ? juce::File (standInFor (descriptor)) : workingFolder;
}
} // namespace

DecodedArgument decodeArgument (const char* bytes, const juce::File& workingFolder)
{
    const std::string argument (bytes);
    if (isValidUtf8 (argument) || argument.rfind ("-", 0) == 0)
        return { juce::String::fromUTF8 (bytes), {} };

    const auto shown = shownText (argument);
    struct stat status
    {
    };
    if (::stat (bytes, &status) != 0)
        return { {}, shown + ": no such file; the name is not valid UTF-8, and new files need UTF-8 names" };

    // Opened once, by its bytes; the descriptor stays open for the run.
    const bool folder = S_ISDIR (status.st_mode);
    const int descriptor = ::open (bytes, (folder ? O_PATH | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (descriptor < 0)
        return { {}, shown + ": cannot be opened" };

    OpenedByBytes opened;
    opened.standIn = standInFor (descriptor);
    opened.folder = folderOf (argument, workingFolder);
    opened.name = shownText (argument.substr (
        argument.find_last_of ('/') == std::string::npos ? 0 : argument.find_last_of ('/') + 1));
    opened.shown = argument.rfind ("/", 0) == 0
                       ? shown
                       : workingFolder.getFullPathName().trimCharactersAtEnd ("/") + "/" + shown;
    openedByBytes().push_back (opened);
    return { opened.standIn, {} };
}

juce::String shownPath (const juce::File& path)
{
    const auto full = path.getFullPathName();
    for (const auto& opened : openedByBytes())
    {
        if (full == opened.standIn)
            return opened.shown;
        // A file inside a folder opened by bytes.
        if (full.startsWith (opened.standIn + "/"))
            return opened.shown + full.substring (opened.standIn.length());
    }
    return full;
}

juce::File namesake (const juce::File& path)
{
    const auto full = path.getFullPathName();
    for (const auto& opened : openedByBytes())
        if (full == opened.standIn)
            return opened.folder.getChildFile (opened.name);
    return path;
}

} // namespace tolvo::render
