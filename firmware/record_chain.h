#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon {

// An image is a chain of records, each a 2-byte big-endian length and that
// many bytes; a record goes to the bootloader whole, as one frame.
inline constexpr std::int32_t kRecordPrefixBytes = 2;

// Payload length of the record at offset, as its prefix says.
inline std::int32_t recordPayloadAt(const std::uint8_t* bytes, std::int32_t offset)
{
    return bytes[offset] * 256 + bytes[offset + 1];
}

// Wire length of the record at offset: its payload plus the prefix.
inline std::int32_t frameLengthAt(const std::uint8_t* bytes, std::int32_t offset)
{
    return recordPayloadAt(bytes, offset) + kRecordPrefixBytes;
}

// One record of a chain: where it starts and its wire length.
struct RecordFrame {
    std::int32_t offset;
    std::int32_t length;
    friend bool operator==(const RecordFrame&, const RecordFrame&) = default;
};

// The records of a chain walked from offset 0. The walk stops before a
// record whose prefix or body would reach past the end; whole is true when
// the records end exactly at length, so no frame can reach past the image.
struct RecordChain {
    std::vector<RecordFrame> frames;
    bool whole = false;
};

RecordChain walkRecordChain(const std::uint8_t* bytes, std::int32_t length);

// The same, without keeping the frames.
bool recordChainIsWhole(const std::uint8_t* bytes, std::int32_t length);

} // namespace quillon
