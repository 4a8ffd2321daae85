#pragma once

#include <string>
#include <vector>

#include "platform/history_log.h"

namespace quillon::cli {

// The history as a person reads it: a heading, then one line a record in the
// order given, columns aligned; "-" where a record has nothing to show.
std::string historyTable(const std::vector<UpdateRecord>& records);

} // namespace quillon::cli
