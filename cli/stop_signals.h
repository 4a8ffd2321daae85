#pragma once

namespace quillon::cli {

// Ctrl-C (SIGINT), SIGTERM and a terminal that is closed (SIGHUP) ask the
// program to stop at the next safe point: between two frames of a transfer,
// or when the running step returns (its pauses and reads are all bounded). A
// second such signal ends the program at once. SIGPIPE is ignored, so a
// reader that goes away shows up as a failed write instead of killing the
// program in the middle of an update.
void installStopSignals();

// The signal that asked the program to stop, 0 while none did.
int stopSignal();

} // namespace quillon::cli
