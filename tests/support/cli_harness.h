#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/dialog_command.h"
#include "cli/terminal_stream.h"
#include "platform/history_log.h"
#include "tests/support/captured_stream.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/memory_settings.h"

namespace quillon {

// The history as a list in memory; append says what `warning` holds.
// onAppend, when set, hears each record as it is kept (on the thread that
// runs the command).
class RecordingHistory final : public HistoryLog {
public:
    std::string append(const UpdateRecord& record) override;
    HistoryReading recent(int, std::string_view) const override { return {records, {}}; }

    std::vector<UpdateRecord> records;
    std::string warning;
    std::function<void(const UpdateRecord&)> onAppend;
};

// quillon-cli's surroundings in process: an emulated logger behind the
// adapter ttyUSB0 (and COM1:), on virtual time, with stored settings and a
// history in memory. The operator's Ctrl-C comes when stopWhen first says
// so; from then on the stop stands, as a signal's does.
class CliHarness {
public:
    explicit CliHarness(LoggerProfile profile);
    CliHarness(const CliHarness&) = delete;
    CliHarness& operator=(const CliHarness&) = delete;

    // quillon-cli's `detect` or `download` with these arguments; its exit
    // status.
    int run(const std::vector<std::string>& args);

    // A stop at this virtual time, which also cuts the pause that spans it
    // short, as the program's clock does.
    void stopAtMs(std::uint64_t at);

    // Every byte the updater has sent so far, as text.
    const std::string& sentSoFar();

    std::size_t writesAfterStop() const { return stoppedAtWrite ? ports.writes().size() - *stoppedAtWrite : 0; }

    VirtualClock clock;
    LoggerEmulator logger;
    SimSerialPortApi ports;
    FakeDeviceList devices;
    EmbeddedResources resources;
    MemorySettings stored;
    // Keeps the computer awake during a Download; none: nothing does.
    SleepInhibitor* inhibitor = nullptr;
    // What the adapter doctor says when no adapter is found; none: nothing.
    std::function<std::vector<std::string>()> adapterDiagnosis;
    RecordingHistory history;
    // Where the records go: `history` unless a test gives another.
    HistoryLog* historyLog = &history;
    CapturedStream out;
    CapturedStream err;
    // Standard output or error when it is not `out` or `err`: a stream the
    // test breaks or reads itself.
    cli::TerminalStream* outOverride = nullptr;
    cli::TerminalStream* errOverride = nullptr;
    int inputFd = -1;
    std::size_t traceBudgetBytes = cli::OutputQueue::kTraceBudgetBytes;

    std::function<bool()> stopWhen;
    std::optional<std::size_t> stoppedAtWrite;

private:
    int stopSignal();

    std::size_t scanned_ = 0;
    std::string sent_;
};

} // namespace quillon
