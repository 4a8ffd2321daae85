// quillon-cli's detect and download in process: the terminal front end's own
// code (stop requests, notes, the history record, --json, lost output)
// driven against the emulated logger on virtual time.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/dialog_command.h"
#include "cli/history_json.h"
#include "platform/linux/sha256_digest.h"
#include "tests/support/captured_stream.h"
#include "tests/support/cli_harness.h"
#include "tests/support/pseudo_keyboard.h"

namespace quillon {
namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A stop at each phase of a Download: nothing more reaches the logger, the
// note on standard error says where the logger is left, and the record says
// the command stopped there.
TEST(CliStopRequest, EachPhaseEndsAtOnceAndTheNoteTellsWhereTheLoggerIsLeft)
{
    const std::uint64_t start = VirtualClock::kStartMs;
    struct Row {
        const char* name;
        std::function<void(CliHarness&, PseudoKeyboard&)> arrange;
        std::string version;
        OutcomeKind kind;
        std::string note;
        std::string outcome;
        std::string step;
    };
    const std::string untouched = "quillon-cli: stopped (interrupted): nothing was sent that changes the logger";
    const Row rows[] = {
        {"during the detection", [start](CliHarness& h, PseudoKeyboard&) { h.stopAtMs(start + 300); }, "3.40",
         OutcomeKind::Stopped, untouched, "stopped", "detect"},
        {"in the 7 s pause", [start](CliHarness& h, PseudoKeyboard&) { h.stopAtMs(start + 4000); }, "3.40",
         OutcomeKind::Stopped, untouched, "stopped", "image"},
        // The question on the terminal ends with No: the logger is left alone.
        {"at the question",
         [](CliHarness& h, PseudoKeyboard& keyboard) {
             h.inputFd = keyboard.terminal();
             h.stopWhen = [&h] { return contains(h.out.text(), "[y/N]"); };
         },
         "3.50", OutcomeKind::Stopped, untouched, "stopped", "question"},
        // "BOOT 1\r\n" goes out one byte every 50 ms: cut after "BOO" it
        // restarts nothing.
        {"inside the restart command",
         [](CliHarness& h, PseudoKeyboard&) {
             h.stopWhen = [&h] {
                 // After the two "BOOT\r\n" probes (detection's and the entry's).
                 const std::string& sent = h.sentSoFar();
                 const bool afterProbes = sent.find("BOOT\r\n", sent.find("BOOT\r\n") + 1) != std::string::npos;
                 return afterProbes && sent.size() >= 3 && sent.compare(sent.size() - 3, 3, "BOO") == 0;
             };
         },
         "3.40", OutcomeKind::Stopped, untouched, "stopped", "bootloader"},
        {"while the logger restarts into its bootloader",
         [](CliHarness& h, PseudoKeyboard&) { h.stopWhen = [&h] { return contains(h.sentSoFar(), "BOOT 1\r\n"); }; },
         "3.40", OutcomeKind::Stopped,
         "quillon-cli: stopped (interrupted): the logger waits in its bootloader with no firmware: run the "
         "download again",
         "stopped", "bootloader"},
        {"during the transfer",
         [](CliHarness& h, PseudoKeyboard&) { h.stopWhen = [&h] { return h.logger.framesReceived() >= 5; }; }, "3.40",
         OutcomeKind::Stopped, "quillon-cli: stopped (interrupted): the logger holds only part of the image (",
         "stopped", "transfer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CliHarness h(loggerOf("GX485", row.version));
        PseudoKeyboard keyboard;
        row.arrange(h, keyboard);
        const std::vector<std::string> answers =
            row.step == "question" ? std::vector<std::string>{} : std::vector<std::string>{"--yes"};
        std::vector<std::string> args{"download", "--usb"};
        args.insert(args.end(), answers.begin(), answers.end());

        EXPECT_EQ(h.run(args), 1);

        ASSERT_TRUE(h.stoppedAtWrite.has_value());
        EXPECT_EQ(h.writesAfterStop(), 0U);
        const std::string err = h.err.text();
        EXPECT_TRUE(contains(err, row.note)) << err;
        if (row.note == untouched) {
            EXPECT_FALSE(contains(h.sentSoFar(), "BOOT 1")) << "the logger was put into its bootloader";
        }
        ASSERT_EQ(h.history.records.size(), 1U);
        const UpdateRecord& record = h.history.records.front();
        EXPECT_EQ(record.outcome, row.outcome);
        EXPECT_EQ(record.step, row.step);
        if (row.step == "transfer") {
            EXPECT_GT(record.bytesAcknowledged, 0);
            EXPECT_TRUE(contains(err, "(" + std::to_string(record.bytesAcknowledged) + " of 271788 bytes)")) << err;
            EXPECT_FALSE(h.logger.verdict().intact);
        } else {
            EXPECT_EQ(record.bytesAcknowledged, 0);
        }
    }
}

TEST(CliStopRequest, StopInThePauseEndsInsideIt)
{
    CliHarness h(loggerOf("GX485", "3.40"));
    const std::uint64_t stopAt = VirtualClock::kStartMs + 4000;
    h.stopAtMs(stopAt);
    EXPECT_EQ(h.run({"download", "--usb", "--yes"}), 1);
    // Not after the rest of the 7 s: the pause was cut short where it stood.
    EXPECT_LT(h.clock.nowMs() - stopAt, 100U);
    EXPECT_TRUE(contains(h.out.text(), "Stopped. Nothing was sent that changes the logger.")) << h.out.text();
}

// A Download that updates the logger leaves one record with every field the
// front end knows, and its --json object is that record with the program's
// own two fields.
TEST(CliCommand, DownloadRecordsItsUpdateAndPrintsItAsJson)
{
    CliHarness h(loggerOf("GX485", "3.40"));
    const int status = h.run({"download", "--usb", "--yes", "--json"});
    EXPECT_EQ(status, 0) << h.err.text();
    EXPECT_TRUE(h.logger.verdict().intact);

    ASSERT_EQ(h.history.records.size(), 1U);
    const UpdateRecord& record = h.history.records.front();
    const std::vector<std::uint8_t> image = carriedImage(148);
    EXPECT_EQ(record.frontEnd, "cli");
    EXPECT_EQ(record.command, "download");
    EXPECT_EQ(record.connectionMode, "usb");
    EXPECT_EQ(record.device, "ttyUSB0");
    EXPECT_EQ(record.usbVendor, "0403");
    EXPECT_EQ(record.usbProduct, "6001");
    EXPECT_EQ(record.usbSerial, "FT4XK2QB");
    EXPECT_EQ(record.model, "GX485");
    EXPECT_EQ(record.versionFound, "3.40");
    EXPECT_EQ(record.imageId, 148);
    EXPECT_EQ(record.imageSha256, sha256Hex(image.data(), image.size()));
    EXPECT_EQ(record.outcome, "updated");
    EXPECT_EQ(record.step, "");
    EXPECT_EQ(record.bytesAcknowledged, static_cast<std::int64_t>(image.size()));
    EXPECT_EQ(record.imageLength, static_cast<std::int64_t>(image.size()));
    // On virtual time the duration is exact: the clock moved only for the run.
    EXPECT_EQ(record.durationMs, static_cast<std::int64_t>(h.clock.nowMs() - VirtualClock::kStartMs));
    EXPECT_EQ(record.time.size(), 24U) << record.time;

    // Standard output holds the object and nothing else; the operator's
    // texts went to standard error.
    const std::string out = h.out.text();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out, cli::outcomeJsonLine(record, "updated", 0) + "\n");
    const nlohmann::json object = nlohmann::json::parse(out);
    EXPECT_EQ(object["exit_status"], 0);
    EXPECT_EQ(object["logger_left"], "updated");
    EXPECT_EQ(object["frames_acknowledged"], record.framesAcknowledged);
    EXPECT_TRUE(contains(h.err.text(), "Logger firmware updated to version 3.50")) << h.err.text();
}

// After "BOOT 1" a line that sends the ready byte and then 0x11 without end
// would pass every frame: the run fails as a noisy line, exit 1, and says
// where the logger truly is.
TEST(CliCommand, AStreamOfAcknowledgementsIsANoisyLineNotAnUpdate)
{
    LoggerProfile profile = loggerOf("GX485", "3.40");
    profile.endlessTalk = EndlessTalk::AfterReady;
    profile.talkByte = 0x11;
    CliHarness h(profile);
    EXPECT_EQ(h.run({"download", "--usb", "--yes", "--json"}), 1);
    const nlohmann::json object = nlohmann::json::parse(h.out.text());
    EXPECT_EQ(object["outcome"], "failed");
    EXPECT_EQ(object["step"], "transfer");
    EXPECT_EQ(object["logger_left"], "bootloader_without_firmware");
    EXPECT_EQ(object["frames_acknowledged"], 0);
    EXPECT_GT(object["unexpected_bytes"].get<int>(), 0);
    EXPECT_TRUE(contains(h.err.text(), "the line never fell quiet")) << h.err.text();
    EXPECT_TRUE(contains(h.err.text(), "unexpected bytes during the transfer: check the cable")) << h.err.text();
    EXPECT_EQ(h.logger.framesReceived(), 0);
}

// A port that is not the emulator's own gets no stand-in image, unless the
// operator vouches for their own emulator.
TEST(CliCommand, StandInImagesGoElsewhereOnlyWithTheOperatorsWord)
{
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        CliHarness h(loggerOf("GX485", "3.40"));
        h.ports.passForRealDevice(true);
        std::vector<std::string> args{"download", "--usb", "--yes"};
        if (allowed) {
            args.push_back("--allow-stand-in-images");
        }
        EXPECT_EQ(h.run(args), allowed ? 0 : 1) << h.err.text();
        EXPECT_EQ(h.logger.verdict().intact, allowed);
        EXPECT_EQ(contains(h.out.text(), "stand-in firmware images"), !allowed) << h.out.text();
    }
}

