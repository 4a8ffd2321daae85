/*
 * Runs the detect and download commands against one logger. runCommandOnPort builds the
 * controller's services from a DialogPlatform, picks the connection mode, runs the command through
 * runOnPort and gathers the operator's notes. runOnTheLine wraps that with a terminal observer and
 * an optional byte trace. runDialogCommand owns the output queue, then writes the JSON object and
 * reports lost standard output. The second runDialogCommand fills a DialogPlatform from this
 * machine's serial ports, sysfs, settings file, SQLite history, USB identity reader and logind
 * inhibitor.
 */
#include "cli/dialog_command.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/status_texts.h"
#include "app/update_controller.h"
#include "app/update_record.h"
#include "app/updater_settings.h"
#include "cli/history_json.h"
#include "cli/stop_signals.h"
#include "cli/terminal_observer.h"
#include "cli/tracing_serial_port.h"
#include "platform/linux/adapter_doctor.h"
#include "platform/linux/linux_serial_port.h"
#include "platform/linux/logind_inhibitor.h"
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

// Any signal other than SIGHUP and SIGTERM, SIGINT for instance, is reported as "interrupted".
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

// Why the command stopped and what the operator is to do about the logger.
std::string stopNote(int signal, const CommandOutcome& outcome)
{
    std::string note = "stopped (" + stopReason(signal) + "): ";
    // Updated breaks out to the closing sentence, so every state gets a note, and so does any
    // value outside the enumeration.
    switch (outcome.logger) {
    case LoggerState::Untouched:
        return note + "nothing was sent that changes the logger; it is left as it was";
    case LoggerState::InBootloaderNoImage:
        return note + "the logger waits in its bootloader with no firmware: run the download again";
    case LoggerState::PartImage:
        // The counts come from the outcome, for example "(4096 of 271788 bytes)".
        return note + "the logger holds only part of the image (" + std::to_string(outcome.bytesAcknowledged) + " of " +
               std::to_string(outcome.imageLength) + " bytes): run the download again";
    case LoggerState::Updated:
        break;
    }
    return note + "the stop came after the last frame: the logger is updated";
}

// Beside the status text, which stays the updater's own.
std::string openFailureNote(const CommandOutcome& outcome)
{
    // Only OpenFailed and NoAdapter yield a note; every other outcome returns an empty string,
    // which the caller drops.
    if (outcome.kind == OutcomeKind::OpenFailed) {
        std::string hint = openFailureHint(outcome.openFailure, outcome.device, outcome.error);
        // The pointer to `ports` is added only when the device does not exist; other open failures
        // keep the hint alone.
        if (outcome.openFailure == OpenFailure::NoSuchDevice) {
            hint += "; `quillon-cli ports` lists the serial devices";
        }
        return hint;
    }
    if (outcome.kind == OutcomeKind::NoAdapter) {
        return "no FTDI USB serial adapter found; `quillon-cli ports` lists the serial devices, "
               "`quillon-cli doctor` says what keeps an adapter from being used, --port DEVICE opens one directly";
    }
    return {};
}

} // namespace

LineRun runCommandOnPort(const Options& options, const std::string& port, DialogPlatform& platform,
                         SerialPortApi& ports, CommandObserver& observer)
{
    PlatformServices services{platform.clock, ports, platform.devices, platform.resources};
    // The controller polls this; any nonzero signal number means stop.
    services.stopRequested = [&platform] { return platform.stopSignal() != 0; };
    services.allowStandInImages = options.allowStandInImages;
    services.imageDigest = [](const std::uint8_t* bytes, std::size_t length) { return sha256Hex(bytes, length); };
    // Only a Download holds the sleep inhibitor; a Detect passes none.
    services.inhibitor = options.command == Command::Download ? platform.inhibitor : nullptr;
    // services is moved into the controller here and must not be used afterwards.
    UpdateController controller(std::move(services), observer);

    // The stored mode, unless this run names its own; the settings file is
    // only read.
    const UpdaterSettings stored(platform.storedSettings);
    CommandRequest request;
    // Precedence: an explicit mode wins, then --all-adapters forces USB, and otherwise the stored
    // mode applies.
    request.mode = options.mode ? *options.mode : options.allAdapters ? ConnectionMode::Usb : stored.mode();
    request.port = port;

    PortRunServices runServices;
    runServices.frontEnd = "cli";
    runServices.history = platform.history;
    runServices.usbIdentity = platform.usbIdentity;

    LineRun line;
    line.run = runOnPort(controller, options.command == Command::Detect ? CommandKind::Detect : CommandKind::Download,
                         request, platform.clock, runServices);
    const CommandOutcome& outcome = line.run.outcome;
    line.status = outcome.reachedGoal() ? 0 : 1;
    // The signal is read after the run has ended, so the note describes the logger's final state.
    if (const int signal = platform.stopSignal(); signal != 0) {
        line.notes.push_back(stopNote(signal, outcome));
    }
    if (std::string note = openFailureNote(outcome); !note.empty()) {
        line.notes.push_back(std::move(note));
    }
    // No adapter: what the adapters that are there lack.
    if (outcome.kind == OutcomeKind::NoAdapter && platform.adapterDiagnosis) {
        for (std::string finding : platform.adapterDiagnosis()) {
            line.notes.push_back(std::move(finding));
        }
    }
    // The run's own notes follow the stop and port notes, keeping that order on screen.
    line.notes.insert(line.notes.end(), line.run.notes.begin(), line.run.notes.end());
    return line;
}

