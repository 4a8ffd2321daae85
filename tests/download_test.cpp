#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <algorithm>
#include <string>

#include "tests/support/dialog_harness.h"

namespace quillon {
namespace {

TEST(Download, CompleteUsbDownloadDeliversTheImageIntact)
{
    DialogHarness h(loggerOf("GX485", "3.40"));
    h.dialog->onDownload();
    ASSERT_EQ(h.dialog->transfer().state, TransferState::Ready) << h.surface.statusText;
    EXPECT_FALSE(h.surface.downloadEnabled);
    EXPECT_FALSE(h.surface.detectEnabled);
    h.runTransfer();
    EXPECT_EQ(h.surface.statusText, "Logger firmware updated to version 3.50");
    EXPECT_EQ(h.surface.statusBackground, kLightGreen);
    ASSERT_FALSE(h.surface.boxes.empty());
    EXPECT_EQ(h.surface.boxes.back().text, "Logger firmware updated to version 3.50");
    EXPECT_EQ(h.surface.boxes.back().type, mb::kInformationOk);
    const TransferVerdict verdict = h.logger.verdict();
    EXPECT_TRUE(verdict.intact) << verdict.problem;
    EXPECT_EQ(verdict.bytes, 271788);
    EXPECT_EQ(verdict.frames, 983);
    EXPECT_FALSE(h.dialog->hasLink());
    EXPECT_EQ(h.surface.progress, 0);
    EXPECT_TRUE(h.surface.downloadEnabled);
}

TEST(Download, CompleteRs232DownloadDeliversTheGx110Image)
{
    DialogHarness h(loggerOf("GX110", "1.50", ConnectionMode::Rs232), ConnectionMode::Rs232);
    h.dialog->onDownload();
    ASSERT_EQ(h.dialog->transfer().state, TransferState::Ready) << h.surface.statusText;
    // Both commands stay refused and shown disabled while the frames go.
    EXPECT_FALSE(h.surface.downloadEnabled);
    EXPECT_FALSE(h.surface.detectEnabled);
    h.runTransfer();
    EXPECT_EQ(h.surface.statusText, "Logger firmware updated to version 1.73");
    EXPECT_TRUE(h.surface.downloadEnabled);
    EXPECT_TRUE(h.surface.detectEnabled);
    const TransferVerdict verdict = h.logger.verdict();
    EXPECT_TRUE(verdict.intact) << verdict.problem;
    EXPECT_EQ(verdict.bytes, 37416);
    EXPECT_EQ(verdict.frames, 444);
}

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
    DialogHarness h(loggerOf("GX485", "3.50"));
    h.dialog->onDownload(); // equal versions, the reload question answered No
    EXPECT_EQ(occurrences(h.ports.textToLogger(), "# 20"), 1);
    h.dialog->onDetect();
    h.dialog->onDownload();
    EXPECT_EQ(occurrences(h.ports.textToLogger(), "# 20"), 3);
    EXPECT_EQ(h.ports.openCount(), 3);
}

TEST(Download, Gx110OverUsbHasNoImage)
{
    DialogHarness h(loggerOf("GX110", "1.73"));
    h.dialog->onDownload();
    const std::uint64_t detectionEnd = h.ports.writes().back().timeMs;
    EXPECT_EQ(h.surface.statusText, "Firmware image load error.");
    EXPECT_EQ(h.surface.statusTextColour, kRed);
    EXPECT_EQ(h.surface.statusBackground, kWhite);
    EXPECT_EQ(h.ports.textToLogger().find("F\r\n"), std::string::npos);
    // 1000 ms, the load, 7000 ms, whatever the load found.
    EXPECT_GE(h.clock.nowMs() - detectionEnd, 8000U);
    const std::vector<std::uint32_t>& sleeps = h.clock.sleeps();
    ASSERT_GE(sleeps.size(), 2U);
    EXPECT_EQ(sleeps[sleeps.size() - 2], 1000U);
    EXPECT_EQ(sleeps.back(), 7000U);
    expectLinkSessionEnded(h);

    // The red text stays until a step sets the text colour again.
    h.dialog->onDetect();
    EXPECT_EQ(h.surface.statusTextColour, kBlack);
}

// The RS232 cable carries the GX110's image only: any other model stops
// before a question, an image load or its bootloader.
TEST(Download, Rs232ModeUpdatesTheGx110AndNothingElse)
{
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
             p.identification = "VW LOGGER GX110B VER 3.30";
             return p;
         },
         OutcomeKind::WrongModel,
         "The GX110B is not updated on the RS232 cable.\nSelect USB and connect it through its USB adapter."},
        {"a GX110 whose check reply names a GX110C",
         [] {
             LoggerProfile p = loggerOf("GX110", "1.50", ConnectionMode::Rs232);
             p.wakeUpReply = "VW GX110C VER 1.50";
             return p;
         },
         OutcomeKind::WrongModel,
         "The GX110C is not updated on the RS232 cable.\nSelect USB and connect it through its USB adapter."},
        {"the GX110 itself", [] { return loggerOf("GX110", "1.50", ConnectionMode::Rs232); },
         OutcomeKind::TransferStarted, "Downloading new firmware..."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DialogHarness h(row.logger(), ConnectionMode::Rs232);
        h.surface.answer(MessageAnswer::Yes);
        h.surface.answer(MessageAnswer::Yes);
        const CommandOutcome outcome = h.dialog->onDownload();
        EXPECT_EQ(outcome.kind, row.kind);
        EXPECT_EQ(h.surface.statusText, row.status);
        if (row.kind == OutcomeKind::TransferStarted) {
            h.runTransfer();
            EXPECT_EQ(h.surface.statusText, "Logger firmware updated to version 1.73");
            EXPECT_TRUE(h.logger.verdict().intact);
            continue;
        }
        EXPECT_TRUE(h.surface.boxes.empty());
        EXPECT_EQ(h.ports.textToLogger().find("BOOT 1"), std::string::npos);
        EXPECT_EQ(h.logger.framesReceived(), 0);
        expectLinkSessionEnded(h);
    }
}

