#include <gtest/gtest.h>

#include <QApplication>

#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <csignal>

#include <QDir>
#include <QPixmap>
#include <QToolTip>

#include "gui/color_static.h"
#include "gui/smooth_progress_bar.h"
#include "tests/adapter_tree.h"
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
    ASSERT_TRUE(spinUntil([&] { return rig.window->transferRunning() || !rig.window->commandRunning(); }, 30000));
    ASSERT_TRUE(rig.window->transferRunning()) << toStd(rig.window->statusArea()->text());
}

// Runs the event loop until the progress bar has reached at least percent.
bool progressReaches(WindowRig& rig, int percent)
{
    return spinUntil([&] { return rig.window->progressBar()->value() >= percent; }, 30000);
}

struct DownloadCase {
    const char* name;
    const char* model;
    const char* loggerVersion;
    ConnectionMode mode;
    const char* success;
};

class WindowDownload : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(WindowDownload, CompleteDownloadThroughTheButtonsAndTheTimer)
{
    const DownloadCase c = GetParam();
    WindowRig rig(loggerOf(c.model, c.loggerVersion, c.mode), {c.mode == ConnectionMode::Usb ? 1 : 0});
    MainWindow& w = *rig.window;

    startTransfer(rig);
    // Both commands are refused and shown disabled while the frames go, in
    // either mode.
    ASSERT_TRUE(spinUntil([&] { return !w.downloadButton()->isEnabled() && !w.detectButton()->isEnabled(); }));
    EXPECT_FALSE(w.waitCursorShown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The controller's thread drives the transfer while this one watches
    // the bar; a click in between changes nothing.
    int highest = 0;
    int lastSeen = 0;
    bool neverBackwards = true;
    bool clickedHalfway = false;
    // A click or a close that comes while the success box is open starts
    // nothing and sends nothing, though the link is still open then.
    rig.script.whileOpen = [&](const Box&) {
        const std::size_t writes = rig.ports.writes().size();
        EXPECT_TRUE(rig.ports.isOpen());
        w.downloadButton()->click();
        w.detectButton()->click();
        w.close();
        EXPECT_EQ(rig.ports.writes().size(), writes);
    };
    while (w.commandRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
            EXPECT_TRUE(w.transferRunning());
        }
    }
    EXPECT_GT(highest, 90);
    EXPECT_TRUE(neverBackwards);
    EXPECT_TRUE(clickedHalfway);

    const TransferVerdict verdict = rig.logger.verdict();
    EXPECT_TRUE(verdict.intact) << verdict.problem;
    ASSERT_EQ(rig.script.boxes.size(), 1U);
    EXPECT_EQ(rig.script.boxes[0].text, c.success);
    EXPECT_EQ(rig.script.boxes[0].kind, BoxKind::Information);
    QCoreApplication::processEvents();
    EXPECT_EQ(toStd(w.statusArea()->text()), c.success);
    EXPECT_EQ(w.statusArea()->backgroundColor(), QColor(180, 255, 180));
    EXPECT_EQ(w.progressBar()->value(), 0);
    EXPECT_TRUE(w.downloadButton()->isEnabled());
    EXPECT_TRUE(w.detectButton()->isEnabled());
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(rig.ports.isOpen());
    EXPECT_EQ(rig.ports.openCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowDownload,
                         ::testing::Values(DownloadCase{"Usb", "JR4471K", "1.00", ConnectionMode::Usb,
                                                        "Logger firmware updated to version 1.03"},
                                           DownloadCase{"Rs232", "GX110", "1.50", ConnectionMode::Rs232,
                                                        "Logger firmware updated to version 1.73"}),
                         [](const ::testing::TestParamInfo<DownloadCase>& info) {
                             return std::string(info.param.name);
                         });

// No adapter found: the status area's tool tip says what keeps the adapter
// that is there from being used, and its cure, as `quillon-cli doctor` does.
TEST(WindowStatusTip, NoAdapterNamesWhatKeepsTheAdapterFromBeingUsed)
{
    AdapterTree tree;
    AdapterTree::Adapter claimed;
    claimed.driver = "usbfs";
    claimed.tty = "";
    tree.addAdapter(claimed);
    tree.addProcess(812, "brltty", {"/dev/bus/usb/001/005"});
    WindowRig::Options options;
    options.doctorRoots = tree.roots();
    WindowRig rig(outdatedTiltLogger(), options);
    rig.devices.ttys = std::vector<TtyEntry>{};

    ASSERT_TRUE(rig.runCommand(rig.window->detectButton()));

    EXPECT_EQ(toStd(rig.window->statusArea()->text()), "Error: No USB device found.");
    const std::string tip = toStd(rig.window->statusArea()->toolTip());
    EXPECT_NE(tip.find("No FTDI USB serial adapter found"), std::string::npos) << tip;
    EXPECT_NE(tip.find("claimed through usbfs by brltty (pid 812)"), std::string::npos) << tip;
    EXPECT_NE(tip.find("cure: brltty (a braille display daemon) is the usual one"), std::string::npos) << tip;

    // For a person to look at: the tip as the desktop shows it.
    if (const QByteArray shots = qgetenv("QUILLON_SHOT_DIR"); !shots.isEmpty()) {
        QToolTip::showText(rig.window->statusArea()->mapToGlobal(QPoint(10, 10)), rig.window->statusArea()->toolTip(),
                           rig.window->statusArea());
        QCoreApplication::processEvents();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible())
                top->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("brltty-tooltip.png")));
        }
        QToolTip::hideText();
    }
}