namespace {

// status starts at 1, so a result that is never filled in counts as a failure.
struct RunResult {
    int status = 1;
    std::string lastStatusLine;
    std::string json; // the object for --json
};

// The command itself, from the port's opening to its closing. Everything it
// prints goes through output.
RunResult runOnTheLine(const Options& options, DialogPlatform& platform, OutputQueue& output, bool colour)
{
    TerminalObserver::Config config;
    config.answers = options.answers;
    config.inputFd = platform.inputFd;
    // The trace is the live view when asked for; a bar would tear its lines.
    config.progressBar = output.err().isTerminal() && !options.trace;
    config.colour = colour;
    config.stopRequested = [&platform] { return platform.stopSignal() != 0; };
    TerminalObserver observer(output, config);

    // The tracing port refers to trace, so both live in this frame and end before the caller
    // drains the queue.
    std::optional<ByteTrace> trace;
    std::optional<TracingSerialPortApi> tracingPorts;
    if (options.trace) {
        trace.emplace([&output](std::string_view line) { output.trace(std::string(line) + "\n"); });
        tracingPorts.emplace(platform.ports, *trace);
    }
    SerialPortApi& ports = tracingPorts ? static_cast<SerialPortApi&>(*tracingPorts) : platform.ports;

    const LineRun line = runCommandOnPort(options, options.port, platform, ports, observer);
    // The bar is cleared first so the notes do not land on its line.
    observer.clearProgressBar();
    for (const std::string& note : line.notes) {
        observer.note(std::string(kProgram) + note);
    }

    RunResult result;
    result.status = line.status;
    // Only the first status line is kept, for the message printed if standard output is lost.
    result.lastStatusLine = texts::splitLines(line.run.outcome.status).front();
    if (options.json) {
        result.json = outcomeJsonLine(line.run.shown, loggerLeftWord(line.run.outcome.logger), result.status);
    }
    return result;
}

} // namespace

int runDialogCommand(const Options& options, DialogPlatform& platform, TerminalStream& out, TerminalStream& err)
{
    // With --json standard output carries the one object for a script; the
    // operator's texts go to standard error.
    TerminalStream& texts = options.json ? err : out;
    // Colour is used only on a terminal, and setting NO_COLOR to any value turns it off.
    const bool colour = texts.isTerminal() && std::getenv("NO_COLOR") == nullptr;

    RunResult result;
    {
        // The queue lives only inside this block, so it is drained and gone before the JSON object
        // is written straight to out.
        OutputQueue output(texts, err, platform.traceBudgetBytes);
        // The link, the trace and the controller end inside, so the trace's
        // last lines are queued before the count of lost ones is taken.
        result = runOnTheLine(options, platform, output, colour);
        output.drain();
        // The count is read after drain(), so it includes the trace lines queued last.
        if (const std::size_t lost = output.lostTraceLines(); lost > 0) {
            output.note(std::string(kProgram) + std::to_string(lost) +
                        " trace lines were lost: standard error did not take them in time\n");
        }
        // The logger is done with: from here on output may take its time.
    }
    if (options.json) {
        out.write(result.json + "\n");
    }
    // Lost standard output overrides the command's status with 1, and the last status goes to
    // standard error instead.
    if (out.lost()) {
        err.write(std::string(kProgram) + "standard output is gone; the last status was: " + result.lastStatusLine +
                  "\n");
        return 1;
    }
    return result.status;
}

int runDialogCommand(const Options& options, StoppableClock& clock, TerminalStream& out, TerminalStream& err)
{
    // These locals are held by reference in platform, so they must outlive the nested call, which
    // they do as locals of this frame.
    LinuxSerialPortApi ports;
    const SysfsDeviceList devices;
    const EmbeddedResources resources;
    const SettingsFileStore storedSettings(defaultSettingsDir());
    SqliteHistory history;
    const UsbIdentityReader usb;

    LogindInhibitor inhibitor;

    DialogPlatform platform{clock, ports, devices, resources, storedSettings};
    platform.stopSignal = stopSignal;
    platform.history = &history;
    platform.usbIdentity = [&usb](const std::string& device) { return usb.identityOf(device); };
    platform.inhibitor = &inhibitor;
    // A fresh AdapterDoctor examines the adapters only when the diagnosis is called.
    platform.adapterDiagnosis = [] { return adapterTrouble(AdapterDoctor().examine()); };
    return runDialogCommand(options, platform, out, err);
}

} // namespace quillon::cli
