#pragma once

#include "platform/linux/stoppable_clock.h"

namespace quillon::cli {

// Ctrl-C (SIGINT), SIGTERM and a terminal that is closed (SIGHUP) ask the
// running command to stop: the clock's pauses end at once, and the
// controller sends nothing more to the logger. Before "BOOT 1" the command
// ends at the next step or inside the pause it is in; during the bootloader
// entry and the transfer it ends between two frames. A second such signal
// ends the program at once. SIGPIPE is ignored, so a reader that goes away
// shows up as a failed write instead of killing the program in the middle of
// an update.
//
// The handler only marks the request and wakes the clock: it writes nothing,
// for a terminal that takes no output would hold it. The command says what
// the stop left behind when it ends.
void installStopSignals(StoppableClock& clock);

// The signal that asked the program to stop, 0 while none did.
int stopSignal();

} // namespace quillon::cli
