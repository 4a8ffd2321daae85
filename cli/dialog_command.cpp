#include "cli/dialog_command.h"

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/update_controller.h"
#include "app/updater_settings.h"
#include "platform/linux/open_failure_hint.h"
#include "cli/stop_signals.h"
#include "cli/terminal_surface.h"
#include "cli/tracing_serial_port.h"
#include "platform/clock.h"
#include "platform/linux/linux_serial_port.h"
#include "platform/linux/settings_dir.h"
#include "platform/linux/settings_file_registry.h"
#include "platform/linux/sysfs_device_list.h"
#include "platform/read_only_registry.h"
#include "resources/embedded_resources.h"

namespace quillon::cli {

namespace {

constexpr std::string_view kProgram = "quillon-cli: ";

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
// stop ends the transfer between two frames.
CommandOutcome driveTransfer(UpdateController& controller, Clock& clock, CommandOutcome started)
{
    std::uint64_t nextTick = clock.nowMs();
    while (controller.transfer().running()) {
        if (stopSignal() != 0) {
            return controller.stopTransfer();
        }
        const std::uint64_t now = clock.nowMs();
        if (now < nextTick) {
            clock.sleepMs(static_cast<std::uint32_t>(nextTick - now));
            continue;
        }
        if (std::optional<CommandOutcome> ended = controller.onTransferTick()) {
            return *ended;
        }
        nextTick += UpdateController::kTransferTimerPeriodMs;
        if (nextTick < clock.nowMs()) {
            nextTick = clock.nowMs();
        }
    }
    return started;
}

} // namespace

int runDialogCommand(const Options& options, TerminalStream& out, TerminalStream& err)
{
    // The stored settings are read, and the run's mode taken on top of them;
    // the settings file is never written.
    SettingsFileRegistry storedSettings(defaultSettingsDir());
    ReadOnlyRegistry registry(storedSettings);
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

    UpdateController controller(PlatformServices{clock, ports, devices, resources}, settings, surface);
    controller.setPortOverride(options.port);
    surface.setProgressSource([&controller]() -> std::optional<TransferProgress> {
        const FrameTransfer& transfer = controller.transfer();
        if (!transfer.running()) {
            return std::nullopt;
        }
        return TransferProgress{transfer.bytesAcknowledged, transfer.imageLength, transfer.framesAcknowledged};
    });

    // The window's opening hint is no outcome of a command.
    surface.setQuiet(true);
    controller.onInitDialog();
    surface.setQuiet(false);

    CommandOutcome outcome;
    if (options.command == Command::Detect) {
        outcome = controller.onDetect();
    } else {
        outcome = controller.onDownload();
        if (outcome.kind == OutcomeKind::TransferStarted) {
            outcome = driveTransfer(controller, clock, outcome);
        }
        if (outcome.kind == OutcomeKind::Stopped) {
            const FrameTransfer& transfer = controller.transfer();
            const std::string sent = std::to_string(transfer.bytesAcknowledged) + " of " +
                                     std::to_string(transfer.imageLength) + " bytes";
            surface.note(std::string(kProgram) + "transfer stopped (" + stopReason(stopSignal()) + ") after " +
                         sent + "; the logger holds only part of the image: run the download again");
        }
        surface.clearProgressBar();
    }

    if (outcome.kind == OutcomeKind::OpenFailed) {
        std::string hint = openFailureHint(outcome.openFailure, controller.lastDevice());
        if (outcome.openFailure == OpenFailure::NoSuchDevice) {
            hint += "; `quillon-cli ports` lists the serial devices";
        }
        surface.note(std::string(kProgram) + hint);
    } else if (outcome.kind == OutcomeKind::NoAdapter) {
        surface.note(std::string(kProgram) +
                     "no FTDI USB serial adapter found; `quillon-cli ports` lists the serial devices, "
                     "--port DEVICE opens one directly");
    }

    controller.onClose();

    if (out.lost()) {
        surface.note(std::string(kProgram) + "standard output is gone; the last status was: " +
                     splitLines(outcome.status).front());
        return 1;
    }
    return outcome.reachedGoal() ? 0 : 1;
}

} // namespace quillon::cli
