#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "platform/ascii.h"

namespace quillon {

// Fills the "%d" and "%.2f" fields of a message in order. The numbers are
// written the same whatever the user's locale: a status text reads 3.46, never
// 3,46. (GCC 12 has no std::format; std::to_chars does the conversions.)
using FormatArg = std::variant<std::int32_t, double>;
std::string formatMessage(std::string_view pattern, std::initializer_list<FormatArg> args);

// A version as the operator reads it: two decimals, "C" rules.
std::string formatVersion(double value);

} // namespace quillon
