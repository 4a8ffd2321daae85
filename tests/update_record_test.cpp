#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/update_record.h"
#include "tests/support/dialog_harness.h"

namespace quillon {
namespace {

// Runs a whole Download (the transfer too) and makes its record.
UpdateRecord downloadRecord(DialogHarness& h)
{
    CommandOutcome outcome = h.dialog->onDownload();
    if (outcome.kind == OutcomeKind::TransferStarted) {
        while (h.dialog->transfer().running()) {
            h.clock.sleepMs(UpdateController::kTransferTimerPeriodMs);
            if (std::optional<CommandOutcome> ended = h.dialog->onTransferTick()) {
                outcome = *ended;
            }
        }
    }
    RecordContext context;
    context.frontEnd = "cli";
    context.startedUtc = "2026-12-12T10:00:00.000Z";
    context.durationMs = 1234;
    context.imageSha256 = "ab";
    const std::optional<UpdateRecord> record = makeUpdateRecord(outcome, *h.dialog, context);
    EXPECT_TRUE(record.has_value());
    return record.value_or(UpdateRecord{});
}

TEST(UpdateRecord, DownloadsLeaveTheirRecordWithTheRightFields)
{
    {
        SCOPED_TRACE("updated");
        DialogHarness h(loggerOf("GX485", "3.40"));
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
        EXPECT_EQ(r.bytesAcknowledged, r.imageLength);
        EXPECT_GT(r.framesAcknowledged, 0);
        EXPECT_EQ(r.message, "Logger firmware updated to version 3.50");
        EXPECT_NE(r.identification.find("GX485"), std::string::npos);
        EXPECT_EQ(r.durationMs, 1234);
    }
    {
        SCOPED_TRACE("declined at the reload question");
        DialogHarness h(loggerOf("GX485", "3.50"));
        h.surface.answer(MessageAnswer::No);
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
        EXPECT_EQ(r.framesAcknowledged, 99);
        EXPECT_GT(r.bytesAcknowledged, 0);
        EXPECT_LT(r.bytesAcknowledged, r.imageLength);
        EXPECT_EQ(r.message.rfind("Firmware update failed ", 0), 0U);
    }
}

TEST(UpdateRecord, NoRecordWithoutAPort)
{
    DialogHarness h(loggerOf("GX485", "3.40"));
    h.devices.ttys = std::vector<TtyEntry>{};
    const CommandOutcome outcome = h.dialog->onDetect();
    EXPECT_EQ(outcome.kind, OutcomeKind::NoAdapter);
    EXPECT_FALSE(makeUpdateRecord(outcome, *h.dialog, {}).has_value());
}

} // namespace
} // namespace quillon
