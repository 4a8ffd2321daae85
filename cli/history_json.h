#pragma once

#include <string>

#include "platform/history_log.h"

namespace quillon::cli {

// A record as one JSON object on one line (no line end), for scripts. The
// keys are the history database's column names; text fields are strings,
// numbers are numbers, and every field is there, empty or 0 when unknown.
std::string historyJsonLine(const UpdateRecord& record);

} // namespace quillon::cli
