#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon {

// SHA-256 of a byte block (FIPS 180-4), so that the logger emulator's verdict
// can name the image it received by a digest the operator can compare with
// `sha256sum` of the decoded image.
std::array<std::uint8_t, 32> sha256(const std::uint8_t* data, std::size_t size);

// The same digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::uint8_t* data, std::size_t size);

} // namespace quillon
