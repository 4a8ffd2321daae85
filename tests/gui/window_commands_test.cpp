#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

#include "gui/color_static.h"
#include "gui/smooth_progress_bar.h"
#include "tests/gui/window_rig.h"

namespace quillon::guitest {
namespace {

const std::string kExitWarning = "Warning, data transfer in progress.\r\n"
                                 "Terminating the transfer before completion\r\n"
                                 "will result in unpredictable logger operation.\r\n"
                                 "\r\n"
                                 "Are you sure you want to exit?";

// Press Download and let the command run to the start of the transfer.
void startTransfer(WindowRig& rig)
{
    rig.window->downloadButton()->click();
    ASSERT_EQ(rig.window->dialog().transfer().state, TransferState::Ready)
        << toStd(rig.window->statusArea()->text());
}

struct DownloadCase {
    const char* name;
    const char* model;
    const char* loggerVersion;
    ConnectionMode mode;
    const char* success;
    // The RS232 session gives the buttons back as soon as the transfer runs.
    bool buttonsDuringTransfer;
};

class WindowDownload : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(WindowDownload, CompleteDownloadThroughTheButtonsAndTheTimer)
{
    const DownloadCase c = GetParam();
    WindowRig rig(loggerOf(c.model, c.loggerVersion, c.mode), {c.mode == ConnectionMode::Usb ? 1 : 0});
    MainWindow& w = *rig.window;

