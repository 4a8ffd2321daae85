#include "firmware/record_chain.h"

namespace quillon {

bool recordChainIsWhole(const std::uint8_t* bytes, std::int32_t length)
{
    if (bytes == nullptr || length <= 0) {
        return false;
    }
    std::int32_t offset = 0;
    while (offset < length) {
        if (length - offset < 2) {
            return false;
        }
        offset += frameLengthAt(bytes, offset);
    }
    return offset == length;
}

} // namespace quillon