TEST(Download, LoggerWithoutFirmwareGoesStraightToItsBootloader)
{
    DialogHarness h(loggerOf("GX485", "3.50", ConnectionMode::Usb, true));
    h.dialog->onDownload();
    const std::string sent = h.ports.textToLogger();
    EXPECT_EQ(sent.find("F\r\n"), std::string::npos);
    EXPECT_NE(
        std::find(h.surface.statusHistory.begin(), h.surface.statusHistory.end(), "Uploading firmware version 3.50..."),
        h.surface.statusHistory.end());
    ASSERT_EQ(h.dialog->transfer().state, TransferState::Ready) << h.surface.statusText;
    h.runTransfer();
    EXPECT_TRUE(h.logger.verdict().intact) << h.logger.verdict().problem;
}

struct DecisionCase {
    const char* name;
    const char* reply; // the logger's answer to "F"; the GX420 carries 3.48
    bool updatable;
    MessageAnswer answer;
    const char* status;
    Rgb background;
    Rgb textColour;
    const char* question; // "" when none is asked
    bool continues;
};

TEST(Download, DecisionTable)
{
    const std::string current = "Current firmware 3.48 detected.\nUpgrade not required.";
    const std::string newer = "Newer firmware 3.50 detected.\nDowngrade not recommended.";
    const std::string reload = current + "\nDo you want to reload the firmware?";
    const std::string downgrade = newer + "\nAre you sure you want to down grade to version 3.48?";
    const DecisionCase cases[] = {
        {"equal, Yes", "F,3.48", true, MessageAnswer::Yes, current.c_str(), kLightGreen, kBlack, reload.c_str(), true},
        {"equal, No", "F,3.48", true, MessageAnswer::No, current.c_str(), kLightGreen, kBlack, reload.c_str(), false},
        {"equal, not updatable", "F,3.48", false, MessageAnswer::Yes, current.c_str(), kLightGreen, kBlack, "", false},
        {"newer, Yes", "F,3.50", true, MessageAnswer::Yes, newer.c_str(), kLightRed, kBlack, downgrade.c_str(), true},
        {"newer, No", "F,3.50", true, MessageAnswer::No, newer.c_str(), kLightRed, kBlack, downgrade.c_str(), false},
        {"newer, not updatable", "F,3.50", false, MessageAnswer::Yes, newer.c_str(), kLightRed, kBlack, "", false},
        {"older", "F,3.4", true, MessageAnswer::No, "Outdated firmware 3.40 detected.Upgrading to version 3.48.",
         kWhite, kBlack, "", true},
        {"older, not updatable", "F,3.4", false, MessageAnswer::Yes,
         "Outdated firmware 3.40 detected.\nVisit Tarvek Instruments website to download firmware update\n and "
         "upgrade to 3.48.",
         kLightRed, kBlack, "", false},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoggerProfile p = loggerOf("GX420", "3.00");
        p.firmwareReply = c.reply;
        HarnessOptions options;
        if (!c.updatable) {
            options.modelLookup = [](std::int32_t code) {
                ModelInfo info = lookupModel(code);
                info.updatable = false;
                return info;
            };
        }
        DialogHarness h(p, ConnectionMode::Usb, options);
        h.surface.answer(c.answer);
        h.dialog->onDownload();

        const auto stepStatus = std::find(h.surface.statusHistory.begin(), h.surface.statusHistory.end(), c.status);
        ASSERT_NE(stepStatus, h.surface.statusHistory.end());
        if (std::string(c.question).empty()) {
            EXPECT_TRUE(h.surface.boxes.empty());
        } else {
            ASSERT_EQ(h.surface.boxes.size(), 1U);
            EXPECT_EQ(h.surface.boxes[0].text, c.question);
            EXPECT_EQ(h.surface.boxes[0].type, mb::kExclamationYesNo);
        }
        if (c.continues) {
            // The bootloader session followed and armed the transfer.
            EXPECT_NE(h.ports.textToLogger().find("BOOT 1\r\n"), std::string::npos);
            EXPECT_EQ(h.dialog->transfer().state, TransferState::Ready);
        } else {
            // The status of the step that stopped stays.
            EXPECT_EQ(h.surface.statusText, c.status);
            EXPECT_EQ(h.surface.statusBackground, c.background);
            EXPECT_EQ(h.surface.statusTextColour, c.textColour);
            EXPECT_EQ(h.ports.textToLogger().find("BOOT 1"), std::string::npos);
            expectLinkSessionEnded(h);
        }
    }
}

