// The program quillon on a real X server (Xvfb under openbox, started here)
// against the logger emulator on a pseudo-terminal, driven by synthetic
// input as an operator and a desktop would drive it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "gui/color_static.h"
#include "gui/smooth_progress_bar.h"
#include "tests/gui/real_display_rig.h"
#include "tests/gui/window_rig.h"
#include "tests/gui/x_display.h"

namespace quillon::guitest {
namespace {

const std::string kTitle = MainWindow::kTitle;

// Where the window's controls stand: the same window in this process, laid
// out with the same fonts, tells.
struct Places {
    QPoint detect;
    QPoint download;
    QPoint usb;
    QPoint status;
    QRect bar;
};

Places placesAtScaleOne()
{
    WindowRig rig(outdatedTiltLogger());
    const MainWindow& w = *rig.window;
    return {w.detectButton()->geometry().center(), w.downloadButton()->geometry().center(),
            w.usbRadio()->geometry().topLeft() + QPoint(6, w.usbRadio()->height() / 2),
            w.statusArea()->geometry().center(), w.progressBar()->geometry()};
}

class RealDisplay : public RealDisplayRig {
protected:
    void SetUp() override
    {
        RealDisplayRig::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        places_ = placesAtScaleOne();
    }

    // The window, shown and managed; its X window.
    std::uint32_t startWindow(const QStringList& arguments, const QString& scale = {}, const QString& under = {})
    {
        return startProgram(arguments, kTitle, scale, under);
    }

    // The progress bar shows the transfer: its inside has begun to fill.
    bool transferShows(std::uint32_t window)
    {
        const QRect at = client_->geometryOf(window);
        const QImage screen = client_->grabScreen();
        const QPoint inside = at.topLeft() + places_.bar.topLeft() + QPoint(3, places_.bar.height() / 2);
        const QColor colour = screen.pixelColor(inside);
        return colour.blue() > colour.red() + 40;
    }

    int boxes() { return client_->boxesOf(quillon_->processId(), kTitle); }

    Places places_;
};

// One whole Download in the window, the desktop pinging it all the while.
// Clicks on the commands during the command are refused and never act
// later; the title bar's close button during the transfer asks once,
// however often it is pressed while the warning is open, and the warning's
// default (No, by Return) lets the transfer go on; Return on the main
// window does not end the transfer either. Idle again, closing asks nothing
// and ends the program.
TEST_F(RealDisplay, AnswersThroughoutADownloadThatNoClickKeyOrCloseRequestEnds)
{
    // A logger that holds no firmware goes from the 7 s pause straight to its
    // frames; its image is the smallest.
    const QString device = startLogger({QStringLiteral("--log-lines"), QStringLiteral("--model"),
                                        QStringLiteral("JR4471K"), QStringLiteral("--bootloader-only")});
    ASSERT_FALSE(device.isEmpty());
    const std::uint32_t window = startWindow({QStringLiteral("--port"), device});
    ASSERT_NE(window, 0U);
    click(window, places_.usb);

    Pinger pinger(display_->name(), window);
    QElapsedTimer clock;
    clock.start();
    click(window, places_.download);
    // In the 7 s pause: clicks on the commands and a radio button.
    QThread::msleep(2500);
    click(window, places_.detect);
    click(window, places_.download);
    click(window, places_.detect);
    ASSERT_TRUE(waitFor([&] { return transferShows(window); }, 40000)) << "the transfer did not start";
    const qint64 transferAt = clock.elapsed();
    pinger.transferBegins();

    // The title bar's close button: the exit warning. Twice more while it
    // is open: still the one warning, and the window stays.
    client_->requestClose(window);
    ASSERT_TRUE(waitFor([&] { return boxes() == 1; }, 5000));
    client_->requestClose(window);
    client_->requestClose(window);
    QThread::msleep(500);
    EXPECT_EQ(boxes(), 1);
    EXPECT_TRUE(client_->isViewable(window));
    saveShot(client_->grabScreen(), QStringLiteral("exit-warning.png"));
    // Return answers the warning's default, No: the transfer goes on.
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([&] { return boxes() == 0; }, 5000));
    EXPECT_TRUE(client_->isViewable(window));
    EXPECT_EQ(quillon_->state(), QProcess::Running);

