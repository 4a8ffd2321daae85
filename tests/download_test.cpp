#include <gtest/gtest.h>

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
    EXPECT_TRUE(h.surface.downloadEnabled);
    h.runTransfer();
    EXPECT_EQ(h.surface.statusText, "Logger firmware updated to version 1.73");
    const TransferVerdict verdict = h.logger.verdict();
    EXPECT_TRUE(verdict.intact) << verdict.problem;
    EXPECT_EQ(verdict.bytes, 37416);
    EXPECT_EQ(verdict.frames, 444);
}

} // namespace
} // namespace quillon
