/*
 * Tests the Download command end to end through DialogHarness, which joins a dialog to an emulated
 * logger, simulated ports, a virtual clock and a recording observer. Each test builds a harness
 * from a logger profile and runs download() or detect(). It then checks the observer's status
 * text, colours, message boxes and progress bar, the text written to the ports, the clock's
 * recorded sleeps and the emulator's verdict on the image it received. Answers to questions are
 * queued on the observer before the command runs. The observer's hooks (onProgress, onStatus,
 * duringBox) let a test act in the middle of a command.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <algorithm>
#include <string>

#include "app/port_run.h"
#include "app/status_texts.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/recording_inhibitor.h"

namespace quillon {
namespace {

TEST(Download, CompleteUsbDownloadDeliversTheImageIntact)
{
    // A GX485 at 3.40 on the default USB mode, older than the 3.50 image, so the update goes ahead
    // with no question before it.
    DialogHarness h(loggerOf("GX485", "3.40"));
    const CommandOutcome outcome = h.download();
    EXPECT_EQ(outcome.kind, OutcomeKind::Updated) << outcome.status;
    EXPECT_EQ(outcome.logger, LoggerState::Updated);
    EXPECT_EQ(h.observer.statusText, "Logger firmware updated to version 3.50");
    EXPECT_EQ(h.observer.statusBackground, kLightGreen);
    ASSERT_FALSE(h.observer.boxes.empty());
    EXPECT_EQ(h.observer.boxes.back().text, "Logger firmware updated to version 3.50");
    EXPECT_EQ(h.observer.boxes.back().notice, NoticeKind::Updated);
    // The emulator's own count of what reached it: the byte and frame totals of the whole GX485
    // image, and intact only if every frame matched it.
    const TransferVerdict verdict = h.logger.verdict();
    EXPECT_TRUE(verdict.intact) << verdict.problem;
    EXPECT_EQ(verdict.bytes, 271788);
    EXPECT_EQ(verdict.frames, 983);
    // After a success the link is closed and the bar is back at 0, while barHistory keeps every
    // position it passed through.
    EXPECT_FALSE(h.dialog->linkOpen());
    EXPECT_EQ(h.observer.barPosition, 0);
    // The bar went up frame by frame on its way.
    EXPECT_GT(*std::max_element(h.observer.barHistory.begin(), h.observer.barHistory.end()), 90);
}

TEST(Download, CompleteRs232DownloadDeliversTheGx110Image)
{
    // Both the logger profile and the harness are set to RS232; the GX110 at 1.50 is older than
    // its 1.73 image.
    DialogHarness h(loggerOf("GX110", "1.50", ConnectionMode::Rs232), ConnectionMode::Rs232);
    EXPECT_EQ(h.download().kind, OutcomeKind::Updated) << h.observer.statusText;
    EXPECT_EQ(h.observer.statusText, "Logger firmware updated to version 1.73");
    const TransferVerdict verdict = h.logger.verdict();
    EXPECT_TRUE(verdict.intact) << verdict.problem;
    EXPECT_EQ(verdict.bytes, 37416);
    EXPECT_EQ(verdict.frames, 444);
}

// Counts overlapping matches too, because each search restarts one character past the previous
// hit: "aaa" holds "aa" twice. An empty what matches at every position, giving text.size() + 1.
int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(Download, RunsTheWholeDetectionWithOrWithoutAnEarlierDetect)
{
    // The logger already carries 3.50, so the Download stops at the reload question; no answer is
    // queued, and the comment below says it is answered No.
    DialogHarness h(loggerOf("GX485", "3.50"));
    h.download(); // equal versions, the reload question answered No
    // "# 20" is part of the identification command, so each detection adds exactly one; the first
    // Download ran its own detection.
    EXPECT_EQ(occurrences(h.ports.textToLogger(), "# 20"), 1);
    h.detect();
    h.download();
    // The Detect added one and the second Download added another instead of reusing the Detect's
    // result: 1 + 1 + 1 = 3. Each command also opened the port once.
    EXPECT_EQ(occurrences(h.ports.textToLogger(), "# 20"), 3);
    EXPECT_EQ(h.ports.openCount(), 3);
}

TEST(Download, Gx110OverUsbHasNoImage)
{
    DialogHarness h(loggerOf("GX110", "1.73"));
    h.download();
    // Time of the last write, which ends the detection; only pauses come after it.
    const std::uint64_t detectionEnd = h.ports.writes().back().timeMs;
    EXPECT_EQ(h.observer.statusText, "Firmware image load error.");
    EXPECT_EQ(h.observer.statusTextColour, kRed);
    EXPECT_EQ(h.observer.statusBackground, kWhite);
    // No firmware query "F" was ever sent, so the stop came before the version check.
    EXPECT_EQ(h.ports.textToLogger().find("F\r\n"), std::string::npos);
    // 1000 ms, the load, 7000 ms, whatever the load found.
    EXPECT_GE(h.clock.nowMs() - detectionEnd, 8000U);
    const std::vector<std::uint32_t>& sleeps = h.clock.sleeps();
    ASSERT_GE(sleeps.size(), 2U);
    // The last two sleeps are the 1000 ms before and the 7000 ms after the image load, in that
    // order.
    EXPECT_EQ(sleeps[sleeps.size() - 2], 1000U);
    EXPECT_EQ(sleeps.back(), 7000U);
    expectLinkSessionEnded(h);

    // The red text stays until a step sets the text colour again.
    h.detect();
    // Detect sets the colour back to black, which shows that the red came from the failed step and
    // not from the dialog's default.
    EXPECT_EQ(h.observer.statusTextColour, kBlack);

    // Beside the text, which stays as it is, the operator learns the cause:
    // the mode. Another model's missing image gets no such hint.
    h.logger = LoggerEmulator(loggerOf("GX110", "1.73"));
    // runOnPort is called directly because it returns the notes alongside the outcome, which
    // download() does not show here.
    const PortRun run =
        runOnPort(*h.dialog, CommandKind::Download, CommandRequest{ConnectionMode::Usb, {}}, h.clock, {});
    EXPECT_EQ(run.outcome.status, "Firmware image load error.");
    // Exactly one note, the hint about the GX110 on RS232, for a GX110 whose image failed to load
    // on USB.
    EXPECT_EQ(run.notes, std::vector<std::string>{texts::kGx110OnRs232Hint});
    HarnessOptions noImages;
    // An allocator that returns a null buffer makes the image load fail for any model.
    noImages.allocateImage = [] { return std::unique_ptr<std::uint8_t[]>(); };
    DialogHarness other(loggerOf("GX485", "3.40"), ConnectionMode::Usb, noImages);
    const PortRun otherRun =
        runOnPort(*other.dialog, CommandKind::Download, CommandRequest{ConnectionMode::Usb, {}}, other.clock, {});
    EXPECT_EQ(otherRun.outcome.kind, OutcomeKind::ImageLoadError);
    // The same error for a GX485 carries no notes at all.
    EXPECT_TRUE(otherRun.notes.empty());
}

// The RS232 cable carries the GX110's image only: any other model stops
// before a question, an image load or its bootloader.
TEST(Download, Rs232ModeUpdatesTheGx110AndNothingElse)
{
    // One model per row: how the logger is built, and the outcome and final status text expected
    // on the RS232 cable.
    struct Row {
        const char* name;
        std::function<LoggerProfile()> logger;
        OutcomeKind kind;
        std::string status;
    };
    const Row rows[] = {
        {"a GX485", [] { return loggerOf("GX485", "3.40"); }, OutcomeKind::WrongModel,
         "The GX485 is not updated on the RS232 cable.\nSelect USB and connect it through its USB adapter."},
        {"a GX110B identified as such",
         [] {
             LoggerProfile p = loggerOf("GX110B", "3.30");
             // The identification line is overridden, so the model name comes from this text
             // rather than from loggerOf's default.
             p.identification = "VW LOGGER GX110B VER 3.30";
             return p;
         },
         OutcomeKind::WrongModel,
         "The GX110B is not updated on the RS232 cable.\nSelect USB and connect it through its USB adapter."},
        {"a GX110 whose check reply names a GX110C",
         [] {
             LoggerProfile p = loggerOf("GX110", "1.50", ConnectionMode::Rs232);
             // The identification still says GX110, but the reply to the check names a GX110C, and
             // the refusal below names the GX110C: that reply decides the model.
             p.wakeUpReply = "VW GX110C VER 1.50";
             return p;
         },
         OutcomeKind::WrongModel,
         "The GX110C is not updated on the RS232 cable.\nSelect USB and connect it through its USB adapter."},
        {"the GX110 itself", [] { return loggerOf("GX110", "1.50", ConnectionMode::Rs232); }, OutcomeKind::Updated,
         "Logger firmware updated to version 1.73"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DialogHarness h(row.logger(), ConnectionMode::Rs232);
        // Two Yes answers are queued, yet every wrong-model row must show no box at all, so no
        // question was ever asked.
        h.observer.answer(true);
        h.observer.answer(true);
        const CommandOutcome outcome = h.download();
        EXPECT_EQ(outcome.kind, row.kind);
        EXPECT_EQ(h.observer.statusText, row.status);
        // The updating row only checks the image; the checks below apply to the refused models.
        if (row.kind == OutcomeKind::Updated) {
            EXPECT_TRUE(h.logger.verdict().intact);
            continue;
        }
        EXPECT_TRUE(h.observer.boxes.empty());
        // Neither the bootloader command nor any frame went out, and the link session was ended.
        EXPECT_EQ(h.ports.textToLogger().find("BOOT 1"), std::string::npos);
        EXPECT_EQ(h.logger.framesReceived(), 0);
        expectLinkSessionEnded(h);
    }
}

TEST(Download, LoggerWithoutFirmwareGoesStraightToItsBootloader)
{
    // The fourth loggerOf argument is set to true for this logger.
    DialogHarness h(loggerOf("GX485", "3.50", ConnectionMode::Usb, true));
    h.download();
    const std::string sent = h.ports.textToLogger();
    // No firmware query is sent, yet the upload status appears and the whole image arrives intact.
    EXPECT_EQ(sent.find("F\r\n"), std::string::npos);
    EXPECT_NE(std::find(h.observer.statusHistory.begin(), h.observer.statusHistory.end(),
                        "Uploading firmware version 3.50..."),
              h.observer.statusHistory.end());
    EXPECT_TRUE(h.logger.verdict().intact) << h.logger.verdict().problem;
}

// One row of the version decision: the logger's version reply, whether the model is updatable, the
// queued answer, and what the step must show.
struct DecisionCase {
    const char* name;
    const char* reply; // the logger's answer to "F"; the GX420 carries 3.48
    // The GX420 image carries 3.48, so "F,3.48" is equal, "F,3.50" newer and "F,3.4" older.
    bool updatable;
    bool yes; // the answer to the question
    // The status the deciding step sets, which stays on screen only when the command stops there.
    const char* status;
    Rgb background;
    Rgb textColour;
    const char* question; // "" when none is asked
    // True when the bootloader session and the transfer follow the decision.
    bool continues;
};

TEST(Download, DecisionTable)
{
    const std::string current = "Current firmware 3.48 detected.\nUpgrade not required.";
    const std::string newer = "Newer firmware 3.50 detected.\nDowngrade not recommended.";
    // Equal versions on an updatable model add the reload question to the status text.
    const std::string reload = current + "\nDo you want to reload the firmware?";
    const std::string downgrade = newer + "\nAre you sure you want to down grade to version 3.48?";
    // An older version on an updatable model updates without a question, so the queued answer in
    // that row is never read. The reply "F,3.4" is shown as "3.40" in both older rows.
    const DecisionCase cases[] = {
        {"equal, Yes", "F,3.48", true, true, current.c_str(), kLightGreen, kBlack, reload.c_str(), true},
        {"equal, No", "F,3.48", true, false, current.c_str(), kLightGreen, kBlack, reload.c_str(), false},
        {"equal, not updatable", "F,3.48", false, true, current.c_str(), kLightGreen, kBlack, "", false},
        {"newer, Yes", "F,3.50", true, true, newer.c_str(), kLightRed, kBlack, downgrade.c_str(), true},
        {"newer, No", "F,3.50", true, false, newer.c_str(), kLightRed, kBlack, downgrade.c_str(), false},
        {"newer, not updatable", "F,3.50", false, true, newer.c_str(), kLightRed, kBlack, "", false},
        {"older", "F,3.4", true, false, "Outdated firmware 3.40 detected.Upgrading to version 3.48.", kWhite, kBlack,
         "", true},
        {"older, not updatable", "F,3.4", false, true,
         "Outdated firmware 3.40 detected.\nVisit Tarvek Instruments website to download firmware update\n and "
         "upgrade to 3.48.",
         kLightRed, kBlack, "", false},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The profile's version is replaced by each row's firmware reply, so 3.00 is never what
        // the logger reports.
        LoggerProfile p = loggerOf("GX420", "3.00");
        p.firmwareReply = c.reply;
        HarnessOptions options;
        if (!c.updatable) {
            // Wraps the real lookup and clears only the updatable flag, leaving every other model
            // field as lookupModel returns it.
            options.modelLookup = [](std::int32_t code) {
                ModelInfo info = lookupModel(code);
                info.updatable = false;
                return info;
            };
        }
        DialogHarness h(p, ConnectionMode::Usb, options);
        h.observer.answer(c.yes);
        h.download();

        // The status is looked up in the history rather than in the final text, because a run that
        // continues overwrites it with later steps.
        const auto stepStatus = std::find(h.observer.statusHistory.begin(), h.observer.statusHistory.end(), c.status);
        ASSERT_NE(stepStatus, h.observer.statusHistory.end());
        // An empty question string stands for a row in which no question is asked.
        if (std::string(c.question).empty()) {
            // No question; a finished update has its box.
            EXPECT_EQ(h.observer.boxes.size(), c.continues ? 1U : 0U);
        } else {
            // The question, and the box of the finished update after a Yes.
            ASSERT_EQ(h.observer.boxes.size(), c.continues ? 2U : 1U);
            EXPECT_EQ(h.observer.boxes[0].text, c.question);
            EXPECT_TRUE(h.observer.boxes[0].question.has_value());
        }
        if (c.continues) {
            // The bootloader session followed, and the transfer.
            EXPECT_NE(h.ports.textToLogger().find("BOOT 1\r\n"), std::string::npos);
            EXPECT_TRUE(h.logger.transferStarted());
        } else {
            // The status of the step that stopped stays.
            EXPECT_EQ(h.observer.statusText, c.status);
            EXPECT_EQ(h.observer.statusBackground, c.background);
            EXPECT_EQ(h.observer.statusTextColour, c.textColour);
            EXPECT_EQ(h.ports.textToLogger().find("BOOT 1"), std::string::npos);
            expectLinkSessionEnded(h);
        }
    }
}

TEST(Download, BadVersionReplyStopsWithADetectionError)
{
    // Three replies that give no usable version: letters after "F,", a negative number, and a line
    // without the "F," prefix.
    for (const char* reply : {"F,ABCD", "F,-2.5", "GARBAGE"}) {
        SCOPED_TRACE(reply);
        LoggerProfile p = loggerOf("GX420", "3.48");
        p.firmwareReply = reply;
        DialogHarness h(p);
        h.download();
        EXPECT_EQ(h.observer.statusText, "Firmware detection error");
        EXPECT_EQ(h.observer.statusBackground, kLightRed);
        expectLinkSessionEnded(h);
    }
}

TEST(Download, FixedPausesUpToTheBootloader)
{
    LoggerProfile p = loggerOf("GX420", "3.40");
    // Zero reply latency and zero restart time leave only the dialog's fixed pauses in the clock's
    // sleep list.
    p.replyLatencyMs = 0;
    p.restartMs = 0;
    DialogHarness h(p);
    h.download();
    ASSERT_TRUE(h.logger.transferStarted()) << h.observer.statusText;
    // The exact order of sleeps from the button press to the end of the bootloader session; any
    // pause added, dropped or moved breaks the comparison.
    const std::vector<std::uint32_t> expected = {
        100,  100,                                                   // buttons
        100,  100,  100, 100, 500, 100, 100,                         // detection: 1.1 s
        1000, 7000,                                                  // before and after the image load
        100,                                                         // one wake-up try, answered at length
        100,                                                         // before the version reply
        1000,                                                        // before the bootloader session
        100,  50,   50,  50,  50,  50,  50,  50, 50, 2000, 100, 500, // the session
    };
    // Then the frames, a tick every 10 ms.
    ASSERT_GE(h.clock.sleeps().size(), expected.size());
    EXPECT_EQ(std::vector<std::uint32_t>(h.clock.sleeps().begin(), h.clock.sleeps().begin() + expected.size()),
              expected);
    // Adds up the first 14 entries, the pauses before the bootloader session starts: 2 + 7 + 2 + 1
    // + 1 + 1 entries.
    std::uint32_t upToSession = 0;
    for (std::size_t i = 0; i < 14; ++i) {
        upToSession += expected[i];
    }
    // 200 + 1100 + 1000 + 7000 + 100 + 100 + 1000
    EXPECT_EQ(upToSession, 10500U);
}

TEST(Download, DetectAndDownloadAreRefusedWhileATransferRuns)
{
    DialogHarness h(loggerOf("GX110", "1.50", ConnectionMode::Rs232), ConnectionMode::Rs232);
    int refused = 0;
    // At the fifth acknowledged frame, a Detect and a Download are started from inside the running
    // transfer.
    h.observer.onProgress = [&](const TransferProgress& progress) {
        if (progress.framesAcknowledged != 5) {
            return;
        }
        // A front end's event loop may hand a click in while the frames go.
        const std::size_t writesBefore = h.ports.writes().size();
        refused += h.detect().kind == OutcomeKind::Refused ? 1 : 0;
        refused += h.download().kind == OutcomeKind::Refused ? 1 : 0;
        // The refused commands wrote nothing to the port and left the open link as it was.
        EXPECT_EQ(h.ports.writes().size(), writesBefore);
        EXPECT_TRUE(h.dialog->linkOpen());
    };
    EXPECT_EQ(h.download().kind, OutcomeKind::Updated);
    EXPECT_EQ(refused, 2);
    // The transfer that was interrupted by the refused clicks still delivers the whole image.
    EXPECT_TRUE(h.logger.verdict().intact) << h.logger.verdict().problem;
}

TEST(Download, ClicksInsideAMessageBoxWaitForTheCommand)
{
    // Boxes run the front end's event loop: a click on Detect or Download
    // may arrive while one is open.
    for (ConnectionMode mode : {ConnectionMode::Usb, ConnectionMode::Rs232}) {
        // Each model is given the version of its own image, so the reload question appears in both
        // modes.
        DialogHarness h(mode == ConnectionMode::Usb ? loggerOf("GX485", "3.50")
                                                    : loggerOf("GX110", "1.73", ConnectionMode::Rs232),
                        mode);
        // Runs while every box is open, both the reload question and the success box, so both must
        // refuse the clicks.
        h.observer.duringBox = [&] {
            const std::size_t writes = h.ports.writes().size();
            EXPECT_EQ(h.detect().kind, OutcomeKind::Refused);
            EXPECT_EQ(h.download().kind, OutcomeKind::Refused);
            EXPECT_EQ(h.ports.writes().size(), writes);
        };
        // One Yes to the reload question; the test expects no other question.
        h.observer.answer(true); // reload the same version
        EXPECT_EQ(h.download().kind, OutcomeKind::Updated);
        EXPECT_EQ(h.observer.boxes.size(), 2U); // the question and the success box
        EXPECT_TRUE(h.logger.verdict().intact) << h.logger.verdict().problem;
    }
}

} // namespace
} // namespace quillon

namespace quillon {
namespace {

// The GX110's own questions and boxes at its bootloader entry, after the
// Download's version check, as the operator meets them.
TEST(Download, Gx110BootloaderEntryQuestionsAndBoxes)
{
    // The Download's own downgrade question, built from the logger's 1.80 and the 1.73 image.
    const std::string downloadQuestion = "Newer firmware 1.80 detected.\nDowngrade not recommended.\n"
                                         "Are you sure you want to down grade to version 1.73?";
    // The GX110's own question at its bootloader entry, with "\r\n" in the middle where the
    // dialog's texts use "\n".
    const std::string gx110Question =
        "The GX110 is running a newer firmware version(1.80).\r\nAre you sure you want to down grade to version 1.73?";
    const std::string stopped = "GX110 stopped responding. Make sure unit is turned on.";
    const std::string refused = "Can not upgrade the GX110's firmware with this bootloader.";
    struct Row {
        const char* name;
        const char* version;
        std::vector<bool> answers;
        // Whether the logger is replaced by a silent one while the GX110's question is open.
        bool silentAfterQuestion;
        OutcomeKind kind;
        std::vector<RecordingObserver::Box> boxes;
        // The status text after the command has ended, not the status of any intermediate step.
        std::string status; // once the command has ended
    };
    // At 0.90 the logger is older than the image, so no question comes before the refusal, and no
    // answers are queued for that row.
    const Row rows[] = {
        {"No to the GX110's question",
         "1.80",
         {true, false},
         false,
         OutcomeKind::Declined,
         {{downloadQuestion, QuestionKind::Downgrade, {}}, {gx110Question, QuestionKind::Gx110Downgrade, {}}},
         "Download cancelled. The GX110 keeps its firmware."},
        {"Yes to both",
         "1.80",
         {true, true},
         false,
         OutcomeKind::Updated,
         {{downloadQuestion, QuestionKind::Downgrade, {}},
          {gx110Question, QuestionKind::Gx110Downgrade, {}},
          {"Logger firmware updated to version 1.73", {}, NoticeKind::Updated}},
         "Logger firmware updated to version 1.73"},
        {"the unit goes silent at the question",
         "1.80",
         {true, true},
         true,
         OutcomeKind::StoppedResponding,
         {{downloadQuestion, QuestionKind::Downgrade, {}},
          {gx110Question, QuestionKind::Gx110Downgrade, {}},
          {stopped, {}, NoticeKind::Gx110StoppedResponding}},
         stopped},
        {"too old for this bootloader",
         "0.90",
         {},
         false,
         OutcomeKind::CannotUpgrade,
         {{refused, {}, NoticeKind::Gx110CannotUpgrade}},
         refused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DialogHarness h(loggerOf("GX110", row.version, ConnectionMode::Rs232), ConnectionMode::Rs232);
        for (const bool a : row.answers) {
            h.observer.answer(a);
        }
        if (row.silentAfterQuestion) {
            // The swap happens when two boxes have been recorded, that is during the GX110's own
            // question, so the Yes that follows meets a logger that no longer answers.
            h.observer.duringBox = [&h] {
                if (h.observer.boxes.size() == 2) {
                    LoggerProfile silent = loggerOf("GX110", "1.80", ConnectionMode::Rs232);
                    silent.silent = true;
                    h.logger = LoggerEmulator(silent);
                }
            };
        }

        const CommandOutcome outcome = h.download();

        EXPECT_EQ(outcome.kind, row.kind);
        EXPECT_EQ(h.observer.statusText, row.status);
        ASSERT_EQ(h.observer.boxes.size(), row.boxes.size());
        for (std::size_t i = 0; i < row.boxes.size(); ++i) {
            EXPECT_EQ(h.observer.boxes[i].text, row.boxes[i].text);
            EXPECT_EQ(h.observer.boxes[i].question, row.boxes[i].question);
            EXPECT_EQ(h.observer.boxes[i].notice, row.boxes[i].notice);
        }
        // Only a completed update changes the logger; every stop at the bootloader entry leaves it
        // untouched.
        EXPECT_EQ(outcome.logger, row.kind == OutcomeKind::Updated ? LoggerState::Updated : LoggerState::Untouched);
        if (row.kind != OutcomeKind::Updated) {
            expectLinkSessionEnded(h);
            // No row that stopped ever sent the bootloader command.
            EXPECT_EQ(h.ports.textToLogger().find("BOOT 1"), std::string::npos);
        }
    }
}

} // namespace
} // namespace quillon

namespace quillon {
namespace {

// An adapter pulled out during the 7 s pause: the pause ends within 100 ms
// (the port watches its line), the version query that follows fails with its
// own message at once, and the outcome says the line hung up. A port that
// cannot watch its line ends the pause as it was due, and the step after it
// fails as promptly.
TEST(Download, HangUpDuringThePauseFailsTheNextStepAtOnce)
{
    // Runs once with a port that reports the line dropping and once with a port that does not.
    for (const bool watching : {true, false}) {
        SCOPED_TRACE(watching ? "a port that watches its line" : "a port that cannot");
        DialogHarness h(loggerOf("GX485", "3.40"));
        h.ports.watchLine(watching);
        std::optional<std::uint64_t> hangUpAt;
        h.observer.onStatus = [&](const std::string& text) {
            // The hook fires only on the first "Device detected successfully", so the hang-up is
            // scheduled once per run.
            if (text == "Device detected successfully" && !hangUpAt) {
                // 3 s into the pause that follows the image load.
                hangUpAt = h.clock.nowMs() + 1000 + 3000;
                h.logger.hangUpAt(*hangUpAt);
            }
        };

        const CommandOutcome outcome = h.download();

        ASSERT_TRUE(hangUpAt.has_value());
        EXPECT_EQ(outcome.kind, OutcomeKind::VersionUnread);
        EXPECT_EQ(h.observer.statusText, "Firmware detection error");
        EXPECT_EQ(h.observer.statusBackground, kLightRed);
        // The port's I/O error is kept in the outcome, and portErrorNote turns it into the hang-up
        // note shown below.
        EXPECT_EQ(outcome.error, std::errc::io_error);
        EXPECT_EQ(texts::portErrorNote(outcome), "the line hung up (cable pulled or adapter gone): " +
                                                     std::make_error_code(std::errc::io_error).message());
        // A watching port ends the pause at the hang-up. A port that cannot watch waits out the
        // remaining 4000 ms of the pause (7000 - 3000).
        const std::uint64_t stepEnd = watching ? *hangUpAt : *hangUpAt + 4000;
        EXPECT_GE(h.clock.nowMs(), stepEnd);
        // A watching port may notice the drop up to 100 ms late; after that, the failing query
        // must end the step within 10 ms.
        EXPECT_LE(h.clock.nowMs() - stepEnd, watching ? 100U : 10U);
        EXPECT_EQ(h.ports.textToLogger().find("BOOT 1"), std::string::npos);
        expectLinkSessionEnded(h);
    }
}

} // namespace
} // namespace quillon

namespace quillon {
namespace {

// The carried stand-in images reach an emulated logger only: on a port that
// leads to a real device the Download stops before the long pause, the
// version query and the bootloader.
TEST(Download, StandInImagesNeverReachARealLogger)
{
    ASSERT_TRUE(EmbeddedResources().isStandIn("FILE", 148)) << "this repository carries stand-ins";
    for (const bool real : {true, false}) {
        SCOPED_TRACE(real ? "a real device" : "an emulated logger");
        DialogHarness h(loggerOf("GX485", "3.40"));
        // Makes the simulated port pass, or not pass, for a real device; the emulated logger
        // behind it is the same in both runs.
        h.ports.passForRealDevice(real);
        const CommandOutcome outcome = h.download();
        if (!real) {
            EXPECT_EQ(outcome.kind, OutcomeKind::Updated);
            continue;
        }
        // For a port that passes for a real device, the Download ends before the firmware query,
        // the bootloader and the 7000 ms pause.
        EXPECT_EQ(outcome.kind, OutcomeKind::StandInImage);
        EXPECT_EQ(h.observer.statusText, "This build carries stand-in firmware images, made for the logger "
                                         "emulator.\nBuild with the real images to update a real logger (see README).");
        EXPECT_EQ(h.ports.textToLogger().find("F\r\n"), std::string::npos);
        EXPECT_EQ(h.ports.textToLogger().find("BOOT 1"), std::string::npos);
        EXPECT_EQ(std::count(h.clock.sleeps().begin(), h.clock.sleeps().end(), 7000U), 0);
        expectLinkSessionEnded(h);
    }
}

} // namespace
} // namespace quillon

namespace quillon {
namespace {

// A computer that sleeps in the middle of the frames leaves the logger with
// part of an image: every Download holds it awake from the logger's
// detection until the transfer has ended, however it ends; a Detect, which
// changes nothing, holds nothing.
TEST(Download, HoldsTheComputerAwakeUntilTheTransferEnds)
{
    // The reason the inhibitor records with both the hold and the release; it names the model and
    // the port.
    const std::string why = "Updating the firmware of the GX485 on ttyUSB0";
    struct Row {
        const char* name;
        std::function<void(LoggerProfile&)> fault;
        bool stop; // the operator stops it during the transfer
        OutcomeKind kind;
    };
    // Three ways the transfer ends: completed, a logger that falls silent from frame 20, and a
    // stop requested during the frames.
    const Row rows[] = {
        {"updated", {}, false, OutcomeKind::Updated},
        {"failed", [](LoggerProfile& p) { p.silentFromFrame = 20; }, false, OutcomeKind::TransferFailed},
        {"stopped", {}, true, OutcomeKind::Stopped},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingInhibitor inhibitor;
        bool stop = false;
        HarnessOptions options;
        options.inhibitor = &inhibitor;
        // The dialog polls this flag, which the progress hook below sets.
        options.stopRequested = [&stop] { return stop; };
        LoggerProfile profile = loggerOf("GX485", "3.40");
        if (row.fault) {
            row.fault(profile);
        }
        DialogHarness h(profile, ConnectionMode::Usb, options);
        int heldDuringFrames = 0;
        // At frame 10 the hook records how many holds are active and, for the stop row, requests
        // the stop.
        h.observer.onProgress = [&](const TransferProgress& progress) {
            if (progress.framesAcknowledged == 10) {
                heldDuringFrames = inhibitor.heldNow();
                stop = row.stop;
            }
        };
        const CommandOutcome outcome = h.download();
        EXPECT_EQ(outcome.kind, row.kind);
        // During the frames exactly one hold is active, and it is released however the transfer
        // ends.
        EXPECT_EQ(heldDuringFrames, 1);
        EXPECT_EQ(inhibitor.heldNow(), 0);
        // Exactly one hold and one release, in that order, with the same reason.
        EXPECT_EQ(inhibitor.events(), (std::vector<std::string>{"hold: " + why, "release: " + why}));
        EXPECT_EQ(outcome.sleepNote, "");
    }
    {
        SCOPED_TRACE("no logind: one note, and the update goes on");
        RecordingInhibitor inhibitor;
        // The inhibitor refuses to hold; the refusal becomes the outcome's sleepNote, and the
        // update still completes.
        inhibitor.refuseWith("The computer is not kept awake during the update: logind is not running.");
        HarnessOptions options;
        options.inhibitor = &inhibitor;
        DialogHarness h(loggerOf("GX485", "3.40"), ConnectionMode::Usb, options);
        const CommandOutcome outcome = h.download();
        EXPECT_EQ(outcome.kind, OutcomeKind::Updated);
        EXPECT_EQ(outcome.sleepNote, "The computer is not kept awake during the update: logind is not running.");
    }
    {
        SCOPED_TRACE("a Detect");
        RecordingInhibitor inhibitor;
        HarnessOptions options;
        options.inhibitor = &inhibitor;
        DialogHarness h(loggerOf("GX485", "3.40"), ConnectionMode::Usb, options);
        h.detect();
        // A Detect neither holds nor releases anything.
        EXPECT_TRUE(inhibitor.events().empty());
    }
}

} // namespace
} // namespace quillon
