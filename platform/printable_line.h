#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon {

// A line that came from outside (a logger's identification, an adapter's
// serial number) made safe to store and show: printable ASCII only, control
// bytes and bytes from 0x7F up written as \xNN, and at most maxChars
// characters, the cut marked by "..." and never splitting an escape. Its own
// output comes through unchanged, so applying it twice does no harm.
inline constexpr std::size_t kPrintableLineMax = 160;
std::string printableLine(std::string_view bytes, std::size_t maxChars = kPrintableLineMax);

} // namespace quillon
