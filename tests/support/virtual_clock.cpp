#include "tests/support/virtual_clock.h"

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
    sleeps_.push_back(ms);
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
