#include "cli/dialog_command.h"

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/main_dialog.h"
#include "app/updater_settings.h"
#include "cli/open_failure_hint.h"
#include "cli/stop_signals.h"
#include "cli/stored_settings.h"
#include "cli/terminal_surface.h"
#include "cli/tracing_serial_port.h"
#include "platform/clock.h"
#include "platform/linux/linux_serial_port.h"
#include "platform/linux/sysfs_device_list.h"
#include "platform/memory_registry.h"
#include "resources/embedded_resources.h"

namespace quillon::cli {

namespace {

constexpr std::string_view kProgram = "quillon-cli: ";

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Detect reached its goal when it read a version and judged it.
bool detectSucceeded(const std::string& status)
{
    return startsWith(status, "Current firmware ") || startsWith(status, "Newer firmware ") ||
           startsWith(status, "Outdated firmware ");
}

bool downloadSucceeded(const std::string& status)
{
    return startsWith(status, "Logger firmware updated to version ");
}

std::string stopReason(int signal)
{
    switch (signal) {
    case SIGHUP:
        return "the terminal was closed";
    case SIGTERM:
        return "the program was told to end";
    default:
        return "interrupted";
    }
}

// The window's 10 ms timer: one tick at a time, each at its 10 ms slot or at
// once when the last tick took longer, until the transfer ends. A request to
// stop ends the transfer between two frames; false then.
bool driveTransfer(MainDialog& dialog, Clock& clock)
{
    std::uint64_t nextTick = clock.nowMs();
    while (dialog.transfer().running()) {
        if (stopSignal() != 0) {
            return false;
        }
        const std::uint64_t now = clock.nowMs();
        if (now < nextTick) {
            clock.sleepMs(static_cast<std::uint32_t>(nextTick - now));
            continue;
        }
        dialog.onTransferTick(MainDialog::kTransferTimerId);
        nextTick += MainDialog::kTransferTimerPeriodMs;
        if (nextTick < clock.nowMs()) {
            nextTick = clock.nowMs();
        }
    }
    return true;
}

} // namespace

int runDialogCommand(const Options& options, TerminalStream& out, TerminalStream& err)
{
    // The stored settings are read into a copy that takes the run's mode and
    // whatever the dialog saves; the settings file is never written.
    MemoryRegistry registry;
    copyStoredSettings(registry);
    UpdaterSettings settings(registry);
    if (options.mode) {
        settings.useUSBPort = *options.mode == ConnectionMode::Usb ? 1 : 0;
    }

    TerminalSurface::Config config;
    config.answers = options.answers;
    config.inputFd = 0;
    // The trace is the live view when asked for; a bar would tear its lines.
    config.progressBar = err.isTerminal() && !options.trace;
    config.colour = out.isTerminal() && std::getenv("NO_COLOR") == nullptr;
    TerminalSurface surface(out, err, config);

    SteadyClock clock;
    LinuxSerialPortApi linuxPorts;
    std::optional<ByteTrace> trace;
    std::optional<TracingSerialPortApi> tracingPorts;
    if (options.trace) {
        trace.emplace([&surface](std::string_view line) { surface.note(line); });
        tracingPorts.emplace(linuxPorts, *trace);
    }
    SerialPortApi& ports = tracingPorts ? static_cast<SerialPortApi&>(*tracingPorts) : linuxPorts;
    const SysfsDeviceList devices;
    const EmbeddedResources resources;

    MainDialog dialog(PlatformServices{clock, ports, devices, resources}, settings, surface);
    dialog.setPortOverride(options.port);
    surface.setProgressSource([&dialog]() -> std::optional<TransferProgress> {
        const FrameTransfer& transfer = dialog.transfer();
        if (!transfer.running()) {
            return std::nullopt;
        }
        return TransferProgress{transfer.bytesAcknowledged, transfer.imageLength, transfer.framesAcknowledged};
    });

    // The window's opening hint is no outcome of a command.
    surface.setQuiet(true);
    dialog.onInitDialog();
    surface.setQuiet(false);

    bool stopped = false;
    if (options.command == Command::Detect) {
        dialog.onDetect();
    } else {
        dialog.onDownload();
        if (!driveTransfer(dialog, clock)) {
            const FrameTransfer& transfer = dialog.transfer();
            const std::string sent = std::to_string(transfer.bytesAcknowledged) + " of " +
                                     std::to_string(transfer.imageLength) + " bytes";
            dialog.endLinkSession();
            surface.note(std::string(kProgram) + "transfer stopped (" + stopReason(stopSignal()) + ") after " +
                         sent + "; the logger holds only part of the image: run the download again");
            stopped = true;
        }
        surface.clearProgressBar();
    }

    if (dialog.lastOpenFailure() != OpenFailure::None) {
        surface.note(std::string(kProgram) + openFailureHint(dialog.lastOpenFailure(), dialog.lastDevice()));
    } else if (surface.statusText() == "Error: No USB device found.") {
        surface.note(std::string(kProgram) +
                     "no FTDI USB serial adapter found; `quillon-cli ports` lists the serial devices, "
                     "--port DEVICE opens one directly");
    }

    dialog.onClose();

    const std::string& status = surface.statusText();
    if (out.lost()) {
        surface.note(std::string(kProgram) + "standard output is gone; the last status was: " +
                     splitLines(status).front());
        return 1;
    }
    if (stopped) {
        return 1;
    }
    const bool reached = options.command == Command::Detect ? detectSucceeded(status) : downloadSucceeded(status);
    return reached ? 0 : 1;
}

} // namespace quillon::cli
