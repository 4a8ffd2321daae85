#pragma once

#include <functional>
#include <string>

#include "cli/options.h"
#include "cli/row_observer.h"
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

// What one logger's run on a bench came to.
struct LoggerResult {
    int status = 1;
    std::string json; // its object for --json
};

// One logger's run inside a bench worker: whatever goes wrong inside this
// program (an exception) ends that logger's row as failed, with a note, and
// the worker goes on with the next logger.
LoggerResult runLoggerGuarded(RowObserver& row, const std::function<LoggerResult()>& run);

} // namespace quillon::cli
