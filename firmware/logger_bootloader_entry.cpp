#include "firmware/logger_bootloader_entry.h"

#include "firmware/bootloader_ready.h"
#include "identify/logger_models.h"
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

BootloaderEntry enterLoggerBootloader(SerialLink& link, Clock& clock, std::int32_t detectedModel,
                                      const OnEntryStage& onStage)
{
    BootloaderEntry entry;
    link.drainInput();
    reportStage(onStage, EntryStage::Communicating);

    const ReplyLine line = wakeUpReply(link, clock);
    const std::string reply = toUpperAscii(line.text);
    if (reply.size() < kShortestReply || link.failed()) {
        entry.failure = EntryFailure::NoReply;
        return entry;
    }
    // The logger names itself again: the image loaded is for the model
    // detection found, and goes to no other.
    if (!line.whole) {
        entry.failure = EntryFailure::CutReply;
        return entry;
    }
    bool ignored = false;
    const std::int32_t named = identifyLogger(reply, ignored);
    if (named > 0 && named != detectedModel) {
        entry.failure = EntryFailure::ModelChanged;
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
        // Only the whole command restarts the logger: cut short ("BOO"), it
        // leaves the logger running its firmware.
        if (!link.sendTextPaced("BOOT 1\r\n", kRestartBytePauseMs)) {
            entry.failure = EntryFailure::Unsent;
            return entry;
        }
        return awaitEntryReady(link, clock, true, onStage);
    }
    return awaitEntryReady(link, clock, false, onStage);
}

} // namespace quillon
