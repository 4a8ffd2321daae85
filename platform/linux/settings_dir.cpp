#include "platform/linux/settings_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quillon {

namespace {

const char* const kFolderName = "/Tarvek Instruments";

// XDG: a relative path in the variable is to be ignored.
bool usableDir(const char* value)
{
    return value != nullptr && value[0] == '/';
}

} // namespace

std::string defaultSettingsDir()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); usableDir(xdg))
        return std::string(xdg) + kFolderName;
    if (const char* home = std::getenv("HOME"); usableDir(home))
        return std::string(home) + "/.config" + kFolderName;
    // Started without an environment (a service, sudo -i oddities): fall back
    // to the account's home directory.
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && usableDir(pw->pw_dir))
        return std::string(pw->pw_dir) + "/.config" + kFolderName;
    return {};
}

} // namespace quillon
