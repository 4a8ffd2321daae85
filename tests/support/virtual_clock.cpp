/*
 * The clock moves only through sleepMs and advanceTo; sleepMs records each pause and may stop
 * early at wakeAt.
 */
#include "tests/support/virtual_clock.h"

#include <chrono>
#include <thread>

namespace quillon {

VirtualClock::VirtualClock(std::uint64_t startMs) : now_(startMs)
{
}

std::uint64_t VirtualClock::nowMs()
{
    return now_;
}

void VirtualClock::sleepMs(std::uint32_t ms)
{
    if (realMsPerPause > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(realMsPerPause));
    }
    sleeps_.push_back(ms);
    // A wake time inside the pause cuts it short: at now 1000, a 50 ms pause with wakeAt 1020 ends
    // at 1020, yet 50 is still listed.
    if (wakeAt && *wakeAt >= now_ && *wakeAt < now_ + ms) {
        now_ = *wakeAt;
        return;
    }
    now_ += ms;
}

void VirtualClock::advanceTo(std::uint64_t t)
{
    if (t > now_)
        now_ = t;
}

} // namespace quillon
