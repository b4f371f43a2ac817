#include "fam/FileBrowser.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace fam
{

bool openInFileBrowser (const juce::File& folder)
{
    if (!folder.isDirectory())
        return false;

    // A short-lived shell starts the opener in the background and ends at
    // once, so the opener is never left as a child of the host to reap. The
    // path is the shell's first positional parameter: quoted "$1" is expanded
    // but never parsed.
    const juce::String path = folder.getFullPathName();
    const char* const arguments[] = {
        "/bin/sh",        "-c",   "xdg-open \"$1\" </dev/null >/dev/null 2>&1 &", "tolvo-open-folder",
        path.toRawUTF8(), nullptr
    };

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init (&attributes) != 0)
        return false;
    // Its own session, so the browser outlives a host that ends its group.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);

    pid_t shell = 0;
    const int started = posix_spawn (&shell, arguments[0], nullptr, &attributes,
                                     const_cast<char* const*> (arguments), environ);
    posix_spawnattr_destroy (&attributes);
    if (started != 0)
        return false;

    int status = 0;
    while (waitpid (shell, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

bool createAndOpenFolder (const juce::File& folder)
{
    folder.createDirectory();
    return openInFileBrowser (folder);
}

} // namespace fam
