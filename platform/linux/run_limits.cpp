#include "platform/linux/run_limits.h"

#include <sys/resource.h>

#include <algorithm>

namespace quillon {

namespace {

// Descriptors one logger's run may hold at once: its port, and the history
// database with its journal files while its record is written.
constexpr rlim_t kDescriptorsPerLogger = 4;
// Kept free for the program itself: the terminal or the display, the clock,
// the settings.
constexpr rlim_t kDescriptorsKept = 32;

} // namespace

std::size_t loggersAtOnce(std::size_t loggers)
{
    std::size_t most = std::min(loggers, kMostLoggersAtOnce);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const rlim_t spare = limit.rlim_cur > kDescriptorsKept ? limit.rlim_cur - kDescriptorsKept : 0;
        most = std::min<std::size_t>(most, std::max<rlim_t>(1, spare / kDescriptorsPerLogger));
    }
    return std::max<std::size_t>(most, 1);
}

} // namespace quillon
