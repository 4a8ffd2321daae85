#pragma once

#include <string>
#include <string_view>

#include "platform/history_log.h"

namespace quillon::cli {

// A record as one JSON object on one line (no line end), for scripts. The
// keys are the history database's column names; text fields are strings,
// numbers are numbers, and every field is there, empty or 0 when unknown.
std::string historyJsonLine(const UpdateRecord& record);

// What `detect --json` and `download --json` print: the record's fields as
// above, then "logger_left" (untouched, bootloader_without_firmware,
// part_image, updated) and "exit_status", the program's own.
std::string outcomeJsonLine(const UpdateRecord& record, std::string_view loggerLeft, int exitStatus);

} // namespace quillon::cli
