#include "cli/dialog_command.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/update_controller.h"
#include "app/update_record.h"
#include "app/updater_settings.h"
#include "cli/history_json.h"
#include "cli/port_run.h"
#include "cli/stop_signals.h"
#include "cli/terminal_surface.h"
#include "cli/tracing_serial_port.h"
#include "platform/linux/linux_serial_port.h"
#include "platform/linux/open_failure_hint.h"
#include "platform/linux/settings_dir.h"
#include "platform/linux/settings_file_store.h"
#include "platform/linux/sha256_digest.h"
#include "platform/linux/sqlite_history.h"
#include "platform/linux/sysfs_device_list.h"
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

} // namespace

std::string_view loggerLeftWord(LoggerState logger)
{
    switch (logger) {
    case LoggerState::Untouched:
        return "untouched";
    case LoggerState::InBootloaderNoImage:
        return "bootloader_without_firmware";
    case LoggerState::PartImage:
        return "part_image";
    case LoggerState::Updated:
        break;
    }
    return "updated";
}

std::string stopNote(int signal, const CommandOutcome& outcome, const FrameTransfer& transfer)
{
    std::string note = std::string(kProgram) + "stopped (" + stopReason(signal) + "): ";
    switch (outcome.logger) {
    case LoggerState::Untouched:
        return note + "nothing was sent that changes the logger; it is left as it was";
    case LoggerState::InBootloaderNoImage:
        return note + "the logger waits in its bootloader with no firmware: run the download again";
    case LoggerState::PartImage:
        return note + "the logger holds only part of the image (" + std::to_string(transfer.bytesAcknowledged) +
               " of " + std::to_string(transfer.imageLength) + " bytes): run the download again";
    case LoggerState::Updated:
        break;
    }
    return note + "the stop came after the last frame: the logger is updated";
}

