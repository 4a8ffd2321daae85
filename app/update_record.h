#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/command_outcome.h"
#include "platform/history_log.h"

namespace quillon {

// What a front end knows of a command beyond the command itself.
struct RecordContext {
    std::string frontEnd;   // "window" or "cli"
    std::string startedUtc; // utcTimestamp() when the command started
    std::int64_t durationMs = 0;
    std::string usbVendor; // the adapter's identity, where sysfs has it
    std::string usbProduct;
    std::string usbSerial;
};

// The history's record of a command, built from the command's own facts;
// none when the command never got as far as a port (refused, no adapter).
std::optional<UpdateRecord> makeUpdateRecord(const CommandOutcome& outcome, const RecordContext& context);

// The same fields for a command that left no record (what --json answers a
// script with), as far as they are known.
UpdateRecord portlessRecord(const CommandOutcome& outcome, const RecordContext& context);

// The history's word for an outcome (updated, current, newer, outdated,
// declined, stopped, failed) and for a step.
std::string_view outcomeWord(const CommandOutcome& outcome);
// The word for how the firmware found compares with the carried one:
// current, newer, outdated.
std::string_view verdictWord(VersionVerdict verdict);
// A logger that runs only its bootloader, where a verdict is shown.
inline constexpr std::string_view kNoFirmwareWord = "no firmware";
std::string_view stepWord(CommandStep step);
// The word for where the logger is left: untouched,
// bootloader_without_firmware, part_image, updated.
std::string_view loggerLeftWord(LoggerState logger);

} // namespace quillon
