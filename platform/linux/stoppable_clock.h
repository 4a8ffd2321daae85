#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace quillon {

// The steady clock, whose pauses a stop request cuts short: a command that
// waits out a 7 s pause hears the operator's Ctrl-C or close at once.
// requestStop() is safe to call from a signal handler and from any thread.
class StoppableClock final : public Clock {
public:
    StoppableClock();
    ~StoppableClock() override;
    StoppableClock(const StoppableClock&) = delete;
    StoppableClock& operator=(const StoppableClock&) = delete;

    std::uint64_t nowMs() override;
    // Returns after ms, or at once when a stop is (or gets) requested.
    void sleepMs(std::uint32_t ms) override;

    void requestStop() noexcept;
    bool stopRequested() const noexcept { return stop_.load(std::memory_order_acquire); }
    // For the next command.
    void clearStop() noexcept;

private:
    std::atomic<bool> stop_{false};
    // A pipe whose read end becomes readable on a stop: poll() wakes on it.
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};

} // namespace quillon