// Each tick at its 10 ms slot, or at once when the last tick took longer.
CommandOutcome driveTransfer(UpdateController& controller, Clock& clock, const StopRequest& stopRequested,
                             CommandOutcome started)
{
    std::uint64_t nextTick = clock.nowMs();
    while (controller.transfer().running()) {
        if (stopRequested()) {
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

// Beside the status text, which stays the updater's own.
std::string openFailureNote(const CommandOutcome& outcome, const UpdateController& controller)
{
    if (outcome.kind == OutcomeKind::OpenFailed) {
        std::string hint = openFailureHint(outcome.openFailure, controller.lastDevice());
        if (outcome.openFailure == OpenFailure::NoSuchDevice) {
            hint += "; `quillon-cli ports` lists the serial devices";
        }
        return std::string(kProgram) + hint;
    }
    if (outcome.kind == OutcomeKind::NoAdapter) {
        return std::string(kProgram) +
               "no FTDI USB serial adapter found; `quillon-cli ports` lists the serial devices, "
               "--port DEVICE opens one directly";
    }
    return {};
}

std::optional<UpdateRecord> recordOf(const CommandOutcome& outcome, const UpdateController& controller,
                                     const DialogPlatform& platform, RecordContext context)
{
    if (!controller.lastDevice().empty()) {
        const UsbIdentity usb = platform.usbIdentity(controller.lastDevice());
        context.usbVendor = usb.vendor;
        context.usbProduct = usb.product;
        context.usbSerial = usb.serial;
    }
    const FirmwareImage& image = controller.image();
    if (outcome.command == CommandKind::Download && image.hasBuffer() && image.length > 0) {
        context.imageSha256 = sha256Hex(image.bytes.get(), static_cast<std::size_t>(image.length));
    }
    return makeUpdateRecord(outcome, controller, context);
}

UpdateRecord portlessRecord(const CommandOutcome& outcome, const UpdateController& controller,
                            const RecordContext& context)
{
    UpdateRecord record;
    record.time = context.startedUtc;
    record.frontEnd = context.frontEnd;
    record.command = outcome.command == CommandKind::Detect ? "detect" : "download";
    record.connectionMode = controller.mode() == ConnectionMode::Usb ? "usb" : "rs232";
    record.outcome = std::string(outcomeWord(outcome));
    record.step = std::string(stepWord(outcome.step));
    record.message = outcome.status;
    record.durationMs = context.durationMs;
    return record;
}

namespace {

struct RunResult {
    int status = 1;
    std::string lastStatusLine;
    std::string json; // the object for --json
};

// The command itself, from the port's opening to its closing. Everything it
// prints goes through output.
RunResult runOnTheLine(const Options& options, DialogPlatform& platform, OutputQueue& output, bool colour)
{
    // The stored settings are read, and the run's mode taken on top of them;
    // the settings file is never written.
    UpdaterSettings settings(platform.storedSettings);
    if (options.mode) {
        settings.useUSBPort = *options.mode == ConnectionMode::Usb ? 1 : 0;
    }
    const StopRequest stopRequested = [&platform] { return platform.stopSignal() != 0; };

    TerminalSurface::Config config;
    config.answers = options.answers;
    config.inputFd = platform.inputFd;
    // The trace is the live view when asked for; a bar would tear its lines.
    config.progressBar = output.err().isTerminal() && !options.trace;
    config.colour = colour;
    config.stopRequested = stopRequested;
    TerminalSurface surface(output, config);

    std::optional<ByteTrace> trace;
    std::optional<TracingSerialPortApi> tracingPorts;
    if (options.trace) {
        trace.emplace([&output](std::string_view line) { output.trace(std::string(line) + "\n"); });
        tracingPorts.emplace(platform.ports, *trace);
    }
    SerialPortApi& ports = tracingPorts ? static_cast<SerialPortApi&>(*tracingPorts) : platform.ports;

    PlatformServices services{platform.clock, ports, platform.devices, platform.resources};
    services.stopRequested = stopRequested;
    UpdateController controller(services, settings, surface);
    controller.setPortOverride(options.port);

    const LineRun run = runCommandOnTheLine(options.command, controller, surface, platform.clock, stopRequested);
    const CommandOutcome& outcome = run.outcome;
    const RecordContext& context = run.context;
    if (options.command == Command::Download) {
        surface.clearProgressBar();
    }

    if (const int signal = platform.stopSignal(); signal != 0) {
        surface.note(stopNote(signal, outcome, controller.transfer()));
    }
    if (const std::string note = openFailureNote(outcome, controller); !note.empty()) {
        surface.note(note);
    }

    RunResult result;
    result.status = outcome.reachedGoal() ? 0 : 1;
    result.lastStatusLine = splitLines(outcome.status).front();

    const std::optional<UpdateRecord> record = recordOf(outcome, controller, platform, context);
    if (record && platform.history != nullptr) {
        // The history never changes what the command came to.
        if (const std::string warning = platform.history->append(*record); !warning.empty()) {
            surface.note(std::string(kProgram) + warning);
        }
    }
    if (options.json) {
        result.json = outcomeJsonLine(record ? *record : portlessRecord(outcome, controller, context),
                                      loggerLeftWord(outcome.logger), result.status);
    }

    controller.onClose();
    return result;
}

} // namespace

int runDialogCommand(const Options& options, DialogPlatform& platform, TerminalStream& out, TerminalStream& err)
{
    // With --json standard output carries the one object for a script; the
    // operator's texts go to standard error.
    TerminalStream& texts = options.json ? err : out;
    const bool colour = texts.isTerminal() && std::getenv("NO_COLOR") == nullptr;

    RunResult result;
    {
        OutputQueue output(texts, err, platform.traceBudgetBytes);
        // The link, the trace and the controller end inside, so the trace's
        // last lines are queued before the count of lost ones is taken.
        result = runOnTheLine(options, platform, output, colour);
        output.drain();
        if (const std::size_t lost = output.lostTraceLines(); lost > 0) {
            output.note(std::string(kProgram) + std::to_string(lost) +
                        " trace lines were lost: standard error did not take them in time\n");
        }
        // The logger is done with: from here on output may take its time.
    }
    if (options.json) {
        out.write(result.json + "\n");
    }
    if (out.lost()) {
        err.write(std::string(kProgram) + "standard output is gone; the last status was: " + result.lastStatusLine +
                  "\n");
        return 1;
    }
    return result.status;
}

int runDialogCommand(const Options& options, StoppableClock& clock, TerminalStream& out, TerminalStream& err)
{
    LinuxSerialPortApi ports;
    const SysfsDeviceList devices;
    const EmbeddedResources resources;
    const SettingsFileStore storedSettings(defaultSettingsDir());
    SqliteHistory history;
    const UsbIdentityReader usb;

    DialogPlatform platform{clock, ports, devices, resources, storedSettings};
    platform.stopSignal = stopSignal;
    platform.history = &history;
    platform.usbIdentity = [&usb](const std::string& device) { return usb.identityOf(device); };
    return runDialogCommand(options, platform, out, err);
}

} // namespace quillon::cli