TEST(CliCommand, HistoryThatCannotBeWrittenCostsOneLineAndChangesNothing)
{
    CliHarness h(loggerOf("GX485", "3.50"));
    h.history.warning = "history not written: /nowhere/history.sqlite: unable to open database file";
    EXPECT_EQ(h.run({"detect", "--usb"}), 0);
    EXPECT_EQ(h.err.text(), "quillon-cli: " + h.history.warning + "\n");
    EXPECT_TRUE(contains(h.out.text(), "Upgrade not required.")) << h.out.text();
}

// No adapter: no port was opened, so nothing is recorded; the script still
// gets its object and the operator the hint.
TEST(CliCommand, NoAdapterLeavesNoRecordButAnswersTheScript)
{
    CliHarness h(loggerOf("GX485", "3.50"));
    h.devices.ttys = std::vector<TtyEntry>{};
    EXPECT_EQ(h.run({"detect", "--usb", "--json"}), 1);
    EXPECT_TRUE(h.history.records.empty());
    EXPECT_EQ(h.ports.openCount(), 0);
    const nlohmann::json object = nlohmann::json::parse(h.out.text());
    EXPECT_EQ(object["outcome"], "failed");
    EXPECT_EQ(object["step"], "open");
    EXPECT_EQ(object["device"], "");
    EXPECT_EQ(object["exit_status"], 1);
    EXPECT_TRUE(contains(h.err.text(), "no FTDI USB serial adapter found")) << h.err.text();
}

