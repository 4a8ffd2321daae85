/*
 * Checks the update record that makeUpdateRecord builds from a command's outcome and a fixed
 * context. Each test drives a DialogHarness around an emulated logger through Detect or Download,
 * sometimes with a declined question or a stop, then turns the outcome into a record and compares
 * its fields. The tests also pin that a record reflects only the command that ran: a mode changed
 * mid-transfer or an earlier Download's image never leaks in. An outcome without a port yields no
 * record at all.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/update_record.h"
#include "tests/support/dialog_harness.h"

namespace quillon {
namespace {

// A harness whose images all have the digest "ab".
HarnessOptions withDigest()
{
    HarnessOptions options;
    // Ignores the image bytes, so every imageSha256 in these tests reads "ab" whatever image was
    // chosen.
    options.imageDigest = [](const std::uint8_t*, std::size_t) { return std::string("ab"); };
    return options;
}

UpdateRecord recordOf(const CommandOutcome& outcome)
{
    RecordContext context;
    context.frontEnd = "cli";
    context.startedUtc = "2026-12-12T10:00:00.000Z";
    context.durationMs = 1234;
    const std::optional<UpdateRecord> record = makeUpdateRecord(outcome, context);
    // A missing record fails the test here. The default record returned lets the caller's field
    // checks keep running instead of throwing.
    EXPECT_TRUE(record.has_value());
    return record.value_or(UpdateRecord{});
}

// Runs a whole Download (the transfer too) and makes its record.
UpdateRecord downloadRecord(DialogHarness& h)
{
    return recordOf(h.download());
}

TEST(UpdateRecord, DownloadsLeaveTheirRecordWithTheRightFields)
{
    {
        SCOPED_TRACE("updated");
        DialogHarness h(loggerOf("GX485", "3.40"), ConnectionMode::Usb, withDigest());
        const UpdateRecord r = downloadRecord(h);
        EXPECT_EQ(r.outcome, "updated");
        EXPECT_EQ(r.step, "");
        EXPECT_EQ(r.command, "download");
        EXPECT_EQ(r.connectionMode, "usb");
        EXPECT_EQ(r.device, "ttyUSB0");
        EXPECT_EQ(r.model, "GX485");
        EXPECT_EQ(r.versionFound, "3.40");
        EXPECT_EQ(r.imageId, 148);
        EXPECT_EQ(r.imageVersion, "3.50");
        EXPECT_EQ(r.imageSha256, "ab");
        // A finished transfer has every byte of the image acknowledged.
        EXPECT_EQ(r.bytesAcknowledged, r.imageLength);
        EXPECT_GT(r.framesAcknowledged, 0);
        EXPECT_EQ(r.message, "Logger firmware updated to version 3.50");
        EXPECT_NE(r.identification.find("GX485"), std::string::npos);
        EXPECT_EQ(r.durationMs, 1234);
    }
    {
        SCOPED_TRACE("declined at the reload question");
        DialogHarness h(loggerOf("GX485", "3.50"));
        h.observer.answer(false);
        const UpdateRecord r = downloadRecord(h);
        EXPECT_EQ(r.outcome, "declined");
        EXPECT_EQ(r.step, "question");
        EXPECT_EQ(r.versionFound, "3.50");
        EXPECT_EQ(r.bytesAcknowledged, 0);
    }
    {
        SCOPED_TRACE("silent from frame 100");
        LoggerProfile p = loggerOf("GX485", "3.40");
        p.silentFromFrame = 100;
        DialogHarness h(p);
        const UpdateRecord r = downloadRecord(h);
        EXPECT_EQ(r.outcome, "failed");
        EXPECT_EQ(r.step, "transfer");
        // Frames 1 to 99 are answered and frame 100 gets no reply. That leaves 99 acknowledged
        // frames and only part of the image's bytes.
        EXPECT_EQ(r.framesAcknowledged, 99);
        EXPECT_GT(r.bytesAcknowledged, 0);
        EXPECT_LT(r.bytesAcknowledged, r.imageLength);
        EXPECT_EQ(r.message.rfind("Firmware update failed ", 0), 0U);
    }
}

TEST(UpdateRecord, NoRecordWithoutAPort)
{
    DialogHarness h(loggerOf("GX485", "3.40"));
    // An empty tty list leaves Detect no port to open. Its NoAdapter outcome gives
    // makeUpdateRecord nothing to record, even with an empty context.
    h.devices.ttys = std::vector<TtyEntry>{};
    const CommandOutcome outcome = h.detect();
    EXPECT_EQ(outcome.kind, OutcomeKind::NoAdapter);
    EXPECT_FALSE(makeUpdateRecord(outcome, {}).has_value());
}

// The record is the command's own: what it opened, sent and came to, never
// what a front end holds when it ends.
TEST(UpdateRecord, EachRecordHoldsItsOwnCommandsFacts)
{
    {
        SCOPED_TRACE("the mode chosen for the next command during a transfer");
        DialogHarness h(loggerOf("GX485", "3.40"), ConnectionMode::Usb, withDigest());
        h.observer.onProgress = [&h](const TransferProgress& progress) {
            if (progress.framesAcknowledged == 10) {
                // Changing the harness mode after ten frames must not reach the record, which
                // keeps the usb mode the command opened with.
                h.mode = ConnectionMode::Rs232; // the operator's radio button
            }
        };
        const UpdateRecord r = downloadRecord(h);
        EXPECT_EQ(r.outcome, "updated");
        EXPECT_EQ(r.connectionMode, "usb");
        EXPECT_EQ(r.imageId, 148);
        EXPECT_EQ(r.framesAcknowledged, 983);
    }
    {
        SCOPED_TRACE("a Download stopped before its image, after one that sent one");
        bool stop = false;
        HarnessOptions options = withDigest();
        options.stopRequested = [&stop] { return stop; };
        DialogHarness h(loggerOf("GX485", "3.40"), ConnectionMode::Usb, std::move(options));
        ASSERT_EQ(downloadRecord(h).imageId, 148);
        // The updated logger is unplugged; the next one runs its firmware.
        h.logger = LoggerEmulator(loggerOf("GX485", "3.40"));
        h.observer.onStatus = [&stop](const std::string& text) {
            // Latches the stop once detection succeeds, so the command stops before an image is
            // picked. Every image and transfer field then stays zero or empty.
            stop = stop || text == "Device detected successfully";
        };
        const UpdateRecord r = downloadRecord(h);
        EXPECT_EQ(r.outcome, "stopped");
        EXPECT_EQ(r.step, "image");
        EXPECT_EQ(r.imageId, 0);
        EXPECT_EQ(r.imageSha256, "");
        EXPECT_EQ(r.imageVersion, "");
        EXPECT_EQ(r.imageLength, 0);
        EXPECT_EQ(r.bytesAcknowledged, 0);
        EXPECT_EQ(r.framesAcknowledged, 0);
    }
    {
        SCOPED_TRACE("a stop while the reload question is open");
        bool stop = false;
        HarnessOptions options;
        options.stopRequested = [&stop] { return stop; };
        DialogHarness h(loggerOf("GX485", "3.50"), ConnectionMode::Usb, std::move(options));
        // The stop is raised while the reload question is shown. The logger stays untouched, and
        // no "BOOT 1" text is ever written to it.
        h.observer.duringBox = [&stop] { stop = true; };
        const CommandOutcome outcome = h.download();
        EXPECT_EQ(outcome.kind, OutcomeKind::Stopped);
        EXPECT_EQ(outcome.logger, LoggerState::Untouched);
        const UpdateRecord r = recordOf(outcome);
        EXPECT_EQ(r.outcome, "stopped");
        EXPECT_EQ(r.step, "question");
        EXPECT_EQ(h.ports.textToLogger().find("BOOT 1"), std::string::npos);
    }
}

} // namespace
} // namespace quillon
