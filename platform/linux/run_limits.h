#pragma once

#include <cstddef>

namespace quillon {

// At most this many loggers are served at once; the rest wait for a free
// thread. A Download is mostly fixed pauses, so 64 at once take hardly
// longer than one, and a bench of hundreds of ports neither starts hundreds
// of threads nor runs out of descriptors.
inline constexpr std::size_t kMostLoggersAtOnce = 64;

// How many of loggers may run at once under that limit and the process's
// limit of open descriptors (each run holds its port, and the history with
// its journal while it writes its record); at least 1.
std::size_t loggersAtOnce(std::size_t loggers);

} // namespace quillon
