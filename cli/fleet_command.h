#pragma once

#include "cli/options.h"
#include "cli/terminal_stream.h"
#include "platform/linux/stoppable_clock.h"

namespace quillon::cli {

// `detect` and `download` on a bench of loggers, all at once: the devices
// of every --port (each used once) or, with --all, every FTDI adapter in
// number order. Each logger's run is a single run's, on a thread of its own
// with its own link and its own controller: the same bytes, pauses and
// texts, the port opened exclusively, its record in the history. They share
// the clock, whose stop wakes every pause, and the stop signals: a stop
// request stops every logger by a single run's rules.
//
// On a terminal each logger has one row, redrawn in place on standard error;
// otherwise each status line is printed with its device in front. A summary
// table ends the run (on standard error with --json, where standard output
// has one JSON object a logger instead).
//
// Returns 0 when every logger reached the goal, 1 otherwise.
int runFleetCommand(const Options& options, StoppableClock& clock, TerminalStream& out, TerminalStream& err);

} // namespace quillon::cli
