#pragma once

#include <string>
#include <vector>

#include "platform/history_log.h"

namespace quillon {

// The records as CSV (RFC 4180) for a spreadsheet: a heading line of the
// history's column names, in forEachField's order, then one line a record in
// the order given. Lines end in CR LF, as RFC 4180 has them; every spreadsheet
// reads that, and a message that spans two lines keeps its own CR LF inside
// its quotes. A text field that a spreadsheet would take for a formula is
// written as text (see the source).
std::string historyCsv(const std::vector<UpdateRecord>& records);

} // namespace quillon
