#pragma once

#include <string>
#include <string_view>

namespace quillon {

// A folder of the XDG base directory rules: the variable's value when it is
// an absolute path, else the home folder + "/" + underHome (".config",
// ".local/state"). "" when neither the variables nor the password database
// name a home.
std::string xdgBaseDir(const char* variable, std::string_view underHome);

} // namespace quillon