// No adapter found: what keeps the adapters that are there from being used,
// with its cure, follows the hint.
TEST(CliCommand, NoAdapterNamesWhatKeepsTheAdaptersThereFromBeingUsed)
{
    CliHarness h(loggerOf("GX485", "3.50"));
    h.devices.ttys = std::vector<TtyEntry>{};
    h.adapterDiagnosis = [] {
        return std::vector<std::string>{"problem  USB 1-2 (0403:6001): no tty: claimed by brltty (pid 812)",
                                        "         cure: remove brltty when no braille display is used"};
    };
    EXPECT_EQ(h.run({"detect", "--usb"}), 1);
    const std::string err = h.err.text();
    const auto hint = err.find("no FTDI USB serial adapter found");
    const auto finding = err.find("quillon-cli: problem  USB 1-2 (0403:6001): no tty: claimed by brltty (pid 812)\n"
                                  "quillon-cli:          cure: remove brltty when no braille display is used\n");
    ASSERT_NE(hint, std::string::npos) << err;
    ASSERT_NE(finding, std::string::npos) << err;
    EXPECT_LT(hint, finding);
}

// Standard output gone (its reader left): the Download still updates the
// logger, for the logger matters more than the screen, and the exit status
// and standard error tell that the operator did not see the end.
TEST(CliCommand, LostStandardOutputDoesNotStopTheUpdate)
{
    // As the program does: a reader that left is a failed write, not the end.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    ::close(pipeFds[0]);
    cli::TerminalStream gone(pipeFds[1]);

    CliHarness h(loggerOf("GX485", "3.40"));
    h.outOverride = &gone;
    EXPECT_EQ(h.run({"download", "--usb", "--yes"}), 1);
    ::close(pipeFds[1]);
    ::sigaction(SIGPIPE, &before, nullptr);

    EXPECT_TRUE(gone.lost());
    EXPECT_TRUE(h.logger.verdict().intact);
    EXPECT_TRUE(
        contains(h.err.text(), "quillon-cli: standard output is gone; the last status was: Logger firmware updated"))
        << h.err.text();
    ASSERT_EQ(h.history.records.size(), 1U);
    EXPECT_EQ(h.history.records.front().outcome, "updated");
}

// --trace: every byte the logger got and sent, in order, in the trace's
// format; a trace that standard error cannot take in time loses lines and
// says how many, and the update goes on.
TEST(CliCommand, TraceShowsTheWireAndCountsWhatItLost)
{
    {
        CliHarness h(loggerOf("GX485", "3.50"));
        EXPECT_EQ(h.run({"detect", "--usb", "--trace"}), 0);
        const std::string err = h.err.text();
        EXPECT_TRUE(contains(err, "] open ttyUSB0\n")) << err;
        EXPECT_TRUE(contains(err, "] 921600 baud, 8N1, no flow control: set\n")) << err;
        EXPECT_TRUE(contains(err, "] -> 42  \"B\"\n")) << err;
        EXPECT_TRUE(contains(err, "] <- 42 4F 4F 54 20 4F 4B 0D 0A  \"BOOT OK\\r\\n\"\n")) << err;
        EXPECT_TRUE(contains(err, "] close ttyUSB0\n")) << err;
        EXPECT_FALSE(contains(err, "lost")) << err;
    }
    {
        // No room for a trace line to wait: every one is lost and counted,
        // and the update goes on.
        CliHarness h(loggerOf("GX485", "3.40"));
        h.traceBudgetBytes = 1;
        EXPECT_EQ(h.run({"download", "--usb", "--yes", "--trace"}), 0);
        EXPECT_TRUE(h.logger.verdict().intact);
        const std::string err = h.err.text();
        EXPECT_TRUE(contains(err, " trace lines were lost: standard error did not take them in time\n")) << err;
    }
}

} // namespace
} // namespace quillon
