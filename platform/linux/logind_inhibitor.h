#pragma once

#include <chrono>
#include <string>

#include "platform/sleep_inhibitor.h"

namespace quillon {

// A sleep inhibitor from logind (org.freedesktop.login1), asked over the
// system bus: sleep, idle and the lid switch, in block mode, by "Quillon".
// logind keeps it for as long as the descriptor it hands back stays open;
// the hold owns that descriptor and closes it when released.
//
// The system bus is the one DBUS_SYSTEM_BUS_ADDRESS names, else the usual
// socket. Each hold opens a connection of its own and closes it once logind
// has answered, so holds may be taken from any thread.
class LogindInhibitor final : public SleepInhibitor {
public:
    // What is held off: "handle-lid-switch" too, since logind by default
    // suspends on a closed lid unless that low-level lock is held.
    static constexpr const char* kWhat = "sleep:idle:handle-lid-switch";
    static constexpr const char* kWho = "Quillon";
    static constexpr const char* kMode = "block";

    // How long logind may take to answer before the update goes on without
    // a hold.
    explicit LogindInhibitor(std::chrono::milliseconds answerWithin = std::chrono::seconds(3));

    InhibitorHold hold(const std::string& why) override;

private:
    std::chrono::milliseconds answerWithin_;
};

} // namespace quillon
