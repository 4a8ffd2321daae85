#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The bytes a firmware image's source text stands for: hexadecimal pairs,
// either case, nothing else (no blanks, no line breaks), at least one pair and
// no more than the updater's image buffer holds. The build turns each
// resources/firmware/<id>.hex into the bytes the programs carry with this;
// none, with error saying where the text goes wrong, for any other text.
std::optional<std::vector<std::uint8_t>> decodeImageHex(std::string_view text, std::string& error);

} // namespace quillon
