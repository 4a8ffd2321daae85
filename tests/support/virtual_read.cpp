/*
 * Carries out the serial time-out model by moving the clock to each byte the peer has due, or to
 * the end of the current wait.
 */
#include "tests/support/virtual_read.h"

#include <algorithm>

namespace quillon {

bool readOnVirtualTime(VirtualClock& clock, std::uint32_t timeoutMs, std::uint8_t* data, std::int32_t count,
                       std::int32_t& got, const std::function<std::optional<std::uint64_t>()>& nextByteTime,
                       const std::function<bool(std::uint8_t&)>& takeByte)
{
    got = 0;
    const std::uint64_t t = timeoutMs;
    // A negative count counts as 0: the call ends at now + T and the loop never runs.
    const std::uint64_t callEnd = clock.nowMs() + t * static_cast<std::uint64_t>(std::max(count, 0)) + t;
    std::uint64_t lastByteMs = clock.nowMs();
    while (got < count) {
        // With T 10 and count 3 the call may last until now + 40; a first byte at now + 25 makes
        // the next wait end at min(now + 35, now + 40).
        const std::uint64_t waitEnd = got == 0 ? callEnd : std::min(lastByteMs + t, callEnd);
        const std::optional<std::uint64_t> next = nextByteTime();
        if (!next || *next > waitEnd) {
            clock.advanceTo(waitEnd);
            return true;
        }
        clock.advanceTo(*next);
        if (!takeByte(data[got])) {
            return false;
        }
        ++got;
        lastByteMs = clock.nowMs();
    }
    return true;
}

} // namespace quillon
