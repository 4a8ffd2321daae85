#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "tests/support/virtual_clock.h"

namespace quillon {

// A serial read of up to count bytes on virtual time, with the port's
// time-out model: the first byte may take up to T * count + T, each further
// byte at most T after the previous one, the whole call at most T * count + T.
// When no byte is there, the clock moves to the peer's next byte if it falls
// within the allowed wait, else to the wait's end and the read ends short.
// takeByte stores the byte and returns false when the line has gone dead,
// which fails the read.
bool readOnVirtualTime(VirtualClock& clock, std::uint32_t timeoutMs, std::uint8_t* data, std::int32_t count,
                       std::int32_t& got, const std::function<std::optional<std::uint64_t>()>& nextByteTime,
                       const std::function<bool(std::uint8_t&)>& takeByte);

} // namespace quillon
