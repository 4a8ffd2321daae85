#pragma once

#include <QString>

#include <string>
#include <vector>

#include "gui/bench_window.h"

namespace quillon {

class StoppableClock;
class UsbIdentityReader;

// A bench window's options on this computer: each row's line a serial port
// of its own on clock (whose stop cuts every row's pauses short at once),
// the images' digests, the adapters' identities from usb, and the run limit
// of the process's descriptors. The caller adds the ports, the adapters,
// the history and the inhibitor.
BenchWindow::Options linuxBenchOptions(StoppableClock& clock, const UsbIdentityReader& usb);

// What `quillon --bench` was started with.
struct BenchStart {
    // Ports that are not FTDI adapters (RS232 cables, emulated loggers).
    std::vector<std::string> ports;
    // Save the window as a PNG picture after start-up and end; empty: run.
    QString screenshot;
};

// The bench window as a program: the adapters followed through udev, every
// run's record in the history, the computer kept awake by each Download,
// and SIGTERM, SIGHUP, SIGINT or the end of the native window closing it as
// a Yes to the close question would. Returns the program's exit status.
int runBenchWindow(const BenchStart& start);

} // namespace quillon
