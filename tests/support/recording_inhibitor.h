#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sleep_inhibitor.h"

namespace quillon {

// A sleep inhibitor for in-process tests: it writes down every hold taken
// ("hold: <why>") and given back ("release: <why>"), in order, and can be
// told to refuse, as a machine without logind does. Holds may be taken and
// released on any thread; it must outlive every hold it gave.
class RecordingInhibitor final : public SleepInhibitor {
public:
    // From now on every hold comes back not held, with this note; an empty
    // note gives holds again.
    void refuseWith(std::string note)
    {
        const std::lock_guard lock(mutex_);
        refusal_ = std::move(note);
    }

    InhibitorHold hold(const std::string& why) override
    {
        const std::lock_guard lock(mutex_);
        if (!refusal_.empty()) {
            events_.push_back("refused: " + why);
            return InhibitorHold::notHeld(refusal_);
        }
        events_.push_back("hold: " + why);
        ++held_;
        return InhibitorHold::holding([this, why] {
            const std::lock_guard released(mutex_);
            events_.push_back("release: " + why);
            --held_;
        });
    }

    std::vector<std::string> events() const
    {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    // Holds taken and not given back yet.
    int heldNow() const
    {
        const std::lock_guard lock(mutex_);
        return held_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::string refusal_;
    int held_ = 0;
};

} // namespace quillon
