#pragma once

#include <string>

#include "firmware/logger_bootloader_entry.h"
#include "identify/logger_models.h"
#include "link/serial_link.h"
#include "platform/clock.h"

namespace quillon {

// GX110 firmware below 1.00 predates the bootloader that takes the carried
// image, so it cannot be updated from here; from 1.00 up to the carried
// version the update goes ahead, and above it the operator is asked before a
// downgrade.
inline constexpr FirmwareVersion kGx110OldestUpdatable = 1.00F;

enum class Gx110VersionVerdict {
    Proceed,       // no version in the line, or one this image may replace
    AskDowngrade,  // newer than the carried image
    CannotUpgrade, // older than any this bootloader takes
};

struct Gx110VersionCheck {
    Gx110VersionVerdict verdict = Gx110VersionVerdict::Proceed;
    FirmwareVersion running = 0.0F;
};

// Judges the version in the GX110's upper-cased line: the number after
// "VER" or "VERSION", past blanks and punctuation ("VER 1.50", "VER:1.50",
// "VERSION=1.50").
Gx110VersionCheck checkGx110Version(const std::string& upperReply, FirmwareVersion imageVersion);

// The upper-cased line names the GX110 itself: "GX110" not followed by a
// letter or a digit ("GX110B" is another model, updated in USB mode).
bool namesGx110(const std::string& upperReply);

// The model token of a line that names a GX110 variant ("GX110B"), or "".
std::string otherGx110Model(const std::string& upperReply);

// Asks the operator whether a GX110 running newer firmware is to be
// downgraded to the carried image.
class DowngradeQuestion {
public:
    virtual ~DowngradeQuestion() = default;
    virtual bool confirmDowngrade(FirmwareVersion running, FirmwareVersion carried) = 0;
};

// The GX110's road into its bootloader on the RS232 cable: two line ends
// (the second answer is judged: it must come from a VW GX110), then either
// the ready byte for a unit already in its bootloader, or the version check
// and "BOOT 1\r\n"; then the ready byte 0x42 from the bootloader.
BootloaderEntry enterGx110Bootloader(SerialLink& link, Clock& clock, FirmwareVersion imageVersion,
                                     DowngradeQuestion& question, const OnEntryStage& onStage);

} // namespace quillon