    w.downloadButton()->click();
    ASSERT_EQ(w.dialog().transfer().state, TransferState::Ready) << toStd(w.statusArea()->text());
    EXPECT_EQ(w.downloadButton()->isEnabled(), c.buttonsDuringTransfer);
    EXPECT_EQ(w.detectButton()->isEnabled(), c.buttonsDuringTransfer);
    EXPECT_FALSE(w.waitCursorShown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(w.transferTimerActive());

    // The window's own timer drives the transfer...
    ASSERT_TRUE(spinUntil([&] { return rig.logger.framesReceived() >= 3; }));

    // ...and the rest goes tick by tick on virtual time, watching the bar.
    // A click in between changes nothing.
    int highest = 0;
    int lastSeen = 0;
    bool neverBackwards = true;
    bool clickedHalfway = false;
    while (w.dialog().transfer().running()) {
        rig.clock.sleepMs(UpdateController::kTransferTimerPeriodMs);
        w.onTimerTick();
        const int value = w.progressBar()->value();
        if (value != 0) {
            neverBackwards = neverBackwards && value >= lastSeen;
            lastSeen = value;
        }
        highest = std::max(highest, value);
        if (highest >= 50 && !clickedHalfway) {
            clickedHalfway = true;
            w.downloadButton()->click();
            w.detectButton()->click();
        }
        // A click or a tick that the success box's own loop delivers starts
        // nothing and sends nothing, though the link is still open then.
        rig.script.whileOpen = [&](const Box&) {
            const std::size_t writes = rig.ports.writes().size();
            EXPECT_TRUE(rig.ports.isOpen());
            w.downloadButton()->click();
            w.detectButton()->click();
            w.onTimerTick();
            EXPECT_EQ(rig.ports.writes().size(), writes);
        };
    }
    EXPECT_GT(highest, 90);
    EXPECT_TRUE(neverBackwards);
    EXPECT_TRUE(clickedHalfway);

    const TransferVerdict verdict = rig.logger.verdict();
    EXPECT_TRUE(verdict.intact) << verdict.problem;
    ASSERT_EQ(rig.script.boxes.size(), 1U);
    EXPECT_EQ(rig.script.boxes[0].text, c.success);
    EXPECT_EQ(rig.script.boxes[0].type, mb::kInformationOk);
    EXPECT_EQ(toStd(w.statusArea()->text()), c.success);
    EXPECT_EQ(w.statusArea()->backgroundColor(), QColor(180, 255, 180));
    EXPECT_EQ(w.progressBar()->value(), 0);
    EXPECT_TRUE(w.downloadButton()->isEnabled());
    EXPECT_TRUE(w.detectButton()->isEnabled());
    EXPECT_FALSE(rig.ports.isOpen());
    EXPECT_EQ(rig.ports.openCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Window, WindowDownload,
    ::testing::Values(DownloadCase{"Usb", "JR4471K", "1.00", ConnectionMode::Usb,
                                   "Logger firmware updated to version 1.03", false},
                      DownloadCase{"Rs232", "GX110", "1.50", ConnectionMode::Rs232,
                                   "Logger firmware updated to version 1.73", true}),
    [](const ::testing::TestParamInfo<DownloadCase>& info) { return std::string(info.param.name); });

TEST(WindowImageBuffer, RefusedBufferDisablesDownloadUntilALinkSessionEnds)
{
    WindowRig::Options options;
    options.allocateImage = [] { return std::unique_ptr<std::uint8_t[]>(); };
    WindowRig rig(outdatedTiltLogger(), options);
    MainWindow& w = *rig.window;

    ASSERT_EQ(rig.script.boxes.size(), 1U);
    EXPECT_EQ(rig.script.boxes[0].text, "Cannot initialize data buffer");
    EXPECT_EQ(rig.script.boxes[0].type, mb::kExclamationOk);
    EXPECT_FALSE(w.downloadButton()->isEnabled());
    EXPECT_TRUE(w.detectButton()->isEnabled());
    EXPECT_FALSE(w.transferTimerActive());

    w.detectButton()->click();
    EXPECT_TRUE(w.downloadButton()->isEnabled());

    w.downloadButton()->click();
    EXPECT_EQ(toStd(w.statusArea()->text()), "Firmware image load error.");
    EXPECT_EQ(w.statusArea()->textColor(), QColor(237, 28, 36));
    EXPECT_FALSE(rig.ports.isOpen());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The three ways the operator can close the window.
enum class CloseRoute { ExitButton, CloseButton, Escape };

void requestClose(MainWindow& w, CloseRoute route)
{
    switch (route) {
    case CloseRoute::ExitButton:
        w.exitButton()->click();
        break;
    case CloseRoute::CloseButton:
        // What the window manager's close button delivers.
        w.close();
        break;
    case CloseRoute::Escape: {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&w, &press);
        break;
    }
    }
}

class WindowClose : public ::testing::TestWithParam<CloseRoute> {};

TEST_P(WindowClose, WithoutATransferClosesAtOnceAndStoresTheMode)
{
    WindowRig rig(outdatedTiltLogger(), {0});
    rig.settings->COMPort = 7;
    rig.window->usbRadio()->click();
    requestClose(*rig.window, GetParam());

    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_TRUE(rig.script.boxes.empty());
    EXPECT_FALSE(rig.window->transferTimerActive());
    EXPECT_FALSE(rig.window->dialog().image().hasBuffer());
    EXPECT_EQ(rig.settings->useUSBPort, 1);
    EXPECT_EQ(rig.settings->COMPort, 7);
}

TEST_P(WindowClose, DuringATransferAsksAndNoLetsTheTransferGoOn)
{
    WindowRig rig(outdatedTiltLogger());
    startTransfer(rig);
    for (int i = 0; i < 5; ++i) {
        rig.clock.sleepMs(10);
        rig.window->onTimerTick();
    }
    const std::int32_t framesBefore = rig.logger.framesReceived();

    // While the question is open the timer keeps the transfer going, and a
    // click on Download starts nothing.
    rig.script.answers.push_back(MessageAnswer::No);
    std::int32_t framesDuringQuestion = 0;
    rig.script.whileOpen = [&](const Box&) {
        rig.window->downloadButton()->click();
        rig.clock.sleepMs(10);
        rig.window->onTimerTick();
        framesDuringQuestion = rig.logger.framesReceived();
    };
    requestClose(*rig.window, GetParam());
    rig.script.whileOpen = nullptr;

    ASSERT_EQ(rig.script.boxes.size(), 1U);
    EXPECT_EQ(rig.script.boxes[0].text, kExitWarning);
    EXPECT_EQ(rig.script.boxes[0].type, mb::kStopYesNo);
    EXPECT_EQ(framesDuringQuestion, framesBefore + 1);
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_EQ(rig.window->dialog().transfer().state, TransferState::Ready);
    EXPECT_TRUE(rig.ports.isOpen());
    EXPECT_TRUE(rig.window->transferTimerActive());

    rig.clock.sleepMs(10);
    rig.window->onTimerTick();
    EXPECT_EQ(rig.logger.framesReceived(), framesDuringQuestion + 1);

    // Yes: the link is closed between two frames and the window goes.
    rig.settings->useUSBPort = 1;
    rig.script.answers.push_back(MessageAnswer::Yes);
    requestClose(*rig.window, GetParam());
    EXPECT_EQ(rig.script.boxes.size(), 2U);
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_FALSE(rig.ports.isOpen());
    EXPECT_FALSE(rig.window->transferTimerActive());
    const std::int32_t framesAtClose = rig.logger.framesReceived();
    rig.clock.sleepMs(10);
    rig.window->onTimerTick();
    EXPECT_EQ(rig.logger.framesReceived(), framesAtClose);
    EXPECT_FALSE(rig.logger.verdict().complete);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowClose,
                         ::testing::Values(CloseRoute::ExitButton, CloseRoute::CloseButton, CloseRoute::Escape),
                         [](const ::testing::TestParamInfo<CloseRoute>& info) {
                             switch (info.param) {
                             case CloseRoute::ExitButton: return "ExitButton";
                             case CloseRoute::CloseButton: return "CloseButton";
                             case CloseRoute::Escape: return "Escape";
                             }
                             return "Unknown";
                         });

TEST(WindowClose, ACloseRequestInsideACommandsMessageBoxIsRefused)
{
    // A logger with the carried version: Download asks whether to reload.
    // Closing the window under the running command would pull the link from
    // under it.
    WindowRig rig(loggerOf("JR4471K", "1.03"));
    rig.script.answers.push_back(MessageAnswer::No);
    rig.script.whileOpen = [&](const Box&) {
        rig.window->close();
        rig.window->exitButton()->click();
        EXPECT_TRUE(rig.window->isVisible());
        EXPECT_TRUE(rig.ports.isOpen());
    };
    rig.window->downloadButton()->click();
    ASSERT_EQ(rig.script.boxes.size(), 1U);
    EXPECT_NE(rig.script.boxes[0].text.find("Do you want to reload the firmware?"), std::string::npos);
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_FALSE(rig.ports.isOpen());

    // Once the command is over, Exit works as ever.
    rig.script.whileOpen = nullptr;
    rig.window->exitButton()->click();
    EXPECT_FALSE(rig.window->isVisible());
}

} // namespace
} // namespace quillon::guitest
