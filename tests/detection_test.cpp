/*
 * Exercises detectLogger and the detect command against emulated loggers in DialogHarness, reading
 * back both the bytes written to the wire and the sleeps the harness clock recorded. bursts groups
 * the recorded writes by timestamp, so a test can check the wake-up, command and query bytes
 * together with the gaps between them. Other tests check the device and baud rate each connection
 * mode opens, and that every failure shows its message on light red and leaves the port closed.
 * The rest cover when the wake-up and identification steps are tried again, and that a failed
 * detection keeps the earlier detected logger.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identify/detection.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/mode_link.h"

namespace quillon {
namespace {

// The updater's writes grouped by the time they were made: each group is the
// bytes written at one instant, with its time relative to the first.
struct Burst {
    // Milliseconds since the first write, not an absolute clock time.
    std::uint64_t at;
    std::string bytes;
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of bursts.
    bool operator==(const Burst&) const = default;
};

// Merges writes that share a timestamp with the last burst, in recorded order; a write at any
// other time opens a new burst. Writes at 0, 0 and 100 ms give two bursts, at 0 and 100. No writes
// give an empty vector.
std::vector<Burst> bursts(const DialogHarness& h)
{
    std::vector<Burst> out;
    std::uint64_t first = 0;
    for (const WireEvent& e : h.ports.writes()) {
        if (out.empty()) {
            // The first write's time becomes the zero point for every offset.
            first = e.timeMs;
        }
        const std::uint64_t at = e.timeMs - first;
        // Only the last burst is compared, so equal times merge only when they are adjacent.
        if (out.empty() || out.back().at != at) {
            out.push_back({at, ""});
        }
        out.back().bytes.append(e.bytes.begin(), e.bytes.end());
    }
    return out;
}

// The detection unit on a link opened on the harness's logger.
Detection detectOn(DialogHarness& h)
{
    // Opens the link the way the harness's mode does, on its ports, clock and device list, so
    // detectLogger talks to the emulated logger.
    auto link = openModeLink(h.ports, h.clock, h.devices, h.mode);
    if (!link) {
        ADD_FAILURE() << "the port did not open";
        // Records the failure and returns a default Detection, so the test carries on instead of
        // dereferencing an empty link.
        return {};
    }
    // lookupModel is the real model table, not an altered lookup.
    return detectLogger(*link, h.clock, lookupModel, {});
}

// Escapes \r and \n, so a failed comparison prints the line ends readably.
std::ostream& operator<<(std::ostream& os, const Burst& b)
{
    os << "{" << b.at << ", \"";
    for (char c : b.bytes) {
        if (c == '\r') {
            os << "\\r";
        } else if (c == '\n') {
            os << "\\n";
        } else {
            os << c;
        }
    }
    return os << "\"}";
}

TEST(Detection, WireExchangeInOrderWithItsPauses)
{
    LoggerProfile logger = loggerOf("GX485", "3.50");
    // Zero latency makes every gap between bursts one of the updater's fixed pauses.
    logger.replyLatencyMs = 0;
    DialogHarness h(logger);

    const Detection detection = detectOn(h);
    ASSERT_TRUE(detection.found());
    EXPECT_EQ(h.ports.textToLogger(), "\r\n\r\n\r#"
                                      "# 20"
                                      "\r"
                                      "BOOT\r\n");

    // With a logger that answers at once, every gap is one of the fixed
    // pauses: 100 after each wake-up line end, 100 before the reply, 100
    // after "#", 500 after "# 20", 100 before the identification reply; the
    // drain before the bootloader query ends with one empty 2 ms read.
    const std::vector<Burst> expected = {
        {0, "\r\n"}, {100, "\r\n"}, {200, "\r"}, {300, "#"}, {400, "# 20"}, {900, "\r"}, {1002, "BOOT\r\n"},
    };
    // Worked offsets: 900 is 400 plus the 500 ms pause after "# 20", and 1002 is 900 plus the 100
    // ms pause before the identification reply plus the 2 ms empty read of the drain.
    EXPECT_EQ(bursts(h), expected);
    // The bootloader query's reply is followed by its own 100 ms pause.
    const std::vector<std::uint32_t> pauses = {100, 100, 100, 100, 500, 100, 100};
    // Seven sleeps against six gaps, because the last one comes after the final write and has no
    // burst of its own.
    EXPECT_EQ(h.clock.sleeps(), pauses);

    EXPECT_EQ(detection.logger.modelCode, 23);
    EXPECT_EQ(detection.logger.shortName, "GX485");
    EXPECT_EQ(detection.logger.carriedVersion, 3.50F);
    EXPECT_FALSE(detection.logger.noFirmware);
}

TEST(Detection, DetectCommandShowsTheModelAndOpensTheAdapterAt921600)
{
    DialogHarness h(loggerOf("GX485", "3.50"));
    const CommandOutcome outcome = h.detect();
    EXPECT_EQ(outcome.kind, OutcomeKind::VersionJudged);
    // USB mode opens the adapter at 921600 baud.
    EXPECT_EQ(h.ports.baudRate(), 921600U);
    EXPECT_EQ(h.ports.lastOpenedDevice(), "ttyUSB0");
    // Only the first two statuses are compared; later ones carry the version advice.
    const std::vector<std::string> firstStatuses(h.observer.statusHistory.begin(),
                                                 h.observer.statusHistory.begin() + 2);
    EXPECT_EQ(firstStatuses,
              (std::vector<std::string>{"Communicating with the logger", "Device detected successfully"}));
    EXPECT_EQ(h.observer.modelText, "GX485");
    EXPECT_EQ(h.dialog->detected().modelCode, 23);
    EXPECT_EQ(h.dialog->detected().carriedVersion, 3.50F);
}

TEST(Detection, Rs232ModeOpensCom1At115200)
{
    // RS232 mode opens COM1: at 115200 instead of a USB adapter at 921600.
    DialogHarness h(loggerOf("GX110", "1.73", ConnectionMode::Rs232), ConnectionMode::Rs232);
    h.detect();
    EXPECT_EQ(h.ports.lastOpenedDevice(), "COM1:");
    EXPECT_EQ(h.ports.baudRate(), 115200U);
    EXPECT_EQ(h.observer.modelText, "GX110");
}

// One detection failure: how to bring it about, the message it must show and how far the exchange
// got. The model text is "- - -" when no reply was read and "Unknown" when a reply named no known
// model.
struct FailureCase {
    const char* name;
    std::function<void(DialogHarness&, LoggerProfile&)> arrange; // before and after the harness exists
    const char* status;
    bool opened; // the port was opened
    bool sentBootQuery;
    const char* model; // model field afterwards
    OutcomeKind kind;
};

TEST(Detection, EachFailureShowsItsMessageAndReleasesTheLink)
{
    const FailureCase cases[] = {
        {"no adapter", [](DialogHarness& h, LoggerProfile&) { h.devices.ttys = std::vector<TtyEntry>{}; },
         "Error: No USB device found.", false, false, "- - -", OutcomeKind::NoAdapter},
        {"adapter on a port that does not open",
         [](DialogHarness& h, LoggerProfile&) {
             // An adapter the harness cannot open; the message names it COM12 after the number in
             // ttyUSB12.
             h.devices.ttys = std::vector<TtyEntry>{{"ttyUSB12", "ftdi_sio"}};
         },
         "Error: COM12 in use or does not exist.", false, false, "- - -", OutcomeKind::OpenFailed},
        {"device refuses the settings", [](DialogHarness& h, LoggerProfile&) { h.ports.refuseConfigure("ttyUSB0"); },
         "Error: COM0 in use or does not exist.", false, false, "- - -", OutcomeKind::OpenFailed},
        {"silent logger", [](DialogHarness&, LoggerProfile& p) { p.silent = true; },
         "Logger did not respond. Make sure unit is plugged in", true, false, "- - -", OutcomeKind::NoReply},
        {"four-character reply", [](DialogHarness&, LoggerProfile& p) { p.identification = "GX48"; },
         "Logger did not respond. Make sure unit is plugged in", true, false, "- - -", OutcomeKind::NoReply},
        {"zero byte early in the reply", [](DialogHarness&, LoggerProfile& p) { p.zeroByteAt = 3; },
         "Logger did not respond. Make sure unit is plugged in", true, false, "- - -", OutcomeKind::NoReply},
        {"reply names no model", [](DialogHarness&, LoggerProfile& p) { p.identification = "ACME DATA RECORDER"; },
         "Device detection error", true, true, "Unknown", OutcomeKind::NotIdentified},
        // Its "line" never ends: cut by the deadline, it names nothing for sure.
        {"peer that never stops talking",
         [](DialogHarness&, LoggerProfile& p) { p.endlessTalk = EndlessTalk::FromFirstByte; },
         "The logger's answer was cut short.\nCheck the cable and try again.", true, false, "- - -",
         OutcomeKind::AnswerCut},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoggerProfile profile = loggerOf("GX485", "3.50");
        // Built from an empty profile, it only lets arrange run before h exists, so that profile
        // edits take effect when h is built. Each lambda touches only one of its two arguments, so
        // the second call changes nothing twice.
        DialogHarness dummy(LoggerProfile{});
        c.arrange(dummy, profile); // profile changes only
        DialogHarness h(profile);
        c.arrange(h, profile); // harness changes only

        const CommandOutcome outcome = h.detect();
        EXPECT_EQ(outcome.kind, c.kind);
        // No failure kind counts as reaching the goal.
        EXPECT_FALSE(outcome.reachedGoal());
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(h.observer.statusText, c.status);
        EXPECT_EQ(h.observer.statusBackground, kLightRed);
        // The command that ran detection releases the closed link.
        EXPECT_FALSE(h.dialog->linkOpen());
        EXPECT_FALSE(h.ports.isOpen());
        // True only when the port was opened and bytes were written to it; the refused-settings
        // row must not get that far.
        EXPECT_EQ(h.ports.openCount() > 0 && h.ports.writes().size() > 0, c.opened);
        EXPECT_EQ(h.ports.textToLogger().find("BOOT\r\n") != std::string::npos, c.sentBootQuery);
        EXPECT_EQ(h.observer.modelText, c.model);
        // The progress bar is back at zero after every failure.
        EXPECT_EQ(h.observer.barPosition, 0);
    }
}

// Counts carriage returns before the first occurrence of marker. If marker is absent, find gives
// npos and substr keeps the whole text.
int carriageReturnsBefore(const std::string& text, const std::string& marker)
{
    const std::string head = text.substr(0, text.find(marker));
    return static_cast<int>(std::count(head.begin(), head.end(), '\r'));
}

TEST(Detection, SecondWakeUpTryOnlyAfterAShortReply)
{
    {
        LoggerProfile p = loggerOf("GX485", "3.50");
        p.wakeUpReply = "READY>"; // six characters: one try is enough
        DialogHarness h(p);
        detectOn(h);
        EXPECT_EQ(carriageReturnsBefore(h.ports.textToLogger(), "#"), 3);
    }
    {
        LoggerProfile p = loggerOf("GX485", "3.50");
        // Three characters are too short, so a second try adds a fourth carriage return before
        // "#".
        p.wakeUpReply = "OK>";
        DialogHarness h(p);
        detectOn(h);
        EXPECT_EQ(carriageReturnsBefore(h.ports.textToLogger(), "#"), 4);
    }
}

TEST(Detection, FiveCharacterIdentificationIsTriedTwiceAndAccepted)
{
    LoggerProfile p = loggerOf("GX485", "3.50");
    p.identification = "GX350";
    p.wakeUpReply = "GX350";
    DialogHarness h(p);
    const Detection detection = detectOn(h);
    ASSERT_TRUE(detection.found());
    const std::string sent = h.ports.textToLogger();
    const std::string afterCommand = sent.substr(sent.find("# 20") + 4);
    // A five-character identification draws a second carriage return right after "# 20" before it
    // is accepted.
    EXPECT_EQ(afterCommand.substr(0, 2), "\r\r");
    // The model comes from the GX350 identification, not from the profile's GX485.
    EXPECT_EQ(detection.logger.modelCode, 26);
}

TEST(Detection, LowerCaseAndOverlongRepliesAreMatched)
{
    // Unary + turns each lambda without captures into a function pointer, so both fit in one
    // initializer list.
    for (auto change :
         {+[](LoggerProfile& p) { p.lowerCaseReplies = true; }, +[](LoggerProfile& p) { p.longLineLength = 400; }}) {
        LoggerProfile p = loggerOf("GX420", "3.48");
        change(p);
        DialogHarness h(p);
        const Detection detection = detectOn(h);
        // Streaming the identification shows the reply that failed to match.
        EXPECT_TRUE(detection.found()) << detection.identification;
        EXPECT_EQ(detection.logger.shortName, "GX420");
    }
}

TEST(Detection, BootloaderMarkerSkipsTheBootloaderQuery)
{
    // A logger without firmware is detected with noFirmware set, and no BOOT query is sent to it.
    DialogHarness h(loggerOf("GX485", "3.50", ConnectionMode::Usb, true));
    const Detection detection = detectOn(h);
    ASSERT_TRUE(detection.found());
    EXPECT_TRUE(detection.logger.noFirmware);
    EXPECT_EQ(h.ports.textToLogger().find("BOOT"), std::string::npos);
}

TEST(Detection, FailureBeforeMatchingKeepsTheLastModel)
{
    DialogHarness h(loggerOf("GX485", "3.50", ConnectionMode::Usb, true));
    EXPECT_EQ(h.detect().kind, OutcomeKind::NoFirmware);
    ASSERT_TRUE(h.dialog->detected().noFirmware);

    // The second run fails at finding an adapter, before any model is matched.
    h.devices.ttys = std::vector<TtyEntry>{};
    EXPECT_EQ(h.detect().kind, OutcomeKind::NoAdapter);
    // After the failure, detected() still reports the first run's model, version and updatable
    // flag with noFirmware false, while the model field is reset to "- - -".
    const DetectedLogger& d = h.dialog->detected();
    EXPECT_EQ(d.modelCode, 23);
    EXPECT_EQ(d.shortName, "GX485");
    EXPECT_EQ(d.carriedVersion, 3.50F);
    EXPECT_TRUE(d.updatable);
    EXPECT_FALSE(d.noFirmware);
    EXPECT_EQ(h.observer.modelText, "- - -");
}

} // namespace
} // namespace quillon
