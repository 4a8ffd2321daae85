#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "app/status_texts.h"
#include "app/update_record.h"
#include "tests/support/dialog_harness.h"

// The worst a line can do to a logger: make it take another model's image,
// or make the updater say "updated" for an image the logger never took. Each
// case here is a line that tries one of the two.

namespace quillon {
namespace {

bool restartSent(const DialogHarness& h)
{
    return h.ports.textToLogger().find("BOOT 1") != std::string::npos;
}

// A GX155B or a GXT21B whose identification is cut (a slow line that misses
// the deadline, or a zero byte) reads as the model its name begins with: a
// GX155 or the plain tilt logger. Neither command may name a model from it,
// and no image goes out.
struct CutCase {
    const char* name;
    const char* model;
    std::function<void(LoggerProfile&)> cut;
};

const CutCase kCutCases[] = {
    // Asleep through detection's wake-up, it answers the bootloader entry's
    // carriage return with its whole name: only detection sees the cut line.
    {"slow GX155B cut after GX155", "GX155B",
     [](LoggerProfile& p) {
         p.asleepUntilIdentified = true;
         p.identificationBreakAt = 19; // "TARVEK LOGGER GX155"
     }},
    {"slow GXT21B cut after TILT LOGGER", "GXT21B",
     [](LoggerProfile& p) {
         p.asleepUntilIdentified = true;
         p.identificationBreakAt = 19; // "TARVEK TILT LOGGER "
     }},
    {"GX155B with a zero byte before its B", "GX155B", [](LoggerProfile& p) { p.zeroByteAt = 19; }},
};

TEST(HostileLine, ACutIdentificationNamesNoModelAndGetsNoImage)
{
    for (const CutCase& c : kCutCases) {
        SCOPED_TRACE(c.name);
        LoggerProfile profile = loggerOf(c.model, "1.10");
        c.cut(profile);
        {
            DialogHarness h(profile);
            const CommandOutcome outcome = h.detect();
            EXPECT_EQ(outcome.kind, OutcomeKind::AnswerCut);
            EXPECT_EQ(h.observer.statusText, texts::kAnswerCut);
            EXPECT_EQ(h.observer.statusBackground, kLightRed);
            EXPECT_EQ(h.observer.modelText, "- - -");
            EXPECT_EQ(h.ports.textToLogger().find("BOOT"), std::string::npos);
            expectLinkSessionEnded(h);
        }
        {
            DialogHarness h(profile);
            const CommandOutcome outcome = h.download();
            EXPECT_EQ(outcome.kind, OutcomeKind::AnswerCut);
            EXPECT_EQ(outcome.logger, LoggerState::Untouched);
            EXPECT_FALSE(restartSent(h));
            EXPECT_FALSE(h.logger.transferStarted());
            EXPECT_EQ(outcomeWord(outcome), kOutcomeFailed);
        }
    }
}

// The same logger with its whole line is still identified and updated: only
// the cut line is refused.
TEST(HostileLine, TheWholeLineOfTheSameLoggerStillWorks)
{
    DialogHarness h(loggerOf("GX155B", "1.10"));
    const CommandOutcome outcome = h.download();
    EXPECT_EQ(outcome.kind, OutcomeKind::Updated) << outcome.status;
    EXPECT_TRUE(h.logger.verdict().intact) << h.logger.verdict().problem;
}

// A bootloader that answers the frames with a stream of 0x11 that never
// ends would "acknowledge" every frame without taking any.
TEST(HostileLine, AStreamOfAcknowledgementsFailsTheTransferAsANoisyLine)
{
    LoggerProfile profile = loggerOf("GX485", "3.40");
    profile.endlessTalk = EndlessTalk::AfterReady;
    profile.talkByte = FrameTransfer::kAcknowledge;
    DialogHarness h(profile);
    const CommandOutcome outcome = h.download();
    EXPECT_EQ(outcome.kind, OutcomeKind::TransferFailed);
    EXPECT_FALSE(outcome.reachedGoal());
    EXPECT_EQ(outcome.logger, LoggerState::InBootloaderNoImage);
    EXPECT_EQ(outcome.status, texts::noisyLine(0, 0));
    EXPECT_EQ(h.observer.statusBackground, kLightRed);
    EXPECT_GT(outcome.unexpectedBytes, 0);
    EXPECT_EQ(h.logger.framesReceived(), 0);
    // The line never fell quiet: the first drain gave up at its limit.
    EXPECT_FALSE(h.dialog->linkOpen());
}

// A bootloader that acknowledges every frame twice: the second 0x11 of one
// frame may pass for the answer to the next. Alone, the extra answers are
// only counted and reported; with refusals among them a refusal turns up
// after its frame was counted, and the transfer fails there, truly saying
// where the logger is left, instead of calling a broken image updated.
TEST(HostileLine, SecondAcknowledgementsAreReportedAndNeverMakeABrokenImageUpdated)
{
    int caught = 0; // runs where a refusal turned up after its frame was counted
    for (const std::uint32_t secondAfterMs : {1U, 8U, 11U, 14U}) {
        for (const bool refusals : {false, true}) {
            SCOPED_TRACE(std::to_string(secondAfterMs) + " ms, " + (refusals ? "with refusals" : "no refusals"));
            LoggerProfile profile = loggerOf("GX485", "3.40");
            profile.secondAcknowledgeMs = secondAfterMs;
            if (refusals) {
                profile.refuseEvery = 40;
                profile.refuseRun = 1;
            }
            DialogHarness h(profile);
            const CommandOutcome outcome = h.download();
            const TransferVerdict verdict = h.logger.verdict();
            EXPECT_GT(outcome.unexpectedBytes, 0);
            RecordContext context;
            const std::optional<UpdateRecord> record = makeUpdateRecord(outcome, context);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->unexpectedBytes, outcome.unexpectedBytes);
            if (outcome.kind == OutcomeKind::Updated) {
                EXPECT_TRUE(verdict.intact) << verdict.problem;
            } else {
                EXPECT_EQ(outcome.kind, OutcomeKind::TransferFailed);
                caught += outcome.transferFailure == TransferFailure::StrayAnswer ? 1 : 0;
                EXPECT_EQ(outcome.logger,
                          outcome.bytesAcknowledged > 0 ? LoggerState::PartImage : LoggerState::InBootloaderNoImage);
                EXPECT_FALSE(verdict.intact);
            }
            if (!refusals) {
                EXPECT_EQ(outcome.kind, OutcomeKind::Updated) << outcome.status;
            }
        }
    }
    // The timings above include ones where a stale answer does pass for a
    // refused frame's.
    EXPECT_GT(caught, 0);
}

// The logger restarts into its bootloader only on the whole "BOOT 1\r\n": a
// stop while it is paced out leaves the logger running its firmware.
TEST(HostileLine, AStopInsideTheRestartCommandLeavesTheLoggerUntouched)
{
    DialogHarness* harness = nullptr;
    HarnessOptions options;
    options.stopRequested = [&harness] {
        if (harness == nullptr) {
            return false;
        }
        // After the two "BOOT\r\n" probes (detection's and the entry's).
        const std::string sent = harness->ports.textToLogger();
        const bool afterProbes = sent.find("BOOT\r\n", sent.find("BOOT\r\n") + 1) != std::string::npos;
        return afterProbes && sent.size() >= 3 && sent.compare(sent.size() - 3, 3, "BOO") == 0;
    };
    DialogHarness h(loggerOf("GX485", "3.40"), ConnectionMode::Usb, options);
    harness = &h;
    const CommandOutcome outcome = h.download();
    EXPECT_EQ(outcome.kind, OutcomeKind::Stopped);
    EXPECT_EQ(outcome.logger, LoggerState::Untouched);
    EXPECT_EQ(outcome.status, texts::stopped(LoggerState::Untouched, 0, 0));
    const std::string sent = h.ports.textToLogger();
    EXPECT_EQ(sent.substr(sent.size() - 9), "BOOT\r\nBOO");
    EXPECT_EQ(h.observer.statusHistory.back(), outcome.status);
    EXPECT_NE(std::find(h.observer.statusHistory.begin(), h.observer.statusHistory.end(), texts::kEnteringBootloader),
              h.observer.statusHistory.end());
    for (const std::string& status : h.observer.statusHistory) {
        EXPECT_NE(status, texts::kInitializingBootloader);
    }
    EXPECT_FALSE(h.logger.inBootloader(h.clock.nowMs() + 10000));
}

// Stand-in images go only where the emulator itself holds the line, unless
// the operator vouches for an emulator of their own.
TEST(HostileLine, StandInImagesNeedProofOfTheEmulatorOrTheOperatorsWord)
{
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        HarnessOptions options;
        options.allowStandInImages = allowed;
        DialogHarness h(loggerOf("GX485", "3.40"), ConnectionMode::Usb, options);
        h.ports.passForRealDevice(true);
        const CommandOutcome outcome = h.download();
        if (allowed) {
            EXPECT_EQ(outcome.kind, OutcomeKind::Updated) << outcome.status;
        } else {
            EXPECT_EQ(outcome.kind, OutcomeKind::StandInImage);
            EXPECT_FALSE(restartSent(h));
        }
    }
}

} // namespace
} // namespace quillon
