#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/command_observer.h"
#include "app/port_run.h"
#include "app/update_controller.h"
#include "cli/options.h"
#include "cli/output_queue.h"
#include "cli/terminal_stream.h"
#include "platform/clock.h"
#include "platform/history_log.h"
#include "platform/linux/stoppable_clock.h"
#include "platform/linux/usb_identity.h"
#include "platform/resource_store.h"
#include "platform/serial_device_list.h"
#include "platform/serial_port.h"
#include "platform/settings_store.h"
#include "platform/sleep_inhibitor.h"

namespace quillon::cli {

// What `detect` and `download` reach beyond the terminal: the machine's own
// in the program, simulated ones in tests.
struct DialogPlatform {
    Clock& clock;
    SerialPortApi& ports;
    const SerialDeviceList& devices;
    const ResourceStore& resources;
    // The stored settings: read for the connection mode, never written.
    const SettingsStore& storedSettings;
    // The signal that asked the program to stop, 0 while none did. The clock
    // cuts its pauses short once it says one did.
    std::function<int()> stopSignal = [] { return 0; };
    // Where each run leaves its record; none: nothing is recorded.
    HistoryLog* history = nullptr;
    // The USB adapter behind the device opened, for the record.
    std::function<UsbIdentity(const std::string& device)> usbIdentity = [](const std::string&) {
        return UsbIdentity{};
    };
    // Keeps the computer awake while a Download runs; none: nothing does.
    SleepInhibitor* inhibitor = nullptr;
    // What keeps the FTDI adapters from being used, one line each with its
    // cure on the next, for a run that found none; none: nothing is said.
    std::function<std::vector<std::string>()> adapterDiagnosis = {};
    // The operator's answers are read here when it is a terminal.
    int inputFd = 0;
    std::size_t traceBudgetBytes = OutputQueue::kTraceBudgetBytes;
};

// One logger's run as quillon-cli makes it, for a single run and for each
// logger of a bench alike: the command on `port` (empty: the mode's own
// device) through `ports`, its record kept, and every line the operator is
// to read beside the status texts (why it stopped, what to do about a port,
// the run's own notes), without the program's name.
struct LineRun {
    PortRun run;
    std::vector<std::string> notes;
    // 0 when the command reached its goal, 1 otherwise.
    int status = 1;
};
LineRun runCommandOnPort(const Options& options, const std::string& port, DialogPlatform& platform,
                         SerialPortApi& ports, CommandObserver& observer);

// `detect` and `download` on one logger: the command runs to its end, a
// Download's frames included, as the window's buttons run it. A stop request
// ends it as the engine says, and a note on standard error tells where the
// logger is left. The run leaves its
// record in the history (a history that cannot be written costs one warning
// line, nothing else). With --json the outcome goes to standard output as
// one JSON object and the operator's texts to standard error.
//
// Returns the exit status: 0 when the command reached its goal (Detect: a
// version was read and judged; Download: the logger was updated), 1
// otherwise, and 1 when standard output was lost.
int runDialogCommand(const Options& options, DialogPlatform& platform, TerminalStream& out, TerminalStream& err);

// The same on this machine: its serial ports, sysfs, the stored settings
// file and the history file. clock is the one the stop signals cut short.
int runDialogCommand(const Options& options, StoppableClock& clock, TerminalStream& out, TerminalStream& err);

} // namespace quillon::cli