TEST(Download, BadVersionReplyStopsWithADetectionError)
{
    for (const char* reply : {"F,ABCD", "F,-2.5", "GARBAGE"}) {
        SCOPED_TRACE(reply);
        LoggerProfile p = loggerOf("GX420", "3.48");
        p.firmwareReply = reply;
        DialogHarness h(p);
        h.dialog->onDownload();
        EXPECT_EQ(h.surface.statusText, "Firmware detection error");
        EXPECT_EQ(h.surface.statusBackground, kLightRed);
        expectLinkSessionEnded(h);
    }
}

TEST(Download, FixedPausesUpToTheBootloader)
{
    LoggerProfile p = loggerOf("GX420", "3.40");
    p.replyLatencyMs = 0;
    p.restartMs = 0;
    DialogHarness h(p);
    h.dialog->onDownload();
    ASSERT_EQ(h.dialog->transfer().state, TransferState::Ready) << h.surface.statusText;
    const std::vector<std::uint32_t> expected = {
        100,  100,                                                   // buttons
        100,  100,  100, 100, 500, 100, 100,                         // detection: 1.1 s
        1000, 7000,                                                  // before and after the image load
        100,                                                         // one wake-up try, answered at length
        100,                                                         // before the version reply
        1000,                                                        // before the bootloader session
        100,  50,   50,  50,  50,  50,  50,  50, 50, 2000, 100, 500, // the session
    };
    EXPECT_EQ(h.clock.sleeps(), expected);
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
    h.dialog->onDownload();
    ASSERT_EQ(h.dialog->transfer().state, TransferState::Ready);
    h.dialog->onTransferTick();
    const std::size_t writesBefore = h.ports.writes().size();
    h.dialog->onDetect();
    h.dialog->onDownload();
    EXPECT_EQ(h.ports.writes().size(), writesBefore);
    EXPECT_TRUE(h.dialog->linkOpen());
    h.runTransfer();
    EXPECT_TRUE(h.logger.verdict().intact) << h.logger.verdict().problem;
}

