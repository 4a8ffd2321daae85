#include "cli/fleet_command.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/status_texts.h"
#include "app/update_controller.h"
#include "app/update_record.h"
#include "app/updater_settings.h"
#include "app/worker_pool.h"
#include "cli/dialog_command.h"
#include "cli/history_json.h"
#include "cli/row_observer.h"
#include "cli/row_window.h"
#include "cli/stop_signals.h"
#include "link/usb_serial_finder.h"
#include "platform/linux/linux_serial_port.h"
#include "platform/linux/logind_inhibitor.h"
#include "platform/linux/run_limits.h"
#include "platform/linux/settings_dir.h"
#include "platform/linux/settings_file_store.h"
#include "platform/linux/sqlite_history.h"
#include "platform/linux/sysfs_device_list.h"
#include "platform/linux/usb_identity.h"
#include "resources/embedded_resources.h"

namespace quillon::cli {

namespace {

constexpr std::string_view kProgram = "quillon-cli: ";

// The live rows are redrawn at most this often.
constexpr auto kRedrawPeriod = std::chrono::milliseconds(150);

std::size_t terminalWidth(int fd)
{
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// What every logger's run shares.
struct Bench {
    const Options& options;
    StoppableClock& clock;
    SqliteHistory history;
    UsbIdentityReader usb;
    // One hold on the computer's sleep does for every logger; logind keeps
    // them apart anyway.
    LogindInhibitor inhibitor;
};

// One logger's whole run, as a single run makes it, on the row.
LoggerResult runLogger(Bench& bench, const std::string& device, RowObserver& row)
{
    LinuxSerialPortApi ports;
    const SysfsDeviceList devices;
    const EmbeddedResources resources;
    const SettingsFileStore storedSettings(defaultSettingsDir());

    DialogPlatform platform{bench.clock, ports, devices, resources, storedSettings};
    platform.stopSignal = stopSignal;
    platform.history = &bench.history;
    platform.usbIdentity = [&bench](const std::string& path) { return bench.usb.identityOf(path); };
    platform.inhibitor = &bench.inhibitor;

    const std::string serial = bench.usb.identityOf(device).serial;
    row.update([&serial](PortRow& r) { r.serial = serial; });

    const LineRun line = runCommandOnPort(bench.options, device, platform, ports, row);
    const CommandOutcome& outcome = line.run.outcome;
    for (std::string note : line.notes) {
        // The row names its device already.
        if (note.rfind(device + ": ", 0) == 0) {
            note.erase(0, device.size() + 2);
        }
        row.note(note);
    }

    LoggerResult result;
    result.status = line.status;
    if (bench.options.json) {
        result.json = outcomeJsonLine(line.run.shown, loggerLeftWord(outcome.logger), result.status);
    }
    row.finish(line.run);
    row.update([&result](PortRow& r) { r.reachedGoal = result.status == 0; });
    return result;
}

// The live rows on a terminal: redrawn in place, through the output queue,
// so a terminal that stops taking output never holds a logger's wire.
class RowPainter {
public:
    RowPainter(OutputQueue& output, const std::vector<std::unique_ptr<RowObserver>>& rows, std::size_t width,
               std::size_t height)
        : output_(output), rows_(rows), width_(width), height_(height)
    {
    }

    // Draws the rows as they stand, no more of them than the terminal has
    // lines for (cli/row_window.h); false when the terminal could not take
    // them now (the next paint says more anyway).
    bool paint()
    {
        std::vector<PortRow> now;
        for (const auto& surface : rows_) {
            now.push_back(surface->row());
        }
        RowBlock block = rowBlock(now, width_, height_, drawnLines_);
        if (!output_.redraw(std::move(block.text))) {
            return false;
        }
        drawnLines_ = block.lines;
        return true;
    }

private:
    OutputQueue& output_;
    const std::vector<std::unique_ptr<RowObserver>>& rows_;
    std::size_t width_;
    std::size_t height_;
    std::size_t drawnLines_ = 0;
};

// The devices to update, each once; duplicates get a note.
std::vector<std::string> benchDevices(const Options& options, OutputQueue& output)
{
    std::vector<std::string> devices;
    if (options.allAdapters) {
        const SysfsDeviceList list;
        for (const int port : UsbSerialFinder(list).findPorts()) {
            devices.push_back(list.usbDevicePath(port));
        }
        return devices;
    }
    std::set<std::string> seen;
    for (const std::string& device : options.ports) {
        std::error_code error;
        const std::filesystem::path real = std::filesystem::canonical(device, error);
        if (!seen.insert(error ? device : real.string()).second) {
            output.note(std::string(kProgram) + device + " is named more than once; its logger is updated once\n");
            continue;
        }
        devices.push_back(device);
    }
    return devices;
}

} // namespace

LoggerResult runLoggerGuarded(RowObserver& row, const std::function<LoggerResult()>& run)
{
    try {
        return run();
    } catch (const std::exception& e) {
        row.failInside(std::string("this logger's run failed inside quillon-cli: ") + e.what());
    } catch (...) {
        row.failInside("this logger's run failed inside quillon-cli");
    }
    return LoggerResult{};
}

namespace {

// Every logger's run, each on a worker of a pool of at most loggersAtOnce()
// threads; meanwhile the live rows (when there is a painter) are redrawn.
std::vector<LoggerResult> runEveryLogger(Bench& bench, const std::vector<std::string>& devices,
                                         const std::vector<std::unique_ptr<RowObserver>>& rows, RowPainter* painter)
{
    std::vector<LoggerResult> results(devices.size());
    WorkerPool pool(devices.size(), loggersAtOnce(devices.size()), [&](std::size_t i) {
        results[i] = runLoggerGuarded(*rows[i], [&] { return runLogger(bench, devices[i], *rows[i]); });
    });
    while (!pool.waitFor(kRedrawPeriod)) {
        if (painter != nullptr) {
            painter->paint();
        }
    }
    return results;
}

} // namespace

int runFleetCommand(const Options& options, StoppableClock& clock, TerminalStream& out, TerminalStream& err)
{
    if (options.allAdapters) {
        const SysfsDeviceList list;
        if (UsbSerialFinder(list).findPorts().empty()) {
            // No bench: the single run in USB mode says it as it always has.
            Options single = options;
            single.mode = ConnectionMode::Usb;
            return runDialogCommand(single, clock, out, err);
        }
    }

    // With --json standard output carries one object a logger; the
    // operator's texts go to standard error.
    TerminalStream& texts = options.json ? err : out;
    const bool live = err.isTerminal();

    std::vector<std::string> jsonLines;
    std::vector<PortRow> finalRows;
    int status = 0;
    {
        OutputQueue output(texts, err);
        const std::vector<std::string> devices = benchDevices(options, output);
        Bench bench{options, clock, SqliteHistory(), UsbIdentityReader(), LogindInhibitor()};

        std::vector<std::unique_ptr<RowObserver>> rows;
        for (const std::string& device : devices) {
            rows.push_back(makeRowObserver(device, options.answers, live ? nullptr : &output));
        }
        RowPainter painter(output, rows, terminalWidth(err.fd()), terminalHeight(err.fd()));
        const std::vector<LoggerResult> results = runEveryLogger(bench, devices, rows, live ? &painter : nullptr);
        if (live) {
            // The last state of every row, however long the terminal takes.
            output.drain();
            painter.paint();
        }
        output.drain();

        for (std::size_t i = 0; i < devices.size(); ++i) {
            finalRows.push_back(rows[i]->row());
            jsonLines.push_back(results[i].json);
            status = results[i].status != 0 ? 1 : status;
        }
        if (devices.empty()) {
            status = 1;
        }
        output.print("\n" + summaryTable(finalRows));
    }
    if (options.json) {
        for (const std::string& line : jsonLines) {
            out.write(line + "\n");
        }
    }
    if (out.lost()) {
        err.write(std::string(kProgram) + "standard output is gone\n");
        return 1;
    }
    return status;
}

} // namespace quillon::cli
