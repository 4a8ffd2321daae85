#pragma once

#include <string_view>

#include "cli/options.h"
#include "cli/terminal_stream.h"
#include "platform/history_log.h"

namespace quillon::cli {

// `history`: the recorded updates newest first, as a table (or, with
// --json, one JSON object a line) on standard output. where names the
// history's file for the line that says nothing is recorded yet. Returns the
// exit status: 0 when the history could be read, an empty one too; 1 when it
// could not, with the reason on standard error.
int runHistoryCommand(const Options& options, const HistoryLog& history, std::string_view where, TerminalStream& out,
                      TerminalStream& err);

} // namespace quillon::cli
