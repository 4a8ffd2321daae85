/*
 * Takes a USB logger from its wake-up answer into its bootloader and arms the frame transfer,
 * telling the operator each step through showStatus. A logger whose reply shows it already runs
 * its bootloader is sent the bootloader byte. Any other logger is asked "BOOT" and, unless it says
 * it has none, is restarted with "BOOT 1" paced one byte per 50 ms. The ready byte is then
 * awaited, and any failure shows a red status and ends the link session.
 */
#include "app/main_dialog.h"
#include "firmware/bootloader_reply.h"
#include "link/text_format.h"

namespace quillon {

namespace {

constexpr std::uint8_t kBootloaderByte = 0x42; // the call, and the ready answer
constexpr std::uint32_t kReadyWaitMs = 3000;
// A bootloader may talk before it is ready, which extends the wait; this
// bounds it, so a device that never falls silent cannot hold the program.
constexpr std::uint32_t kReadyWaitLimitMs = 30000;

} // namespace

bool runsBootloaderAlready(const std::string& upperReply)
{
    // Only the first "BOOT" is looked at, and it must not open the reply: "XBOOT" gives true,
    // while "BOOTXBOOT" finds index 0 and gives false.
    const auto boot = upperReply.find("BOOT");
    return boot != std::string::npos && boot >= 1;
}

bool MainDialog::probeBootloader()
{
    link_->sendText("BOOT\r\n");
    std::string reply;
    readReplyLine(reply);
    return toUpperAscii(reply).find("NO BOOTLOADER") == std::string::npos;
}

bool MainDialog::awaitBootloaderReady()
{
    // Each byte other than the ready byte restarts the 3 s silence deadline, but giveUpAt stays
    // fixed, so a line that talks without pause still fails after 30 s.
    const std::uint64_t giveUpAt = services_.clock.nowMs() + kReadyWaitLimitMs;
    std::uint64_t deadline = services_.clock.nowMs() + kReadyWaitMs;
    for (;;) {
        std::uint8_t answer = 0;
        if (link_->read(&answer, 1)) {
            if (answer == kBootloaderByte) {
                return true;
            }
            deadline = services_.clock.nowMs() + kReadyWaitMs;
            if (services_.clock.nowMs() > giveUpAt) {
                return false;
            }
            // No sleep here, so queued bytes are read back to back.
            continue;
        }
        if (services_.clock.nowMs() > deadline || services_.clock.nowMs() > giveUpAt) {
            return false;
        }
        services_.clock.sleepMs(50);
    }
}

void MainDialog::runLoggerBootloaderSession()
{
    constexpr std::size_t kShortestReply = 5;

    link_->drainInput();
    showStatus("Communicating with Logger", kWhite);

    const std::string reply = toUpperAscii(wakeUpReply());
    if (reply.size() < kShortestReply) {
        showStatus("Logger did not respond. Make sure unit is turned on", kLightRed);
        endLinkSession();
        return;
    }

    showStatus("Entering bootloader...", kWhite);
    link_->drainInput();

    bool restarted = false;
    if (runsBootloaderAlready(reply)) {
        link_->write(&kBootloaderByte, 1);
    } else {
        if (!probeBootloader()) {
            showStatus("Logger has no bootloader installed.\nSend the logger to Tarvek Instruments for "
                       "firmware update.",
                       kLightRed);
            endLinkSession();
            return;
        }
        // The logger takes the restart command only when it comes slowly.
        for (char c : std::string_view("BOOT 1\r\n")) {
            services_.clock.sleepMs(50);
            const auto byte = static_cast<std::uint8_t>(c);
            link_->write(&byte, 1);
        }
        restarted = true;
        showStatus("Initializing bootloader...");
        // The restart needs this before the bootloader talks; restarted also adds 500 ms after the
        // transfer is armed.
        services_.clock.sleepMs(2000);
    }

    if (!awaitBootloaderReady()) {
        showStatus("Bootloader not responding.", kLightRed);
        endLinkSession();
        return;
    }

    showStatus("Downloading new firmware...");
    services_.clock.sleepMs(100);
    surface_.setProgress(0);
    transfer_.start(ConnectionMode::Usb);
    if (restarted) {
        services_.clock.sleepMs(500);
    }
}

} // namespace quillon
