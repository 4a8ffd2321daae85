/*
 * Milliseconds from std::chrono::steady_clock, whose epoch is unspecified so only differences
 * count, and a plain sleep of the calling thread.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace quillon {

std::uint64_t SteadyClock::nowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SteadyClock::sleepMs(std::uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace quillon
