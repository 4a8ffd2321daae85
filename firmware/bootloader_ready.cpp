/*
 * Tells whether a device reply shows a running bootloader, and waits for the ready byte until the
 * link fails, 3 seconds pass without a byte, or 30 seconds pass in all.
 */
#include "firmware/bootloader_ready.h"

namespace quillon {

namespace {

constexpr std::uint32_t kReadyWaitMs = 3000;
// Bounds the wait, so a device that never falls silent cannot hold the
// program.
constexpr std::uint32_t kReadyWaitLimitMs = 30000;
constexpr std::uint32_t kReadyPollMs = 50;

} // namespace

bool runsBootloaderAlready(const std::string& upperReply)
{
    // True only when BOOT appears after the first character: "XBOOT" qualifies, a reply starting
    // with BOOT does not.
    const auto boot = upperReply.find("BOOT");
    return boot != std::string::npos && boot >= 1;
}

bool awaitBootloaderReady(SerialLink& link, Clock& clock)
{
    const std::uint64_t giveUpAt = clock.nowMs() + kReadyWaitLimitMs;
    std::uint64_t deadline = clock.nowMs() + kReadyWaitMs;
    while (!link.failed()) {
        std::uint8_t answer = 0;
        if (link.read(&answer, 1)) {
            if (answer == kBootloaderReadyByte) {
                return true;
            }
            // Any other byte restarts the 3-second silence window, while the 30-second limit still
            // holds.
            deadline = clock.nowMs() + kReadyWaitMs;
            if (clock.nowMs() > giveUpAt) {
                return false;
            }
            continue;
        }
        if (clock.nowMs() > deadline || clock.nowMs() > giveUpAt) {
            return false;
        }
        clock.sleepMs(kReadyPollMs);
    }
    return false;
}

} // namespace quillon
