#include "firmware/record_chain.h"

namespace quillon {

namespace {

// Calls visit(frame) for every record that lies inside the image; true when
// the records end exactly at length.
template <typename Visit>
bool walk(const std::uint8_t* bytes, std::int32_t length, Visit visit)
{
    if (bytes == nullptr || length <= 0) {
        return false;
    }
    std::int32_t offset = 0;
    while (length - offset >= kRecordPrefixBytes) {
        const std::int32_t frame = frameLengthAt(bytes, offset);
        if (frame > length - offset) {
            return false;
        }
        visit(RecordFrame{offset, frame});
        offset += frame;
    }
    return offset == length;
}

} // namespace

RecordChain walkRecordChain(const std::uint8_t* bytes, std::int32_t length)
{
    RecordChain chain;
    chain.whole = walk(bytes, length, [&chain](const RecordFrame& frame) { chain.frames.push_back(frame); });
    return chain;
}

bool recordChainIsWhole(const std::uint8_t* bytes, std::int32_t length)
{
    return walk(bytes, length, [](const RecordFrame&) {});
}

} // namespace quillon
