#pragma once

#include <juce_core/juce_core.h>

namespace fam
{

// Opens a folder in the desktop's default file browser (xdg-open), without
// waiting for it. The path reaches the opener as one argument, never through
// a shell's parsing, so no character in it can change the command. False when
// the folder does not exist or the opener could not be started.
bool openInFileBrowser (const juce::File& folder);

// Creates a folder with its parents and opens it; nothing visible happens when
// either step fails.
bool createAndOpenFolder (const juce::File& folder);

} // namespace fam
