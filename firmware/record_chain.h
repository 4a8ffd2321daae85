#pragma once

#include <cstdint>

namespace quillon {

// Wire length of the record at offset: its 2-byte big-endian length plus 2.
inline std::int32_t frameLengthAt(const std::uint8_t* bytes, std::int32_t offset)
{
    return bytes[offset] * 256 + bytes[offset + 1] + 2;
}

// True when the records walked from offset 0 end exactly at length, so no
// frame can reach past the image.
bool recordChainIsWhole(const std::uint8_t* bytes, std::int32_t length);

} // namespace quillon
