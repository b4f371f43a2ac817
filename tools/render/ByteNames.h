#pragma once

// Command-line arguments are UTF-8 on Linux, but a file name is any bytes: a
// name written by an older program in another encoding is not valid UTF-8,
// and text decoded from it no longer spells the bytes the file system knows.
// Such a name, when it names a file or folder that exists, is opened by its
// bytes once at start-up and stands for itself as "/proc/self/fd/N" from then
// on: every later open through that path reaches the same file. Reports show
// it as given, with each undecodable byte as U+FFFD.

#include <juce_core/juce_core.h>

namespace tolvo::render
{

struct DecodedArgument
{
    juce::String text;
    juce::String error; // not empty: the argument cannot be used
};

// Decodes one argument. Valid UTF-8 is decoded; anything else must name an
// existing file or folder (new files need UTF-8 names), or starts with '-'
// and is left for the option parser to refuse. Call before any thread starts:
// what it records is read without a lock afterwards.
DecodedArgument decodeArgument (const char* bytes, const juce::File& workingFolder);

// The path as the user gave it (absolute), for reports and messages.
juce::String shownPath (const juce::File& path);

// A path in the same folder as `path`, under the name it is shown by: what
// names beside it (such as an output's) are derived from.
juce::File namesake (const juce::File& path);

} // namespace tolvo::render
