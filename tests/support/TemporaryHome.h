#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace tolvo::testsupport
{

// Points HOME and the XDG folders at a fresh temporary folder before the
// framework starts, so tests never read or write the real user's files, and
// removes the folder when it goes.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        char pattern[] = "/tmp/tolvo-test-home-XXXXXX";
        if (const char* home = ::mkdtemp (pattern))
            root = home;
        if (root.empty())
            return;
        for (const auto& [variable, folder] :
             { std::pair{ "HOME", "" }, std::pair{ "XDG_CONFIG_HOME", "/.config" },
               std::pair{ "XDG_DATA_HOME", "/.local/share" }, std::pair{ "XDG_CACHE_HOME", "/.cache" },
               std::pair{ "XDG_DOCUMENTS_DIR", "/Documents" } })
        {
            std::filesystem::create_directories (root + folder);
            ::setenv (variable, (root + folder).c_str(), 1);
        }
    }

    ~TemporaryHome()
    {
        std::error_code ignored;
        if (!root.empty())
            std::filesystem::remove_all (root, ignored);
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    bool made() const noexcept { return !root.empty(); }

private:
    std::string root;
};

} // namespace tolvo::testsupport
