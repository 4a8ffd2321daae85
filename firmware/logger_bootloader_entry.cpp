#include "firmware/logger_bootloader_entry.h"

#include <string_view>

#include "firmware/bootloader_ready.h"
#include "link/wake_up.h"
#include "platform/ascii.h"

namespace quillon {

namespace {

constexpr std::size_t kShortestReply = 5;
// The logger takes the restart command only when it comes slowly.
constexpr std::uint32_t kRestartBytePauseMs = 50;
// The restart takes the logger about this long before its bootloader talks.
constexpr std::uint32_t kRestartMs = 2000;

// Asks a logger running its firmware whether it has a bootloader.
bool hasBootloader(SerialLink& link)
{
    link.sendText("BOOT\r\n");
    return toUpperAscii(link.readReplyText()).find("NO BOOTLOADER") == std::string::npos;
}

} // namespace

void reportStage(const OnEntryStage& onStage, EntryStage stage)
{
    if (onStage) {
        onStage(stage);
    }
}

BootloaderEntry awaitEntryReady(SerialLink& link, Clock& clock, bool restarted, const OnEntryStage& onStage)
{
    BootloaderEntry entry;
    entry.restarted = restarted;
    if (restarted) {
        reportStage(onStage, EntryStage::Initializing);
        if (!link.failed()) {
            clock.sleepMs(kRestartMs);
        }
    }
    if (!awaitBootloaderReady(link, clock)) {
        entry.failure = EntryFailure::NotReady;
    }
    return entry;
}

BootloaderEntry enterLoggerBootloader(SerialLink& link, Clock& clock, const OnEntryStage& onStage)
{
    BootloaderEntry entry;
    link.drainInput();
    reportStage(onStage, EntryStage::Communicating);

    const std::string reply = toUpperAscii(wakeUpReply(link, clock));
    if (reply.size() < kShortestReply || link.failed()) {
        entry.failure = EntryFailure::NoReply;
        return entry;
    }

    reportStage(onStage, EntryStage::Entering);
    link.drainInput();

    if (runsBootloaderAlready(reply)) {
        link.write(&kBootloaderReadyByte, 1);
    } else {
        if (!hasBootloader(link)) {
            entry.failure = EntryFailure::NoBootloader;
            return entry;
        }
        if (link.failed()) {
            entry.failure = EntryFailure::NoReply;
            return entry;
        }
        for (char c : std::string_view("BOOT 1\r\n")) {
            clock.sleepMs(kRestartBytePauseMs);
            const auto byte = static_cast<std::uint8_t>(c);
            if (!link.write(&byte, 1) && link.failed()) {
                break;
            }
        }
        return awaitEntryReady(link, clock, true, onStage);
    }
    return awaitEntryReady(link, clock, false, onStage);
}

} // namespace quillon
