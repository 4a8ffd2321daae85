#pragma once

#include <functional>
#include <string>

#include "link/serial_link.h"
#include "platform/clock.h"

namespace quillon {

// The steps of a bootloader entry the operator is told about.
enum class EntryStage {
    Communicating, // waking the logger
    Entering,      // the logger answered; its bootloader is being called
    Initializing,  // the logger restarts into its bootloader
};
using OnEntryStage = std::function<void(EntryStage)>;

enum class EntryFailure {
    None,
    NoReply,       // the logger did not answer the wake-up
    NotTheModel,   // the answer names another model than the session's own
    OtherModel,    // the answer names a variant of the session's model (otherModel)
    NoBootloader,  // the logger says it has none
    Declined,      // the operator said No to a downgrade
    CannotUpgrade, // this bootloader cannot take the image
    StoppedResponding,
    NotReady,     // no ready byte from the bootloader
    CutReply,     // the wake-up answer was cut short: it cannot be judged
    ModelChanged, // the wake-up answer names another model than the one detected
    Unsent,       // the restart command did not go out whole (a stop, a failed port)
};

struct BootloaderEntry {
    EntryFailure failure = EntryFailure::None;
    // The logger was restarted into its bootloader ("BOOT 1"), rather than
    // found running it; it then needs a moment before the first frame.
    bool restarted = false;
    // OtherModel: the model the answer names.
    std::string otherModel;

    bool ready() const { return failure == EntryFailure::None; }
};

// Tells the operator about a stage, when anyone listens.
void reportStage(const OnEntryStage& onStage, EntryStage stage);

// The end of both entries, once the bootloader has been called: a logger
// that was restarted ("BOOT 1") is given 2 s (the operator is told it is
// initializing), then the ready byte is awaited.
BootloaderEntry awaitEntryReady(SerialLink& link, Clock& clock, bool restarted, const OnEntryStage& onStage);

// The USB loggers' road into the bootloader: a wake-up, whose answer must be
// whole and must not name another model than detectedModel (the model code
// detection found), then either the ready byte for a logger already in its
// bootloader, or "BOOT\r\n" (the logger must not say "NO BOOTLOADER") and
// "BOOT 1\r\n" one byte every 50 ms; then the ready byte 0x42 from the
// bootloader.
BootloaderEntry enterLoggerBootloader(SerialLink& link, Clock& clock, std::int32_t detectedModel,
                                      const OnEntryStage& onStage);

} // namespace quillon
