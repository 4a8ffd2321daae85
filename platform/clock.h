#pragma once

#include <cstdint>

namespace quillon {

// Millisecond tick count and sleep. Every pause and deadline of the updater
// goes through this, so tests can run the exchanges on virtual time.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds; never wraps within the life of the program.
    virtual std::uint64_t nowMs() = 0;
    virtual void sleepMs(std::uint32_t ms) = 0;
};

// The real clock: std::chrono::steady_clock and std::this_thread::sleep_for.
class SteadyClock final : public Clock {
public:
    std::uint64_t nowMs() override;
    void sleepMs(std::uint32_t ms) override;
};

} // namespace quillon
