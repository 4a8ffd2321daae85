/*
 * Runs command-line dialog commands against a simulated logger and ports, and records what they
 * did. run parses the arguments, wires the harness's clock, ports, history, identity and stop
 * hooks into a DialogPlatform, and writes to the captured streams unless an override is set.
 * stopAtMs arms the stop that stopSignal later reports as SIGINT. sentSoFar gathers every byte
 * sent to the logger.
 */
#include "tests/support/cli_harness.h"

#include <gtest/gtest.h>

#include <csignal>

#include "cli/options.h"

namespace quillon {

std::string RecordingHistory::append(const UpdateRecord& record)
{
    records.push_back(record);
    if (onAppend) {
        onAppend(record);
    }
    // Every record is kept and onAppend sees it; the preset warning is returned as the history's
    // answer.
    return warning;
}

CliHarness::CliHarness(LoggerProfile profile) : logger(std::move(profile)), ports(logger, clock)
{
    ports.addDevice("ttyUSB0");
    ports.addDevice("COM1:");
}

int CliHarness::run(const std::vector<std::string>& args)
{
    const cli::ParsedOptions parsed = cli::parseOptions(args);
    // A parse failure fails the test with the parser's error and returns -1 without running a
    // command.
    EXPECT_TRUE(parsed.options.has_value()) << parsed.error;
    if (!parsed.options) {
        return -1;
    }
    cli::DialogPlatform platform{clock, ports, devices, resources, stored};
    platform.stopSignal = [this] { return stopSignal(); };
    platform.history = historyLog;
    platform.usbIdentity = [](const std::string& device) {
        return device == "ttyUSB0" ? UsbIdentity{"0403", "6001", "FT4XK2QB"} : UsbIdentity{};
    };
    platform.inputFd = inputFd;
    platform.traceBudgetBytes = traceBudgetBytes;
    platform.inhibitor = inhibitor;
    platform.adapterDiagnosis = adapterDiagnosis;
    return cli::runDialogCommand(*parsed.options, platform, outOverride != nullptr ? *outOverride : out.stream(),
                                 errOverride != nullptr ? *errOverride : err.stream());
}

void CliHarness::stopAtMs(std::uint64_t at)
{
    clock.wakeAt = at;
    stopWhen = [this, at] { return clock.nowMs() >= at; };
}

const std::string& CliHarness::sentSoFar()
{
    const std::vector<WireEvent>& log = ports.wireLog();
    // Only events past scanned_ are appended, so repeated calls add just the new traffic.
    for (; scanned_ < log.size(); ++scanned_) {
        if (log[scanned_].toLogger) {
            sent_.append(log[scanned_].bytes.begin(), log[scanned_].bytes.end());
        }
    }
    return sent_;
}

int CliHarness::stopSignal()
{
    // The write count when stopWhen first holds is kept in stoppedAtWrite; while it is set, each
    // call reports SIGINT without asking stopWhen again.
    if (!stoppedAtWrite && stopWhen && stopWhen()) {
        stoppedAtWrite = ports.writes().size();
    }
    return stoppedAtWrite ? SIGINT : 0;
}

} // namespace quillon
