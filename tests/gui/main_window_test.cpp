/*
 * Checks the main window that WindowRig builds around an outdated tilt logger: its opening state
 * for each stored connection mode, where each control sits (template dialog units converted to
 * pixels), repaints that happen before each setter returns, status tone colours, the nested wait
 * cursor, real message boxes, radio routing, keys, frame flags, fitting status text and the
 * progress bar's frame. Each test builds its own rig and reaches the window through rig.window.
 * The rig also counts port openings and records message boxes, which lets tests see what a command
 * touched. Tests that change application-wide state, such as the font or the override cursor,
 * restore it before they end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/status_texts.h"
#include "app/versions_text.h"
#include "gui/color_static.h"
#include "gui/smooth_progress_bar.h"
#include "quillon_version.h"
#include "tests/gui/window_rig.h"

namespace quillon::guitest {
namespace {

// Builds an opaque QColor from the template's Rgb, so it compares equal to the colours the widgets
// report.
QColor qcolor(Rgb c)
{
    return QColor(c.red, c.green, c.blue);
}

// One start-up case: the stored useUSBPort value (nullopt when none is stored) and whether the USB
// radio must then be checked.
struct StartCase {
    std::optional<std::int32_t> storedUseUsb;
    bool usbChecked;
};

class StartUp : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUp, ShowsTheOpeningStateWithTheStoredModeChecked)
{
    // The second argument gives the rig the stored mode that the settings start with.
    WindowRig rig(outdatedTiltLogger(), {GetParam().storedUseUsb});
    MainWindow& w = *rig.window;

    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tarvek Quillon"));
    EXPECT_EQ(toStd(w.statusArea()->text()),
              std::string("Check Tarvek Instruments website for current version: ") + texts::kWebsite);
    EXPECT_EQ(w.statusArea()->textColor(), qcolor(kBlack));
    EXPECT_EQ(w.statusArea()->backgroundColor(), qcolor(kWhite));
    EXPECT_EQ(w.modelField()->text(), QStringLiteral("- - -"));
    EXPECT_EQ(w.modelField()->textColor(), qcolor(kDarkBlue));
    EXPECT_EQ(w.modelField()->backgroundColor(), qcolor(kWhite));
    EXPECT_EQ(w.progressBar()->value(), 0);
    // An empty bar must also draw no fill, not just report a value of 0.
    EXPECT_EQ(w.progressBar()->filledWidth(), 0);
    EXPECT_EQ(toStd(w.versionsText()->text()), buildVersionsText());

    EXPECT_EQ(w.usbRadio()->isChecked(), GetParam().usbChecked);
    EXPECT_EQ(w.rs232Radio()->isChecked(), !GetParam().usbChecked);
    EXPECT_TRUE(w.downloadButton()->isEnabled());
    EXPECT_TRUE(w.detectButton()->isEnabled());
    EXPECT_FALSE(w.waitCursorShown());
    EXPECT_TRUE(rig.script.boxes.empty());
    // Start-up does not touch the logger.
    EXPECT_EQ(rig.ports.openCount(), 0);
}

// Nothing stored and 0 both select RS232; 1 and 5 both select USB, so any nonzero value means USB.
INSTANTIATE_TEST_SUITE_P(Window, StartUp,
                         ::testing::Values(StartCase{std::nullopt, false}, StartCase{0, false}, StartCase{1, true},
                                           StartCase{5, true}));

// The template, as the window must place it.
struct TemplateControl {
    // The control id the window's control() lookup answers to.
    int id;
    // The control's rectangle in dialog units, before conversion to pixels.
    QRect du;
};

TEST(WindowLayout, EveryControlStandsWhereTheTemplatePutsIt)
{
    WindowRig rig(outdatedTiltLogger());
    MainWindow& w = *rig.window;

    // Dialog base units by the Windows rule, measured on the window's font.
    const QFontMetrics metrics(w.font());
    // Average character width as Windows derives it: the advance of the 52 letters over 26, plus
    // one, halved. For example, an advance of 312 gives 312/26 = 12, then (12+1)/2 = 6.
    const int avgWidth =
        (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) /
        2;
    // The vertical dialog base unit is the font's full line height.
    const int height = metrics.height();
    const auto px = [&](const QRect& du) {
        // A horizontal unit is a quarter of avgWidth, rounded to nearest. With avgWidth 6, 50
        // units become (300+2)/4 = 75 pixels. A vertical unit is an eighth of the height: with
        // height 13, 14 units become (182+4)/8 = 23 pixels.
        const auto x = [&](int v) { return (v * avgWidth + 2) / 4; };
        const auto y = [&](int v) { return (v * height + 4) / 8; };
        return QRect(x(du.x()), y(du.y()), x(du.width()), y(du.height()));
    };

    // The whole window is 160 by 168 dialog units.
    EXPECT_EQ(w.size(), px(QRect(0, 0, 160, 168)).size());
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the window's size is fixed";

    // clang-format off
    const TemplateControl controls[] = {
        {57665, {7, 88, 50, 14}},  {1001, {103, 88, 50, 14}}, {1002, {7, 103, 146, 7}},
        {1003, {4, 111, 152, 54}}, {1004, {103, 71, 50, 14}}, {1005, {33, 59, 70, 10}},
        {1006, {116, 59, 37, 10}}, {1007, {7, 0, 146, 57}},   {1008, {32, 71, 68, 14}},
        {1009, {10, 69, 20, 20}},
    };
    // clang-format on
    for (const TemplateControl& c : controls) {
        // ASSERT stops the test on an unknown id, so geometry() is never read through a null
        // pointer.
        const QWidget* widget = w.control(c.id);
        ASSERT_NE(widget, nullptr) << c.id;
        EXPECT_EQ(widget->geometry(), px(c.du)) << "control " << c.id;
        // A control that sticks out past the window would be clipped.
        EXPECT_TRUE(w.rect().contains(widget->geometry())) << "control " << c.id;
    }
    // These two labels have no id in the table, so they are found through their own accessors.
    EXPECT_EQ(w.modeLabel()->geometry(), px(QRect(7, 59, 21, 8)));
    EXPECT_EQ(w.buildDateLabel()->geometry(), px(QRect(61, 86, 39, 17)));
    // This build's day (its format is tested with the build script), and the
    // release when the pointer rests on it.
    EXPECT_EQ(w.buildDateLabel()->text(), QString::fromLatin1(kBuildDate));
    // The build date shows as text; the version appears only in the tooltip.
    EXPECT_EQ(w.buildDateLabel()->toolTip(), QStringLiteral("Quillon ") + QString::fromLatin1(kVersion));

    // Controls the operator works with, by id and caption.
    EXPECT_EQ(w.control(57665), w.exitButton());
    // The '&' before a letter makes that letter the Alt shortcut, which is checked again in
    // WindowKeys.
    EXPECT_EQ(w.exitButton()->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(w.control(1001), w.downloadButton());
    EXPECT_EQ(w.downloadButton()->text(), QStringLiteral("D&ownload"));
    EXPECT_EQ(w.detectButton()->text(), QStringLiteral("&Detect"));
    EXPECT_EQ(w.control(1004), w.detectButton());
    EXPECT_EQ(w.control(1005), w.rs232Radio());
    EXPECT_EQ(w.rs232Radio()->text(), QStringLiteral("&RS232 (GX110)"));
    EXPECT_EQ(w.usbRadio()->text(), QStringLiteral("&USB"));
    // An id the template does not have yields nullptr, not some other widget.
    EXPECT_EQ(w.control(4242), nullptr);

    // Both icons are there: the window's and the picture's.
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_FALSE(w.picture()->pixmap().isNull());

    // A change of the desktop's font moves nothing.
    const QRect statusBefore = w.statusArea()->geometry();
    // The application font is saved here so it can be restored; otherwise later tests in this
    // process would see 20 points.
    const QFont appFont = QApplication::font();
    QFont bigger = appFont;
    bigger.setPointSize(20);
    QApplication::setFont(bigger);
    // Delivers the font-change events before the geometry is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.statusArea()->geometry(), statusBefore);
    // The window keeps its own 8-point font, so it never takes on the larger application font.
    EXPECT_EQ(w.font().pointSize(), 8);
    QApplication::setFont(appFont);
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    // Counts each paint event and returns false, so the widget still paints as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// A rise in the paint count while make() runs proves the widget painted at once (a repaint), not
// through an update queued for the event loop.
TEST(WindowSurface, EveryChangeIsPaintedBeforeTheCallReturns)
{
    // A command blocks the event loop: a change that waited for it would
    // show only after the command.
    WindowRig rig(outdatedTiltLogger());
    MainWindow& w = *rig.window;
    PaintCounter status;
    PaintCounter model;
    PaintCounter progress;
    w.statusArea()->installEventFilter(&status);
    w.modelField()->installEventFilter(&model);
    w.progressBar()->installEventFilter(&progress);

    // Each entry names a change, makes it, and points to the counter of the widget that must
    // paint. The status is set twice with the same text, so a change of tone alone must also
    // repaint.
    const struct {
        const char* change;
        std::function<void()> make;
        const PaintCounter& counter;
    } changes[] = {
        {"status text", [&] { w.status("Communicating with the logger", StatusTone::Working); }, status},
        {"status tone", [&] { w.status("Communicating with the logger", StatusTone::Failure); }, status},
        {"image error", [&] { w.status(texts::kImageLoadError, StatusTone::ImageError); }, status},
        {"model text", [&] { w.model(std::string("GX485")); }, model},
        {"progress",
         [&] {
             // Later steps show this field's effect: 42 shows as 42, 250 shows as 100 and -3 shows
             // as 0, so the bar keeps its value between 0 and 100.
             w.progress(TransferProgress{42, 100, 3});
         },
         progress},
    };
    for (const auto& c : changes) {
        const int before = c.counter.paints;
        c.make();
        // The message names the entry that failed to paint.
        EXPECT_GT(c.counter.paints, before) << c.change;
    }

    // Each tone in the template's colours.
    const struct {
        StatusTone tone;
        Rgb background;
        Rgb text;
    } tones[] = {
        {StatusTone::Working, kWhite, kBlack},    {StatusTone::Success, kLightGreen, kBlack},
        {StatusTone::Warning, kLightRed, kBlack}, {StatusTone::Failure, kLightRed, kBlack},
        {StatusTone::ImageError, kWhite, kRed},
    };
    // Warning and Failure share the light red background; only ImageError changes the text colour,
    // to red on white.
    for (const auto& t : tones) {
        w.status("text", t.tone);
        EXPECT_EQ(w.statusArea()->backgroundColor(), qcolor(t.background));
        EXPECT_EQ(w.statusArea()->textColor(), qcolor(t.text));
    }
    // The model is still the one that the table above set; nullopt brings back the placeholder.
    EXPECT_EQ(w.modelField()->text(), QStringLiteral("GX485"));
    w.model(std::nullopt);
    EXPECT_EQ(w.modelField()->text(), QStringLiteral("- - -"));
    EXPECT_EQ(w.progressBar()->value(), 42);
    w.progress(TransferProgress{250, 100, 3});
    EXPECT_EQ(w.progressBar()->value(), 100);
    w.progress(TransferProgress{-3, 100, 0});
    EXPECT_EQ(w.progressBar()->value(), 0);

    // Line ends as the updater writes them, and single-byte text.
    w.status("Firmware update failed.\r\nGX110 is not responding.\xE9", StatusTone::Failure);
    // The lone byte 0xE9 is read as Latin-1 é. The stored text keeps CRLF, while displayText turns
    // each CRLF into a single newline for drawing.
    EXPECT_EQ(w.statusArea()->text(), QStringLiteral("Firmware update failed.\r\nGX110 is not responding.\u00E9"));
    EXPECT_EQ(displayText(w.statusArea()->text()),
              QStringLiteral("Firmware update failed.\nGX110 is not responding.\u00E9"));
}

// setWaitCursor calls nest: each true must be matched by a false before the override cursor is
// gone. Surplus falses and destroying the window are checked as well.
TEST(WindowSurface, WaitCursorIsBalanced)
{
    WindowRig rig(outdatedTiltLogger());
    MainWindow& w = *rig.window;
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    w.setWaitCursor(true);
    w.setWaitCursor(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    w.setWaitCursor(false);
    // After two trues, one false still leaves the cursor up.
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    w.setWaitCursor(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // One end too many does not take someone else's cursor away.
    QApplication::setOverrideCursor(Qt::CrossCursor);
    // With the window's count already at zero, this false must leave the cross cursor that someone
    // else set.
    w.setWaitCursor(false);
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    QApplication::restoreOverrideCursor();
    // A window that goes while the cursor is up takes it along.
    rig.window->setWaitCursor(true);
    // Destroying the window while its wait cursor is up must also remove that cursor.
    rig.window.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// One real-box case: the kind asked for, the icon and buttons expected, the button to press, the
// answer expected, and the default button.
struct BoxCase {
    BoxKind kind;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
    MessageAnswer answer;
    // What Return answers.
    QMessageBox::StandardButton defaultButton;
};

class RealMessageBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(RealMessageBox, TypeChoosesIconAndButtons)
{
    WindowRig rig(outdatedTiltLogger());
    // With an empty handler the window shows a real QMessageBox instead of going through the rig.
    rig.window->setMessageBoxHandler({}); // the real box
    const BoxCase c = GetParam();

    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // messageBox() blocks in the box's own event loop, so this 10 ms timer, which fires inside
    // that loop, reads the visible box and then closes it. When the case's button is not on the
    // box (NoButton), reject() closes it as Escape would.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (box == nullptr || !box->isVisible())
                continue;
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            // A box without a default button counts as NoButton.
            defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
            QAbstractButton* press = box->button(c.press);
            if (press != nullptr)
                press->click();
            else
                box->reject();
        }
    });
    poll.start(10);

    // Returns only after the timer has closed the box.
    const MessageAnswer answer = rig.window->messageBox("Line one.\r\nLine two.", c.kind);
    poll.stop();
    // One caption for the window and its boxes.
    EXPECT_EQ(caption, rig.window->windowTitle());
    // The box shows the CRLF line ends as single newlines.
    EXPECT_EQ(text, QStringLiteral("Line one.\nLine two."));
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(defaultButton, c.defaultButton);
    EXPECT_EQ(answer, c.answer);
}

// Question and ExitWarning both offer Yes and No. Question uses the Warning icon and defaults to
// Yes; ExitWarning uses the Critical icon and defaults to No. A rejected box answers No.
INSTANTIATE_TEST_SUITE_P(
    Window, RealMessageBox,
    ::testing::Values(BoxCase{BoxKind::Information, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok,
                              MessageAnswer::Ok, QMessageBox::NoButton},
                      BoxCase{BoxKind::Warning, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok,
                              MessageAnswer::Ok, QMessageBox::NoButton},
                      BoxCase{BoxKind::Plain, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok, MessageAnswer::Ok,
                              QMessageBox::NoButton},
                      BoxCase{BoxKind::Question, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes, MessageAnswer::Yes, QMessageBox::Yes},
                      // The exit warning: Return answers No.
                      BoxCase{BoxKind::ExitWarning, QMessageBox::Critical, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No, MessageAnswer::No, QMessageBox::No},
                      BoxCase{BoxKind::ExitWarning, QMessageBox::Critical, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes, MessageAnswer::Yes, QMessageBox::No},
                      // Closing a question without choosing (Escape) is No.
                      BoxCase{BoxKind::ExitWarning, QMessageBox::Critical, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::NoButton, MessageAnswer::No, QMessageBox::No}));

// A radio click chooses the mode of the next command; the settings keep it
// only when the window closes.
TEST(WindowRouting, RadioClicksChooseTheNextCommandsMode)
{
    // A stored 0 starts the window in RS232 mode.
    WindowRig rig(outdatedTiltLogger(), {0});
    EXPECT_EQ(rig.window->mode(), ConnectionMode::Rs232);
    rig.window->usbRadio()->click();
    EXPECT_EQ(rig.window->mode(), ConnectionMode::Usb);
    EXPECT_FALSE(rig.window->rs232Radio()->isChecked());
    rig.window->rs232Radio()->click();
    EXPECT_EQ(rig.window->mode(), ConnectionMode::Rs232);
    rig.window->usbRadio()->click();
    // After three clicks the setting still holds the start value, because it is written only on
    // close.
    EXPECT_EQ(rig.settings->useUSBPort, 0);
    rig.window->close();
    // Closing can finish after close() returns, so the test polls until the window reports the
    // close approved.
    EXPECT_TRUE(spinUntil([&] { return rig.window->closeApproved(); }));
    EXPECT_EQ(rig.settings->useUSBPort, 1);
}

} // namespace
} // namespace quillon::guitest

namespace quillon::guitest {
namespace {

TEST(WindowKeys, NoKeyClosesTheWindowOrStartsACommandByAccident)
{
    WindowRig rig(outdatedTiltLogger());
    MainWindow& w = *rig.window;
    // Activating the window gives it a focus widget, which the focus check below needs.
    w.activateWindow();
    // No default button anywhere; the first focus is on Detect.
    for (const QPushButton* button : w.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << qPrintable(button->text());
        EXPECT_FALSE(button->autoDefault()) << qPrintable(button->text());
    }
    EXPECT_EQ(w.focusWidget(), w.detectButton());

    // Return where no command button has the focus does nothing.
    const auto pressReturn = [&](QWidget* focus) {
        focus->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
    };
    // Exit and both radios must ignore Return; no command starts and the window stays open.
    for (QWidget* focus : {static_cast<QWidget*>(w.exitButton()), static_cast<QWidget*>(w.usbRadio()),
                           static_cast<QWidget*>(w.rs232Radio())}) {
        pressReturn(focus);
        EXPECT_FALSE(w.commandRunning());
        EXPECT_FALSE(w.closing());
        EXPECT_TRUE(w.isVisible());
    }
    // Had any of these Returns started a command, a port would have been opened.
    EXPECT_EQ(rig.ports.openCount(), 0);

    // Return on Detect presses it.
    pressReturn(w.detectButton());
    // The command is already running once the key event returns. The test waits for its end before
    // counting port openings.
    EXPECT_TRUE(w.commandRunning());
    ASSERT_TRUE(rig.waitForCommandEnd());
    // One Detect command opens the port exactly once.
    EXPECT_EQ(rig.ports.openCount(), 1);

    // Every button has its Alt letter.
    EXPECT_EQ(w.detectButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_D));
    EXPECT_EQ(w.downloadButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
    EXPECT_EQ(w.exitButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
    EXPECT_EQ(w.rs232Radio()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_R));
    EXPECT_EQ(w.usbRadio()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_U));
}

// The window is a top-level window with minimise and close buttons but no maximise. It never
// blocks other windows.
TEST(WindowFrame, AFixedMainWindowWithoutMaximiseThatIsNotModal)
{
    WindowRig rig(outdatedTiltLogger());
    const MainWindow& w = *rig.window;
    EXPECT_EQ(w.windowType(), Qt::Window);
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(w.isModal());
    EXPECT_EQ(w.windowModality(), Qt::NonModal);
    EXPECT_FALSE(w.testAttribute(Qt::WA_ShowModal));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
}

// Every status text the program shows, with the largest numbers it can put
// in them.
std::vector<std::string> everyStatusText()
{
    // Filled into the texts with room for every digit, so the fit test below covers the widest
    // forms.
    const std::int32_t big = 524288;
    std::vector<std::string> all = {
        texts::websiteHint(),
        texts::kNoUsbDevice,
        texts::portUnavailable(999),
        texts::kCommunicating,
        texts::kNoResponse,
        texts::kDetected,
        texts::kDetectionError,
        texts::kNoFirmware,
        texts::kFirmwareDetectionError,
        texts::kImageLoadError,
        texts::uploading(88.88F),
        texts::kCommunicatingWithLogger,
        texts::kLoggerNoResponse,
        texts::kNoBootloader,
        texts::kBootloaderNotResponding,
        texts::kCommunicatingWithGx110,
        texts::kGx110NoResponse,
        texts::kInvalidTarget,
        texts::updatedInUsbMode("HBQ5530"),
        texts::kGx110StoppedResponding,
        texts::kGx110CannotUpgrade,
        texts::kGx110BootloaderNotResponding,
        texts::kEnteringBootloader,
        texts::kInitializingBootloader,
        texts::kDownloading,
        texts::updated(88.88F),
        texts::transferFailed(big, 9999),
        texts::loggerNotResponding(big, 9999, big),
        texts::kGx110NotResponding,
        texts::stopped(LoggerState::Untouched, 0, 0),
        texts::stopped(LoggerState::InBootloaderNoImage, 0, big),
        texts::stopped(LoggerState::PartImage, big, big),
    };
    // Every verdict with and without updatable, for both texts, adds twelve more strings.
    for (const VersionVerdict verdict : {VersionVerdict::Current, VersionVerdict::Newer, VersionVerdict::Outdated}) {
        for (const bool updatable : {true, false}) {
            all.push_back(texts::detectAdvice(verdict, 88.88F, 88.88F, updatable));
            all.push_back(texts::downloadStatus(verdict, 88.88F, 88.88F, updatable));
        }
    }
    return all;
}

TEST(WindowStatusArea, EveryStatusTextShowsWhole)
{
    // Run at QT_SCALE_FACTOR 1, 1.5 and 2 by the test list.
    WindowRig rig(outdatedTiltLogger());
    MainWindow& w = *rig.window;
    ColorStatic& status = *w.statusArea();
    for (const std::string& text : everyStatusText()) {
        w.status(text, StatusTone::Working);
        // shownFont is the font after any shrinking needed to fit the text.
        const QFont shown = status.shownFont();
        EXPECT_LE(status.textHeight(shown), status.height()) << text;
        // Shrinking stops at kSmallestPointSize, so every text must fit at or above that size.
        EXPECT_GE(shown.pointSizeF(), StaticText::kSmallestPointSize) << text;
    }
    // The short texts keep the template's 12 points; the five-line one is
    // drawn smaller, all of it.
    w.status(texts::kDetected, StatusTone::Working);
    // A text that already fits keeps the template's 12 points.
    EXPECT_EQ(status.shownFont().pointSizeF(), 12.0);
    w.status(texts::kNoBootloader, StatusTone::Failure);
    EXPECT_LT(status.shownFont().pointSizeF(), 12.0);
    EXPECT_LE(status.textHeight(status.shownFont()), status.height());
}

TEST(WindowProgressBar, TheFrameIsWholeOnEverySide)
{
    WindowRig rig(outdatedTiltLogger());
    MainWindow& w = *rig.window;
    w.progress(TransferProgress{50, 100, 1});
    // The whole window is grabbed and converted to RGB32, so pixelColor reads every pixel the same
    // way.
    const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The number of device pixels per logical pixel; at scale 1.5 a logical x of 100 maps to
    // device pixel 150.
    const qreal ratio = shot.devicePixelRatio();
    const QRect bar = w.progressBar()->geometry();
    const QColor face = w.palette().color(QPalette::Button);
    // A dark pixel within one device pixel of where the edge falls.
    const auto darkNear = [&](qreal x, qreal y, bool alongX) {
        for (int d = -1; d <= 1; ++d) {
            const int px = static_cast<int>(x * ratio) + (alongX ? 0 : d);
            const int py = static_cast<int>(y * ratio) + (alongX ? d : 0);
            if (shot.rect().contains(px, py) && shot.pixelColor(px, py).lightness() < face.lightness() - 60)
                return true;
        }
        return false;
    };
    int missing = 0;
    // Stops two pixels short of each corner, so only the straight runs of the frame are checked.
    for (int x = bar.left() + 2; x < bar.right() - 1; ++x) {
        // Adding 0.5 samples the middle of the bottom row; at ratio 1.5 a bottom of 100 gives
        // 150.75, which truncates to device pixel 150.
        missing += darkNear(x + 0.5, bar.top(), true) ? 0 : 1;
        missing += darkNear(x + 0.5, bar.bottom() + 0.5, true) ? 0 : 1;
    }
    for (int y = bar.top() + 2; y < bar.bottom() - 1; ++y) {
        missing += darkNear(bar.left(), y + 0.5, false) ? 0 : 1;
        missing += darkNear(bar.right() + 0.5, y + 0.5, false) ? 0 : 1;
    }
    // Counts the gaps along all four sides and reports the device pixel ratio, so a failure at one
    // scale factor can be told apart.
    EXPECT_EQ(missing, 0) << "at device pixel ratio " << ratio;
}

} // namespace
} // namespace quillon::guitest
