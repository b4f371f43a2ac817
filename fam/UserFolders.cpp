#include "fam/UserFolders.h"

#if JUCE_LINUX || JUCE_BSD
#include <pwd.h>
#include <unistd.h>
#endif

namespace fam
{

juce::File documentsFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    if (home.getFullPathName().isNotEmpty())
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

#if JUCE_LINUX || JUCE_BSD
    if (const auto* account = ::getpwuid (::getuid());
        account != nullptr && account->pw_dir != nullptr && account->pw_dir[0] == '/')
        return juce::File (juce::CharPointer_UTF8 (account->pw_dir)).getChildFile ("Documents");
#endif

    // No home at all: the temporary folder is at least a real, writable place.
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

} // namespace fam