TEST(WindowImageBuffer, RefusedBufferDisablesDownloadUntilALinkSessionEnds)
{
    WindowRig::Options options;
    options.allocateImage = [] { return std::unique_ptr<std::uint8_t[]>(); };
    WindowRig rig(outdatedTiltLogger(), options);
    MainWindow& w = *rig.window;

    ASSERT_EQ(rig.script.boxes.size(), 1U);
    EXPECT_EQ(rig.script.boxes[0].text, "Cannot initialize data buffer");
    EXPECT_EQ(rig.script.boxes[0].kind, BoxKind::Warning);
    EXPECT_FALSE(w.downloadButton()->isEnabled());
    EXPECT_TRUE(w.detectButton()->isEnabled());

    ASSERT_TRUE(rig.runCommand(w.detectButton()));
    EXPECT_TRUE(w.downloadButton()->isEnabled());

    ASSERT_TRUE(rig.runCommand(w.downloadButton()));
    EXPECT_EQ(toStd(w.statusArea()->text()), "Firmware image load error.");
    EXPECT_EQ(w.statusArea()->textColor(), QColor(237, 28, 36));
    EXPECT_FALSE(rig.ports.isOpen());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(WindowInput, ClicksDuringACommandAreRefusedAtOnceAndNeverActLater)
{
    // A logger that has no bootloader: the Download ends after its pauses
    // with the five-line message and no question.
    LoggerProfile profile = outdatedTiltLogger();
    profile.bootloaderPresent = false;
    WindowRig rig(profile);
    MainWindow& w = *rig.window;
    w.downloadButton()->click();
    ASSERT_TRUE(w.commandRunning());
    // Refused the moment they come: the radio buttons are shown disabled and
    // a second command is not started, now or later.
    EXPECT_FALSE(w.usbRadio()->isEnabled());
    EXPECT_FALSE(w.rs232Radio()->isEnabled());
    w.detectButton()->click();
    w.downloadButton()->click();
    w.rs232Radio()->click();
    ASSERT_TRUE(rig.waitForCommandEnd());
    EXPECT_NE(toStd(w.statusArea()->text()).find("no bootloader"), std::string::npos);
    EXPECT_TRUE(w.usbRadio()->isChecked());
    EXPECT_TRUE(w.usbRadio()->isEnabled());
    EXPECT_EQ(rig.settings->useUSBPort, 1);
    // Let anything that might have been kept come through.
    spinUntil([] { return false; }, 300);
    EXPECT_FALSE(w.commandRunning());
    EXPECT_EQ(rig.ports.openCount(), 1);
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

bool closes(WindowRig& rig)
{
    return spinUntil([&] { return !rig.window->isVisible(); }, 20000);
}

class WindowClose : public ::testing::TestWithParam<CloseRoute> {};

TEST_P(WindowClose, WithoutATransferClosesAtOnceAndStoresTheMode)
{
    WindowRig rig(outdatedTiltLogger(), {0});
    rig.settings->COMPort = 7;
    rig.window->usbRadio()->click();
    requestClose(*rig.window, GetParam());

    ASSERT_TRUE(closes(rig));
    EXPECT_TRUE(rig.window->closeApproved());
    EXPECT_TRUE(rig.script.boxes.empty());
    EXPECT_EQ(rig.settings->useUSBPort, 1);
    EXPECT_EQ(rig.settings->COMPort, 7);
}

TEST_P(WindowClose, DuringATransferAsksAndNoLetsTheTransferGoOn)
{
    WindowRig rig(outdatedTiltLogger());
    startTransfer(rig);
    ASSERT_TRUE(progressReaches(rig, 5));

    // While the question is open the transfer goes on, a click on Download
    // starts nothing, and further close requests are ignored: one warning
    // at a time.
    rig.script.answers.push_back(MessageAnswer::No);
    int progressAtQuestion = 0;
    int progressBeforeAnswer = 0;
    rig.script.whileOpen = [&](const Box&) {
        progressAtQuestion = rig.window->progressBar()->value();
        rig.window->downloadButton()->click();
        requestClose(*rig.window, GetParam());
        rig.window->close();
        progressReaches(rig, progressAtQuestion + 5);
        progressBeforeAnswer = rig.window->progressBar()->value();
    };
    requestClose(*rig.window, GetParam());
    rig.script.whileOpen = nullptr;

    ASSERT_EQ(rig.script.boxes.size(), 1U);
    EXPECT_EQ(rig.script.boxes[0].text, kExitWarning);
    EXPECT_EQ(rig.script.boxes[0].kind, BoxKind::ExitWarning);
    EXPECT_GE(progressBeforeAnswer, progressAtQuestion + 5);
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_TRUE(rig.window->transferRunning());
    EXPECT_FALSE(rig.window->closing());
    ASSERT_TRUE(progressReaches(rig, progressBeforeAnswer + 5));

    // Yes: the transfer is stopped between two frames and the window goes.
    rig.settings->useUSBPort = 1;
    rig.script.answers.push_back(MessageAnswer::Yes);
    requestClose(*rig.window, GetParam());
    ASSERT_TRUE(closes(rig));
    EXPECT_FALSE(rig.ports.isOpen());
    const TransferVerdict verdict = rig.logger.verdict();
    EXPECT_FALSE(verdict.complete);
    EXPECT_GT(verdict.frames, 0);
    // The status says where the logger is left, and a box says it before
    // the window goes.
    EXPECT_NE(toStd(rig.window->statusArea()->text()).find("holds part of the image"), std::string::npos)
        << toStd(rig.window->statusArea()->text());
    ASSERT_EQ(rig.script.boxes.size(), 3U);
    EXPECT_EQ(rig.script.boxes[2].kind, BoxKind::Warning);
    EXPECT_EQ(rig.script.boxes[2].text, toStd(rig.window->statusArea()->text()));
}

INSTANTIATE_TEST_SUITE_P(Window, WindowClose,
                         ::testing::Values(CloseRoute::ExitButton, CloseRoute::CloseButton, CloseRoute::Escape),
                         [](const ::testing::TestParamInfo<CloseRoute>& info) {
                             switch (info.param) {
                             case CloseRoute::ExitButton:
                                 return "ExitButton";
                             case CloseRoute::CloseButton:
                                 return "CloseButton";
                             case CloseRoute::Escape:
                                 return "Escape";
                             }
                             return "Unknown";
                         });

TEST(WindowClose, ACloseRequestInsideACommandsMessageBoxIsIgnored)
{
    // A logger with the carried version: Download asks whether to reload.
    // The operator answers the open question first.
    WindowRig rig(loggerOf("JR4471K", "1.03"));
    rig.script.answers.push_back(MessageAnswer::No);
    rig.script.whileOpen = [&](const Box&) {
        rig.window->close();
        rig.window->exitButton()->click();
        EXPECT_TRUE(rig.window->isVisible());
        EXPECT_FALSE(rig.window->closing());
        EXPECT_TRUE(rig.ports.isOpen());
    };
    ASSERT_TRUE(rig.runCommand(rig.window->downloadButton()));
    ASSERT_EQ(rig.script.boxes.size(), 1U);
    EXPECT_NE(rig.script.boxes[0].text.find("Do you want to reload the firmware?"), std::string::npos);
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_FALSE(rig.ports.isOpen());

    // Once the command is over, Exit works as ever.
    rig.script.whileOpen = nullptr;
    rig.window->exitButton()->click();
    EXPECT_TRUE(closes(rig));
}

TEST(WindowClose, ATerminationSignalDuringAQuestionStopsTheDownloadBeforeTheBootloader)
{
    // The reload question holds the Download; SIGTERM comes while it is
    // open. Whatever the answer, nothing more reaches the logger, the mode
    // is stored and the window goes.
    WindowRig rig(loggerOf("JR4471K", "1.03"), {0});
    rig.window->usbRadio()->click();
    rig.script.answers.push_back(MessageAnswer::Yes);
    rig.script.whileOpen = [&](const Box&) { rig.window->terminate(SIGTERM); };
    rig.window->downloadButton()->click();
    ASSERT_TRUE(closes(rig));
    ASSERT_EQ(rig.script.boxes.size(), 1U);
    EXPECT_EQ(rig.settings->useUSBPort, 1);
    EXPECT_FALSE(rig.ports.isOpen());
    EXPECT_EQ(rig.logger.framesReceived(), 0);
    EXPECT_FALSE(rig.logger.transferStarted());
    EXPECT_EQ(toStd(rig.window->statusArea()->text()), "Stopped. Nothing was sent that changes the logger.")
        << toStd(rig.window->statusArea()->text());
}

} // namespace
} // namespace quillon::guitest