    // Return, again and again, on the main window.
    xdotool(display_->name(), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id(window)});
    for (int i = 0; i < 10; ++i) {
        key(QStringLiteral("Return"));
        QThread::msleep(50);
    }
    // The success box; the Download's record once it is answered.
    ASSERT_TRUE(waitFor([&] { return boxes() == 1 || !history().empty(); }, 60000));
    if (boxes() == 1)
        key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([&] { return !history().empty(); }, 10000));
    // Anything a click kept for later would start now, and the logger would
    // hear its first line at once.
    QThread::msleep(500);
    pinger.finish();

    const std::vector<UpdateRecord> records = history();
    ASSERT_EQ(records.size(), 1U) << "a click during the command acted later";
    EXPECT_EQ(records[0].outcome, "updated") << records[0].message;
    EXPECT_EQ(records[0].frontEnd, "window");
    EXPECT_EQ(records[0].device, device.toStdString());
    EXPECT_EQ(records[0].imageSha256.size(), 64U);
    EXPECT_EQ(quillon_->state(), QProcess::Running);
    EXPECT_TRUE(client_->isViewable(window));
    EXPECT_EQ(boxes(), 0);
    while (sim_->waitForReadyRead(200)) {
    }
    const std::string loggerSaid = sim_->readAllStandardOutput().toStdString();
    const std::size_t verdict = loggerSaid.find("image received intact");
    ASSERT_NE(verdict, std::string::npos) << loggerSaid;
    EXPECT_EQ(loggerSaid.find("heard", verdict), std::string::npos) << "a click during the command acted later:\n"
                                                                    << loggerSaid.substr(verdict);

    // The figure the desktop cares about: no ping waited long.
    std::fprintf(stderr,
                 "event loop: %d pings over %lld ms (transfer from %lld ms), slowest answer %d ms in the command's "
                 "waits, %d ms in the transfer and its boxes, %d lost\n",
                 pinger.pings(), static_cast<long long>(clock.elapsed()), static_cast<long long>(transferAt),
                 pinger.slowest(), pinger.slowestInTransfer(), pinger.lost());
    std::fprintf(stderr, "answers of 50 ms and more (ms@ms since the first ping):%s\n", pinger.slowAnswers().c_str());
    RecordProperty("slowest_ping_ms", pinger.slowest());
    RecordProperty("slowest_ping_in_transfer_ms", pinger.slowestInTransfer());
    EXPECT_EQ(pinger.lost(), 0);
    // The window answers throughout: before it ran the commands on a thread
    // of their own it stood still for the whole 7 s pause. This build runs
    // under AddressSanitizer on a shared two-core machine, where single
    // answers of about 100 ms come at moments unrelated to the command's
    // steps (the figures above say when); the bound leaves room for that and
    // still fails on any wait the window would sit out.
    EXPECT_LT(pinger.slowest(), 250);
    EXPECT_LT(pinger.slowestInTransfer(), 250);
    EXPECT_GT(pinger.pings(), 200);

    // Idle now: closing asks nothing and ends the program.
    client_->requestClose(window);
    ASSERT_TRUE(quillon_->waitForFinished(10000));
    EXPECT_EQ(quillon_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quillon_->exitCode(), 0);
}

