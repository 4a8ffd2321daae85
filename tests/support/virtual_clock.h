#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/clock.h"

namespace quillon {

// Time that moves only when someone waits: a sleep advances it at once, and
// the simulated serial port advances it to the next byte the logger sends or
// to the end of a read's time-out. Every pause of an exchange thus costs
// nothing and can be asserted exactly.
class VirtualClock final : public Clock {
public:
    // Far from zero, so that nothing can rely on the tick count starting at 0.
    static constexpr std::uint64_t kStartMs = 1'000'000;

    explicit VirtualClock(std::uint64_t startMs = kStartMs);

    std::uint64_t nowMs() override;
    void sleepMs(std::uint32_t ms) override;

    // Moves the clock forward to t; never backwards.
    void advanceTo(std::uint64_t t);

    // Every pause taken with sleepMs, in order (waits inside reads are not
    // pauses and are not listed).
    const std::vector<std::uint32_t>& sleeps() const { return sleeps_; }
    void clearSleeps() { sleeps_.clear(); }

    // A stop request at this time cuts a pause that spans it short, as the
    // programs' own clocks do.
    std::optional<std::uint64_t> wakeAt;

    // Each pause also takes this many real ms, so that a front end on
    // another thread sees a transfer go frame by frame, as a person would,
    // instead of all at once. 0: pauses take no real time.
    std::uint32_t realMsPerPause = 0;

private:
    std::uint64_t now_;
    std::vector<std::uint32_t> sleeps_;
};

} // namespace quillon
