#pragma once

#include <QString>

#include <string>
#include <vector>

namespace quillon {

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
