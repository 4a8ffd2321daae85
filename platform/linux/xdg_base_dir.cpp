#include "platform/linux/xdg_base_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quillon {

namespace {

// XDG: a relative path in the variable is to be ignored.
bool usableDir(const char* value)
{
    return value != nullptr && value[0] == '/';
}

} // namespace

std::string xdgBaseDir(const char* variable, std::string_view underHome)
{
    if (const char* xdg = std::getenv(variable); usableDir(xdg))
        return xdg;
    std::string home;
    if (const char* env = std::getenv("HOME"); usableDir(env)) {
        home = env;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && usableDir(pw->pw_dir)) {
        // Started without an environment (a service, sudo -i oddities): the
        // account's home directory.
        home = pw->pw_dir;
    } else {
        return {};
    }
    return home + "/" + std::string(underHome);
}

} // namespace quillon
