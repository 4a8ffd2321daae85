#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quillon {

// A hold on the computer's sleep: while it lives, the computer neither
// suspends (idle time-out, suspend key) nor acts on a closed lid, so a
// logger is never left with part of an image. Released when it is
// destroyed, or earlier by release().
//
// A hold that could not be taken is still a hold: it holds nothing and
// carries one line for the operator saying why (no system bus, no logind, a
// refusal). Nothing about it stops an update.
class InhibitorHold {
public:
    // Holds nothing and has nothing to say.
    InhibitorHold() = default;
    // Held; `release` gives the hold back and is called exactly once.
    static InhibitorHold holding(std::function<void()> release);
    // Not held, for the reason in `note`.
    static InhibitorHold notHeld(std::string note);

    ~InhibitorHold() { release(); }
    InhibitorHold(InhibitorHold&& other) noexcept;
    InhibitorHold& operator=(InhibitorHold&& other) noexcept;
    InhibitorHold(const InhibitorHold&) = delete;
    InhibitorHold& operator=(const InhibitorHold&) = delete;

    bool held() const { return static_cast<bool>(release_); }
    // One line for the operator when the hold could not be taken; empty when
    // it is held or nothing was asked for.
    const std::string& note() const { return note_; }

    // Gives the hold back now; later calls do nothing.
    void release() noexcept;

private:
    std::function<void()> release_;
    std::string note_;
};

// What keeps the computer awake while a logger is updated.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;

    // Takes a hold for the reason given, which the desktop shows to whoever
    // wants to suspend meanwhile (see updateReason). Never throws and never
    // waits long: a hold that cannot be taken comes back not held, with its
    // note.
    virtual InhibitorHold hold(const std::string& why) = 0;
};

// The reason a Download gives: "Updating the firmware of the GX485 on
// /dev/ttyUSB0". Without a model (not identified yet): "Updating the
// firmware of a logger on /dev/ttyUSB0".
std::string updateReason(std::string_view model, std::string_view port);

} // namespace quillon