TEST(Download, ClicksAndCloseInsideAMessageBoxWaitForTheCommand)
{
    // Boxes run the front end's event loop: a click on Detect, Download or
    // the close button may arrive while one is open.
    for (ConnectionMode mode : {ConnectionMode::Usb, ConnectionMode::Rs232}) {
        DialogHarness h(mode == ConnectionMode::Usb ? loggerOf("GX485", "3.50")
                                                    : loggerOf("GX110", "1.73", ConnectionMode::Rs232),
                        mode);
        bool closeRefused = true;
        h.surface.duringBox = [&] {
            const std::size_t writes = h.ports.writes().size();
            closeRefused = closeRefused && !h.dialog->onClose();
            h.dialog->onDetect();
            h.dialog->onDownload();
            EXPECT_EQ(h.ports.writes().size(), writes);
        };
        h.surface.answer(MessageAnswer::Yes); // reload the same version
        h.dialog->onDownload();
        h.runTransfer();
        EXPECT_TRUE(closeRefused);
        EXPECT_EQ(h.surface.boxes.size(), 2U); // the question and the success box
        EXPECT_TRUE(h.logger.verdict().intact) << h.logger.verdict().problem;
        EXPECT_TRUE(h.dialog->onClose());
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
    const std::string downloadQuestion = "Newer firmware 1.80 detected.\nDowngrade not recommended.\n"
                                         "Are you sure you want to down grade to version 1.73?";
    const std::string gx110Question =
        "The GX110 is running a newer firmware version(1.80).\r\nAre you sure you want to down grade to version 1.73?";
    const std::string stopped = "GX110 stopped responding. Make sure unit is turned on.";
    const std::string refused = "Can not upgrade the GX110's firmware with this bootloader.";
    struct Row {
        const char* name;
        const char* version;
        std::vector<MessageAnswer> answers;
        bool silentAfterQuestion;
        OutcomeKind kind;
        std::vector<RecordingSurface::Box> boxes;
        std::string status; // once the command has ended
    };
    const Row rows[] = {
        {"No to the GX110's question",
         "1.80",
         {MessageAnswer::Yes, MessageAnswer::No},
         false,
         OutcomeKind::Declined,
         {{downloadQuestion, 0x34}, {gx110Question, 0x34}},
         "Download cancelled. The GX110 keeps its firmware."},
        {"Yes to both",
         "1.80",
         {MessageAnswer::Yes, MessageAnswer::Yes},
         false,
         OutcomeKind::TransferStarted,
         {{downloadQuestion, 0x34}, {gx110Question, 0x34}},
         "Downloading new firmware..."},
        {"the unit goes silent at the question",
         "1.80",
         {MessageAnswer::Yes, MessageAnswer::Yes},
         true,
         OutcomeKind::StoppedResponding,
         {{downloadQuestion, 0x34}, {gx110Question, 0x34}, {stopped, 0x00}},
         stopped},
        {"too old for this bootloader", "0.90", {}, false, OutcomeKind::CannotUpgrade, {{refused, 0x30}}, refused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DialogHarness h(loggerOf("GX110", row.version, ConnectionMode::Rs232), ConnectionMode::Rs232);
        for (MessageAnswer a : row.answers) {
            h.surface.answer(a);
        }
        if (row.silentAfterQuestion) {
            h.surface.duringBox = [&h] {
                if (h.surface.boxes.size() == 2) {
                    LoggerProfile silent = loggerOf("GX110", "1.80", ConnectionMode::Rs232);
                    silent.silent = true;
                    h.logger = LoggerEmulator(silent);
                }
            };
        }

        const CommandOutcome outcome = h.dialog->onDownload();

        EXPECT_EQ(outcome.kind, row.kind);
        EXPECT_EQ(h.surface.statusText, row.status);
        ASSERT_EQ(h.surface.boxes.size(), row.boxes.size());
        for (std::size_t i = 0; i < row.boxes.size(); ++i) {
            EXPECT_EQ(h.surface.boxes[i].text, row.boxes[i].text);
            EXPECT_EQ(h.surface.boxes[i].type, row.boxes[i].type);
        }
        EXPECT_EQ(outcome.logger,
                  row.kind == OutcomeKind::TransferStarted ? LoggerState::InBootloaderNoImage : LoggerState::Untouched);
        if (row.kind != OutcomeKind::TransferStarted) {
            expectLinkSessionEnded(h);
            EXPECT_EQ(h.ports.textToLogger().find("BOOT 1"), std::string::npos);
        }
    }
}

} // namespace
} // namespace quillon

