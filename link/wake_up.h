#pragma once

#include <cstdint>
#include <string>

#include "link/serial_link.h"
#include "platform/clock.h"

namespace quillon {

// Time the logger is given to answer a carriage return before its line is read.
inline constexpr std::uint32_t kWakeUpAnswerMs = 100;

// A carriage return and the logger's reply line, tried a second time unless
// the first reply is longer than five characters: a sleeping logger spends
// its first line waking up. The reply of the last try.
ReplyLine wakeUpReply(SerialLink& link, Clock& clock);

} // namespace quillon
