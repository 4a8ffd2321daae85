#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon {

// SHA-256 of a byte block as 64 lower-case hexadecimal digits, the form
// `sha256sum` prints: the emulator names the image it received by it, and
// `quillon-cli images` the images the updater carries, so an operator can
// compare the two.
std::string sha256Hex(const std::uint8_t* data, std::size_t size);

} // namespace quillon