namespace quillon {
namespace {

// An adapter pulled out during the 7 s pause: the version query that follows
// fails with its own message as soon as it meets the dead port, without
// waiting out its reads and pauses.
TEST(Download, HangUpDuringThePauseFailsTheNextStepAtOnce)
{
    DialogHarness h(loggerOf("GX485", "3.40"));
    std::optional<std::uint64_t> hangUpAt;
    h.surface.onStatus = [&](const std::string& text) {
        if (text == "Device detected successfully" && !hangUpAt) {
            // 3 s into the pause that follows the image load.
            hangUpAt = h.clock.nowMs() + 1000 + 3000;
            h.logger.hangUpAt(*hangUpAt);
        }
    };

    const CommandOutcome outcome = h.dialog->onDownload();

    ASSERT_TRUE(hangUpAt.has_value());
    EXPECT_EQ(outcome.kind, OutcomeKind::VersionUnread);
    EXPECT_EQ(h.surface.statusText, "Firmware detection error");
    EXPECT_EQ(h.surface.statusBackground, kLightRed);
    const std::uint64_t pauseEnd = *hangUpAt + 4000;
    EXPECT_LE(h.clock.nowMs() - pauseEnd, 10U);
    EXPECT_EQ(h.ports.textToLogger().find("BOOT 1"), std::string::npos);
    expectLinkSessionEnded(h);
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
        h.ports.passForRealDevice(real);
        const CommandOutcome outcome = h.dialog->onDownload();
        if (!real) {
            EXPECT_EQ(outcome.kind, OutcomeKind::TransferStarted);
            continue;
        }
        EXPECT_EQ(outcome.kind, OutcomeKind::StandInImage);
        EXPECT_EQ(h.surface.statusText, "This build carries stand-in firmware images, made for the logger "
                                        "emulator.\nBuild with the real images to update a real logger (see README).");
        EXPECT_EQ(h.ports.textToLogger().find("F\r\n"), std::string::npos);
        EXPECT_EQ(h.ports.textToLogger().find("BOOT 1"), std::string::npos);
        EXPECT_EQ(std::count(h.clock.sleeps().begin(), h.clock.sleeps().end(), 7000U), 0);
        expectLinkSessionEnded(h);
    }
}

} // namespace
} // namespace quillon
