#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/dialog_harness.h"

namespace quillon {
namespace {

// A Download that the operator stops once the given status has shown for
// delayMs: nothing more reaches the logger after the stop, and the status
// says where the logger is left.
struct StoppedDownload {
    StoppedDownload(const std::string& atStatus, std::uint64_t delayMs)
    {
        HarnessOptions options;
        options.stopRequested = [this] { return stopAt && h->clock.nowMs() >= *stopAt; };
        h = std::make_unique<DialogHarness>(loggerOf("GX485", "3.40"), ConnectionMode::Usb, std::move(options));
        h->observer.onStatus = [this, atStatus, delayMs](const std::string& text) {
            if (text == atStatus && !stopAt) {
                stopAt = h->clock.nowMs() + delayMs;
                h->clock.wakeAt = stopAt;
            }
        };
    }

    // Bytes written to the logger at or after the stop.
    std::size_t bytesSentAfterStop() const
    {
        std::size_t bytes = 0;
        for (const WireEvent& e : h->ports.writes()) {
            if (stopAt && e.timeMs >= *stopAt) {
                bytes += e.bytes.size();
            }
        }
        return bytes;
    }

    std::optional<std::uint64_t> stopAt;
    std::unique_ptr<DialogHarness> h;
};

TEST(StopRequest, DownloadStopsAtOnceAndSaysWhereTheLoggerIsLeft)
{
    const std::string untouched = "Stopped. Nothing was sent that changes the logger.";
    struct Row {
        const char* name;
        const char* atStatus;
        std::uint64_t delayMs;
        LoggerState logger;
        std::string status;
    };
    const Row rows[] = {
        {"during the detection", "Communicating with the logger", 150, LoggerState::Untouched, untouched},
        {"in the long pause", "Device detected successfully", 1000 + 3000, LoggerState::Untouched, untouched},
        {"at the version query", "Outdated firmware 3.40 detected.Upgrading to version 3.50.", 0,
         LoggerState::Untouched, untouched},
        {"while the logger restarts", "Initializing bootloader...", 500, LoggerState::InBootloaderNoImage,
         "Stopped. The logger waits in its bootloader without firmware:\nrun Download again to update it."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StoppedDownload run(row.atStatus, row.delayMs);
        DialogHarness& h = *run.h;

        const CommandOutcome outcome = h.download();

        ASSERT_TRUE(run.stopAt.has_value());
        EXPECT_EQ(outcome.kind, OutcomeKind::Stopped);
        EXPECT_EQ(outcome.logger, row.logger);
        EXPECT_FALSE(outcome.reachedGoal());
        EXPECT_EQ(h.observer.statusText, row.status);
        EXPECT_EQ(outcome.status, row.status);
        EXPECT_EQ(run.bytesSentAfterStop(), 0U);
        // The stop is honoured within the pause or read it met, never after
        // the pauses that would have followed.
        EXPECT_LE(h.clock.nowMs() - *run.stopAt, 1750U);
        if (row.logger == LoggerState::Untouched) {
            EXPECT_EQ(h.ports.textToLogger().find("BOOT 1"), std::string::npos);
        }
        EXPECT_TRUE(h.observer.boxes.empty());
        expectLinkSessionEnded(h);
    }
}

TEST(StopRequest, StopDuringTheTransferEndsItBetweenFrames)
{
    StoppedDownload run("Downloading new firmware...", 100 + 500 + 300);
    DialogHarness& h = *run.h;
    const CommandOutcome outcome = h.download();

    EXPECT_EQ(outcome.kind, OutcomeKind::Stopped);
    EXPECT_EQ(outcome.logger, LoggerState::PartImage);
    const std::int32_t bytes = outcome.bytesAcknowledged;
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(h.observer.statusText,
              "Stopped after " + std::to_string(bytes) + " of " + std::to_string(outcome.imageLength) +
                  " bytes. The logger holds part of the image:\nrun Download again to update it.");
    EXPECT_EQ(run.bytesSentAfterStop(), 0U);
    EXPECT_FALSE(h.logger.verdict().intact);
    expectLinkSessionEnded(h);
}

// A stop that comes while a frame waits for its answer fails the link's
// read; the transfer still ends as stopped, not as a logger that failed.
TEST(StopRequest, StopInsideATickEndsTheTransferAsStopped)
{
    StoppedDownload run("Downloading new firmware...", 100 + 500 + 300 + 5);
    DialogHarness& h = *run.h;
    const CommandOutcome outcome = h.download();

    EXPECT_EQ(outcome.kind, OutcomeKind::Stopped);
    EXPECT_EQ(outcome.logger, LoggerState::PartImage);
    EXPECT_EQ(run.bytesSentAfterStop(), 0U);
    EXPECT_EQ(h.observer.statusText.rfind("Stopped after ", 0), 0U) << h.observer.statusText;
    expectLinkSessionEnded(h);
}

TEST(StopRequest, DetectStopsWithoutAskingTheVersion)
{
    std::optional<std::uint64_t> stopAt;
    HarnessOptions options;
    DialogHarness* hp = nullptr;
    options.stopRequested = [&] { return stopAt && hp->clock.nowMs() >= *stopAt; };
    DialogHarness h(loggerOf("GX485", "3.40"), ConnectionMode::Usb, std::move(options));
    hp = &h;
    h.observer.onStatus = [&](const std::string& text) {
        if (text == "Device detected successfully") {
            stopAt = h.clock.nowMs() + 500;
        }
    };
    const CommandOutcome outcome = h.detect();
    EXPECT_EQ(outcome.kind, OutcomeKind::Stopped);
    EXPECT_EQ(h.ports.textToLogger().find("F\r\n"), std::string::npos);
    expectLinkSessionEnded(h);
}

} // namespace
} // namespace quillon

#include <thread>

#include "platform/linux/stoppable_clock.h"

namespace quillon {
namespace {

// The programs' clock: a stop from another thread cuts a long pause short,
// and after clearStop pauses last again.
TEST(StoppableClock, StopCutsAPauseShortAndClearStopRestoresIt)
{
    StoppableClock clock;
    const std::uint64_t start = clock.nowMs();
    std::thread stopper([&clock] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        clock.requestStop();
    });
    clock.sleepMs(20000);
    stopper.join();
    EXPECT_TRUE(clock.stopRequested());
    EXPECT_LT(clock.nowMs() - start, 10000U);

    clock.clearStop();
    EXPECT_FALSE(clock.stopRequested());
    const std::uint64_t again = clock.nowMs();
    clock.sleepMs(30);
    EXPECT_GE(clock.nowMs() - again, 30U);
}

} // namespace
} // namespace quillon
