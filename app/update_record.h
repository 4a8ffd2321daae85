#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/command_outcome.h"
#include "app/update_controller.h"
#include "platform/history_log.h"

namespace quillon {

// What a front end knows of a command beyond the controller.
struct RecordContext {
    std::string frontEnd;   // "window" or "cli"
    std::string startedUtc; // utcTimestamp() when the command started
    std::int64_t durationMs = 0;
    std::string usbVendor; // the adapter's identity, where sysfs has it
    std::string usbProduct;
    std::string usbSerial;
    std::string imageSha256; // of the image loaded, when there was one
};

// The history's record of a command, or none when the command never got as
// far as a port (refused, no adapter).
std::optional<UpdateRecord> makeUpdateRecord(const CommandOutcome& outcome, const UpdateController& controller,
                                             const RecordContext& context);

// The history's word for an outcome (updated, current, newer, outdated,
// declined, stopped, failed) and for a step.
std::string_view outcomeWord(const CommandOutcome& outcome);
std::string_view stepWord(CommandStep step);

} // namespace quillon