TEST_F(RealDisplay, SigtermWhileIdleStoresTheModeAndLetsTheNextStartRun)
{
    const std::uint32_t window = startWindow({});
    ASSERT_NE(window, 0U);
    // The window manager offers no maximising for the fixed window, and
    // the window is not modal.
    EXPECT_TRUE(client_->listsAtom(window, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MINIMIZE"));
    EXPECT_FALSE(client_->listsAtom(window, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(client_->listsAtom(window, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MAXIMIZE_VERT"));
    EXPECT_FALSE(client_->listsAtom(window, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"));
    click(window, places_.usb);
    QThread::msleep(300);
    ::kill(static_cast<pid_t>(quillon_->processId()), SIGTERM);
    ASSERT_TRUE(quillon_->waitForFinished(10000));
    EXPECT_EQ(quillon_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quillon_->exitCode(), 0);

    QFile settings(folder("config") + QStringLiteral("/Tarvek Instruments/Quillon.conf"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    EXPECT_TRUE(stored.contains("useUSBPort")) << stored.constData();
    EXPECT_TRUE(stored.contains("useUSBPort=dword:1")) << stored.constData();

    // The lock went with it: the next start shows its window.
    EXPECT_NE(startWindow({}), 0U);
}

// A window destroyed from outside (XDestroyWindow, as `xdotool windowclose`
// does) in the middle of a transfer: the program ends as a Yes to the exit
// warning would. The transfer stops between two frames, standard error says
// where the logger is left (no box: there is no window to stand on), the
// mode chosen during the transfer is stored, and the lock goes with the
// program, so the next start shows its window.
TEST_F(RealDisplay, AWindowDestroyedFromOutsideEndsTheProgram)
{
    const QString device =
        startLogger({QStringLiteral("--model"), QStringLiteral("JR4471K"), QStringLiteral("--bootloader-only")});
    ASSERT_FALSE(device.isEmpty());
    const std::uint32_t window = startWindow({QStringLiteral("--port"), device});
    ASSERT_NE(window, 0U);
    click(window, places_.usb);
    click(window, places_.download);
    ASSERT_TRUE(waitFor([&] { return transferShows(window); }, 40000)) << "the transfer did not start";
    // The mode of the next command, which the close stores.
    key(QStringLiteral("alt+r"));
    QThread::msleep(200);

    ASSERT_TRUE(xdotool(display_->name(), {QStringLiteral("windowclose"), id(window)}));
    ASSERT_TRUE(quillon_->waitForFinished(10000)) << "the program outlived its window";
    EXPECT_EQ(quillon_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quillon_->exitCode(), 0);
    const std::string said = quillon_->readAllStandardError().toStdString();
    EXPECT_NE(said.find("quillon: Stopped after "), std::string::npos) << said;
    EXPECT_NE(said.find("holds part of the image"), std::string::npos) << said;

    const std::vector<UpdateRecord> records = history();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].outcome, "stopped") << records[0].message;
    QFile settings(folder("config") + QStringLiteral("/Tarvek Instruments/Quillon.conf"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    EXPECT_TRUE(stored.contains("useUSBPort=dword:0")) << stored.constData();
    EXPECT_TRUE(stored.contains("COMPort=dword:1")) << stored.constData();

    EXPECT_NE(startWindow({}), 0U) << "the next start shows no window";
}

// The logger without a bootloader ends the Download with the longest status
// text, shown at each scale factor. The three windows run side by side, each
// with a logger and folders of its own, so their pauses pass together.
TEST_F(RealDisplay, TheFiveLineMessageIsShownAtEachScale)
{
    struct Run {
        QString scale;
        QString under;
        std::uint32_t window = 0;
        QProcess* quillon = nullptr;
    };
    std::vector<Run> runs;
    for (const char* scale : {"1", "1.5", "2"}) {
        SCOPED_TRACE(scale);
        Run run{QString::fromLatin1(scale), QStringLiteral("scale-") + QString::fromLatin1(scale)};
        const QString device =
            startLogger({QStringLiteral("--model"), QStringLiteral("JR4471K"), QStringLiteral("--firmware"),
                         QStringLiteral("1.00"), QStringLiteral("--no-bootloader")});
        ASSERT_FALSE(device.isEmpty());
        run.window = startWindow({QStringLiteral("--port"), device}, run.scale, run.under);
        ASSERT_NE(run.window, 0U);
        run.quillon = quillon_;
        key(QStringLiteral("alt+u"));
        key(QStringLiteral("alt+o"));
        runs.push_back(run);
    }
    for (const Run& run : runs) {
        SCOPED_TRACE(run.scale.toStdString());
        ASSERT_TRUE(waitFor([&] { return !history(run.under).empty(); }, 40000));
        // Above the others for its picture.
        xdotool(display_->name(), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id(run.window)});
        QThread::msleep(300);
        const QImage shot = client_->grabScreen().copy(client_->geometryOf(run.window));
        saveShot(shot, QStringLiteral("no-bootloader-scale-%1.png").arg(run.scale));
        const std::vector<UpdateRecord> records = history(run.under);
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].outcome, "failed");
        EXPECT_NE(records[0].message.find("no bootloader"), std::string::npos) << records[0].message;
        client_->requestClose(run.window);
        ASSERT_TRUE(run.quillon->waitForFinished(10000));
    }
}

// A device that is not there: the status keeps its text, the tool tip says
// why and what to do.
TEST_F(RealDisplay, AMissingDevicesReasonIsShown)
{
    const std::uint32_t window = startWindow({QStringLiteral("--port"), QStringLiteral("/dev/ttyUSB77")});
    ASSERT_NE(window, 0U);
    key(QStringLiteral("alt+u"));
    key(QStringLiteral("alt+d"));
    ASSERT_TRUE(waitFor([&] { return !history().empty(); }, 20000));
    EXPECT_EQ(history()[0].message, "Error: COM77 in use or does not exist.");
    EXPECT_EQ(history()[0].step, "open");
    // The tool tip, for the picture.
    if (!qgetenv("QUILLON_SHOT_DIR").isEmpty()) {
        const QRect at = client_->geometryOf(window);
        xdotool(display_->name(), {QStringLiteral("mousemove"), QString::number(at.x() + places_.status.x()),
                                   QString::number(at.y() + places_.status.y())});
        QThread::msleep(1500);
        saveShot(client_->grabScreen().copy(at.adjusted(-20, -20, 260, 60)), QStringLiteral("missing-device.png"));
    }
}

// Docks and Alt-Tab tie the window to its launcher by the class in its
// WM_CLASS, and show the window's own icon: the installed icon's artwork.
TEST_F(RealDisplay, TheDesktopTiesTheWindowToItsLauncherAndItsIcon)
{
    const std::uint32_t window = startWindow({});
    ASSERT_NE(window, 0U);

    QFile entry(QStringLiteral(QUILLON_DESKTOP_ENTRY));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    std::string startupClass;
    for (const QByteArray& line : entry.readAll().split('\n')) {
        if (line.startsWith("StartupWMClass="))
            startupClass = line.mid(15).trimmed().toStdString();
    }
    const std::vector<std::string> wmClass = client_->wmClass(window);
    ASSERT_EQ(wmClass.size(), 2U);
    EXPECT_NE(startupClass, "");
    EXPECT_EQ(wmClass[1], startupClass);

    const QImage installed =
        QImage(QStringLiteral(QUILLON_INSTALLED_ICON_48)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage shown = client_->icon(window, 48).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(installed.isNull());
    ASSERT_FALSE(shown.isNull()) << "the window has no 48x48 icon";
    // Qt keeps the picture premultiplied on its way: a step or two of
    // rounding, no more.
    int differing = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            const QRgb a = installed.pixel(x, y);
            const QRgb b = shown.pixel(x, y);
            const bool near = std::abs(qAlpha(a) - qAlpha(b)) <= 2 && std::abs(qRed(a) - qRed(b)) <= 2 &&
                              std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
            differing += near ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
}

} // namespace
} // namespace quillon::guitest
