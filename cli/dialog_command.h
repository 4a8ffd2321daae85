#pragma once

#include "cli/options.h"
#include "cli/terminal_stream.h"

namespace quillon::cli {

// `detect` and `download`: the main dialog of the window, with the same
// platform layer, driven from the terminal. The command runs as the button
// would run it; a Download's transfer is then driven every 10 ms, as the
// window's timer drives it, until it ends. Returns the exit status: 0 when
// the command reached its goal (Detect: a version was read and judged;
// Download: the logger was updated), 1 otherwise.
int runDialogCommand(const Options& options, TerminalStream& out, TerminalStream& err);

} // namespace quillon::cli
