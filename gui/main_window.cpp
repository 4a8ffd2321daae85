#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/colors.h"
#include "app/status_texts.h"
#include "app/versions_text.h"
#include "gui/color_static.h"
#include "gui/history_recorder.h"
#include "gui/raised_button.h"
#include "gui/smooth_progress_bar.h"
#include "quillon_version.h"

namespace quillon {

namespace {

// The template's font is "MS Sans Serif" 8 points, which Linux does not
// carry; a sans of the same size and much the same widths stands in. The
// dialog units are measured on whichever font is found, so the controls keep
// their places relative to the text they hold.
QFont templateFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

// Arial at a size in tenths of a point; Liberation Sans has the same metrics
// and stands in where Arial is missing. Should neither exist, fontconfig's
// nearest sans is used: a missing font never stops the window.
QFont arialFont(int tenthsOfPoint)
{
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(tenthsOfPoint / 10.0);
    return font;
}

QColor toQColor(Rgb colour)
{
    return QColor(colour.red, colour.green, colour.blue);
}

// The updater's texts are single-byte text: one byte, one character.
QString fromUpdaterText(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The template's controls, in template order, in dialog units.
constexpr QRect kExitDu{7, 88, 50, 14};
constexpr QRect kDownloadDu{103, 88, 50, 14};
constexpr QRect kProgressDu{7, 103, 146, 7};
constexpr QRect kStatusDu{4, 111, 152, 54};
constexpr QRect kDetectDu{103, 71, 50, 14};
constexpr QRect kRs232Du{33, 59, 70, 10};
constexpr QRect kUsbDu{116, 59, 37, 10};
constexpr QRect kVersionsDu{7, 0, 146, 57};
constexpr QRect kModeLabelDu{7, 59, 21, 8};
constexpr QRect kModelDu{32, 71, 68, 14};
constexpr QRect kPictureDu{10, 69, 20, 20};
constexpr QRect kBuildDateDu{61, 86, 39, 17};

const char* const kControlIdProperty = "controlId";

} // namespace

MainWindow::MainWindow(PlatformServices services, UpdaterSettings& settings, Options options, QWidget* parent)
    : QDialog(parent), dialogFont_(templateFont()), settings_(settings), port_(std::move(options.port))
{
    setWindowTitle(QString::fromLatin1(kTitle));
    // A main window of fixed size: minimise and close, no maximise, and not
    // modal (it is shown, not run as a modal dialog).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(QIcon(QStringLiteral(":/quillon/icons/icon135.xpm")));

    // Fonts are set explicitly on the window and on the two coloured fields,
    // so a change of the desktop's fonts or theme (the setting-change
    // notification of other platforms) reaches none of them and the layout,
    // fixed here in pixels, never moves.
    setFont(dialogFont_);
    units_ = dialogBaseUnits(dialogFont_);
    setFixedSize(mapDialogSize(QSize(kWidthDu, kHeightDu), units_));

    buildControls();

    if (options.history)
        history_ = std::make_unique<HistoryRecorder>(std::move(options.history));
    workerThread_.setObjectName(QStringLiteral("controller"));
    worker_ = std::make_unique<CommandWorker>(std::move(services), *this, *this, options.pauses,
                                              std::move(options.doctorRoots));
    connect(worker_.get(), &CommandWorker::commandEnded, this, &MainWindow::onCommandEnded);
}

MainWindow::~MainWindow()
{
    if (workerThread_.isRunning()) {
        // Whatever still runs ends at its next step; a question it asks
        // meanwhile is answered at once, and its calls to this window are
        // carried out here while the thread winds down.
        answerBoxesAtOnce_ = true;
        worker_->requestStop();
        toWorker([worker = worker_.get()] { worker->windDown(); });
        while (!workerThread_.wait(QDeadlineTimer(10)))
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    worker_.reset();
    history_.reset();
    while (waitCursorDepth_ > 0) {
        --waitCursorDepth_;
        QApplication::restoreOverrideCursor();
    }
}

template <typename Call>
void MainWindow::toWorker(Call call)
{
    QMetaObject::invokeMethod(worker_.get(), std::move(call), Qt::QueuedConnection);
}

void MainWindow::place(QWidget* widget, int id, const QRect& du)
{
    widget->setGeometry(mapDialogRect(du, units_));
    widget->setProperty(kControlIdProperty, id);
}

void MainWindow::buildControls()
{
    // Created in template order, which is also the tab order.
    // No button is a default one: Return never closes the window or starts
    // a command by accident; it presses Detect or Download only when that
    // button has the focus. The letters underlined are the Alt shortcuts.
    exit_ = new RaisedButton(QStringLiteral("E&xit"), this);
    place(exit_, ctl::kExit, kExitDu);
    connect(exit_, &QPushButton::clicked, this, &MainWindow::onExitClicked);

    download_ = new RaisedButton(QStringLiteral("D&ownload"), this);
    place(download_, ctl::kDownload, kDownloadDu);
    connect(download_, &QPushButton::clicked, this, &MainWindow::onDownloadClicked);

    progress_ = new SmoothProgressBar(this);
    place(progress_, ctl::kProgress, kProgressDu);

    status_ = new ColorStatic(Qt::AlignLeft | Qt::AlignTop, true, this);
    status_->setFont(arialFont(120));
    // The template's 12 points hold four lines; the few longer texts (the
    // missing bootloader's five lines, the stop reports) are drawn a little
    // smaller rather than cut.
    status_->setShrinkToFit(true);
    status_->setText(QStringLiteral("Static"));
    place(status_, ctl::kStatus, kStatusDu);

    detect_ = new QPushButton(QStringLiteral("&Detect"), this);
    place(detect_, ctl::kDetect, kDetectDu);
    connect(detect_, &QPushButton::clicked, this, &MainWindow::onDetectClicked);

    rs232_ = new QRadioButton(QStringLiteral("&RS232 (GX110)"), this);
    place(rs232_, ctl::kRs232, kRs232Du);
    connect(rs232_, &QRadioButton::clicked, this, &MainWindow::onRs232Clicked);

    usb_ = new QRadioButton(QStringLiteral("&USB"), this);
    place(usb_, ctl::kUsb, kUsbDu);
    connect(usb_, &QRadioButton::clicked, this, &MainWindow::onUsbClicked);

    versions_ = new StaticText(QStringLiteral("This Updater contains following versions:"),
                               Qt::AlignLeft | Qt::AlignTop, true, this);
    place(versions_, ctl::kVersions, kVersionsDu);

    modeLabel_ = new StaticText(QStringLiteral("Mode:"), Qt::AlignLeft | Qt::AlignTop, true, this);
    place(modeLabel_, -1, kModeLabelDu);

    model_ = new ColorStatic(Qt::AlignCenter, false, this);
    model_->setFont(arialFont(100));
    model_->setText(QStringLiteral("Static"));
    place(model_, ctl::kModel, kModelDu);

    // A static icon draws the icon at its own size from the control's
    // top-left corner.
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture_->setPixmap(QIcon(QStringLiteral(":/quillon/icons/icon142.xpm")).pixmap(QSize(32, 32)));
    place(picture_, ctl::kPicture, kPictureDu);
    // The template lets the picture reach two units into the Exit button;
    // the button stays on top.
    picture_->lower();

    buildDate_ = new StaticText(QString::fromLatin1(kBuildDate), Qt::AlignHCenter | Qt::AlignTop, true, this);
    buildDate_->setToolTip(QStringLiteral("Quillon %1").arg(QLatin1String(kVersion)));
    place(buildDate_, -1, kBuildDateDu);

    for (QPushButton* button : {static_cast<QPushButton*>(exit_), static_cast<QPushButton*>(download_), detect_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void MainWindow::initDialog()
{
    model_->setTextColor(toQColor(kDarkBlue));
    model_->setBackgroundColor(toQColor(kWhite));
    model(std::nullopt);
    status(texts::websiteHint(), StatusTone::Working);
    versions_->setText(fromUpdaterText(buildVersionsText()));
    mode_ = settings_.mode();
    // Checking one of the exclusive pair unchecks the other.
    (mode_ == ConnectionMode::Usb ? usb_ : rs232_)->setChecked(true);

    // Without its buffer no Download can load an image: Download stays off
    // until a command has run.
    imageBuffer_ = worker_->hasImageBuffer();
    if (!imageBuffer_) {
        messageBox(texts::kNoImageBuffer, BoxKind::Warning);
        download_->setEnabled(false);
    }
    worker_->moveToThread(&workerThread_);
    workerThread_.start();

    // The first focus is on Detect, the harmless command, not on Exit.
    detect_->setFocus(Qt::OtherFocusReason);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MainWindow::bringForward()
{
    // Not before the window has been shown, and never back from the dead.
    if (!isVisible() || closeApproved_)
        return;
    showNormal();
    raise();
    activateWindow();
}

QWidget* MainWindow::control(int id) const
{
    if (id < 0)
        return nullptr;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant value = child->property(kControlIdProperty);
        if (value.isValid() && value.toInt() == id)
            return child;
    }
    return nullptr;
}

QPushButton* MainWindow::exitButton() const
{
    return exit_;
}

QPushButton* MainWindow::downloadButton() const
{
    return download_;
}

// ---- What a running command shows, carried out on this thread in the order
// the command made the calls. Each change is painted at once.

void MainWindow::status(const std::string& text, StatusTone tone)
{
    const StatusColours colours = statusColours(tone);
    status_->setText(fromUpdaterText(text));
    status_->setBackgroundColor(toQColor(colours.background));
    status_->setTextColor(toQColor(colours.text));
    status_->repaint();
}

void MainWindow::model(const std::optional<std::string>& shortName)
{
    model_->setText(fromUpdaterText(shortName ? *shortName : std::string("- - -")));
    model_->repaint();
}

void MainWindow::progress(const TransferProgress& progress)
{
    progress_->setValue(progress.percent());
    progress_->repaint();
    // The frames go: the mode may be chosen for the next command meanwhile,
    // and the cursor is the operator's again.
    if (progress.imageLength > 0 && activity_ == Activity::Download) {
        activity_ = Activity::Transfer;
        setWaitCursor(false);
        updateInputs();
    }
}

bool MainWindow::ask(const Question& question)
{
    return messageBox(question.text(), BoxKind::Question) == MessageAnswer::Yes;
}

void MainWindow::notice(NoticeKind kind, const std::string& text)
{
    switch (kind) {
    case NoticeKind::Updated:
        messageBox(text, BoxKind::Information);
        return;
    case NoticeKind::Gx110CannotUpgrade:
        messageBox(text, BoxKind::Warning);
        return;
    case NoticeKind::Gx110StoppedResponding:
        break;
    }
    messageBox(text, BoxKind::Plain);
}

void MainWindow::setCommandButtons(bool enabled)
{
    download_->setEnabled(enabled);
    download_->repaint();
    detect_->setEnabled(enabled);
    detect_->repaint();
}

void MainWindow::setWaitCursor(bool on)
{
    if (on) {
        if (waitCursorDepth_++ == 0)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (waitCursorDepth_ > 0) {
        if (--waitCursorDepth_ == 0)
            QApplication::restoreOverrideCursor();
    }
}

MessageAnswer MainWindow::messageBox(const std::string& text, BoxKind kind)
{
    if (answerBoxesAtOnce_)
        return hasYesNo(kind) ? MessageAnswer::No : MessageAnswer::Ok;
    ++openBoxes_;
    const MessageAnswer answer = messageBoxHandler_ ? messageBoxHandler_(text, kind) : showRealMessageBox(text, kind);
    --openBoxes_;
    return answer;
}

MessageAnswer MainWindow::showRealMessageBox(const std::string& text, BoxKind kind)
{
    QMessageBox box(this);
    box.setWindowTitle(windowTitle());
    box.setTextFormat(Qt::PlainText);
    box.setText(displayText(fromUpdaterText(text)));

    switch (kind) {
    case BoxKind::ExitWarning:
        box.setIcon(QMessageBox::Critical);
        break;
    case BoxKind::Question:
    case BoxKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case BoxKind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case BoxKind::Plain:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    if (hasYesNo(kind)) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // The questions before a Download start with Yes as the default, as
        // they always have. The stop sign's question (leave the program
        // during a transfer) starts with No: Return pressed for something
        // else must not abort a transfer.
        box.setDefaultButton(kind == BoxKind::ExitWarning ? QMessageBox::No : QMessageBox::Yes);
        // Escape and the box's close button answer No.
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }

    // The operator must see the question even when the window is behind
    // another one; and an arrow, not the wait cursor, over the box.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    const bool waitCursor = waitCursorDepth_ > 0;
    if (waitCursor)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    liveBoxes_.append(&box);
    box.exec();
    liveBoxes_.removeAll(&box);
    if (waitCursor)
        QApplication::restoreOverrideCursor();

    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    default:
        return hasYesNo(kind) ? MessageAnswer::No : MessageAnswer::Ok;
    }
}

void MainWindow::dismissBoxes()
{
    answerBoxesAtOnce_ = true;
    for (const QPointer<QMessageBox>& box : liveBoxes_) {
        if (box)
            box->reject();
    }
}

// ---- Commands, which run on their own thread one after the other. A click
// that would cut into a running command is refused here and now: nothing is
// queued to act later.

void MainWindow::startCommand(Activity activity, CommandKind command)
{
    if (activity_ != Activity::Idle || closePosted_ || openBoxes_ > 0)
        return;
    activity_ = activity;
    // The command runs in the mode chosen now, whatever is chosen meanwhile.
    const CommandRequest request{mode_, port_};
    setCommandButtons(false);
    setWaitCursor(true);
    updateInputs();
    toWorker([worker = worker_.get(), command, request] { worker->run(command, request); });
}

void MainWindow::onDetectClicked()
{
    startCommand(Activity::Detect, CommandKind::Detect);
}

void MainWindow::onDownloadClicked()
{
    startCommand(Activity::Download, CommandKind::Download);
}

void MainWindow::onCommandEnded(const CommandReport& report)
{
    if (activity_ != Activity::Transfer)
        setWaitCursor(false);
    activity_ = Activity::Idle;
    // A missing image buffer kept Download off until a command had run.
    setCommandButtons(true);
    updateInputs();
    status_->setToolTip(report.deviceTip);
    if (report.record && history_)
        history_->append(*report.record);
    emit commandEnded(report);
    if (closePosted_) {
        showWhereTheLoggerIsLeft(report.outcome);
        finishClose();
    }
}

// The close stopped a command: the operator must learn where the logger is
// left before the window goes. After Yes in the exit warning a box says it;
// after a termination signal nobody may be looking at the window, so it goes
// to standard error (the history keeps it either way).
void MainWindow::showWhereTheLoggerIsLeft(const CommandOutcome& outcome)
{
    if (outcome.kind != OutcomeKind::Stopped)
        return;
    if (closeFrom_ == CloseFrom::Operator) {
        messageBox(outcome.status, BoxKind::Warning);
        return;
    }
    std::string text;
    for (const char c : outcome.status) {
        if (c != '\r')
            text.push_back(c);
    }
    std::fprintf(stderr, "quillon: %s\n", text.c_str());
}

void MainWindow::updateInputs()
{
    const bool refuse = closePosted_ || activity_ == Activity::Detect || activity_ == Activity::Download;
    rs232_->setEnabled(!refuse);
    usb_->setEnabled(!refuse);
}

void MainWindow::onRs232Clicked()
{
    mode_ = ConnectionMode::Rs232;
}

void MainWindow::onUsbClicked()
{
    mode_ = ConnectionMode::Usb;
}

void MainWindow::onExitClicked()
{
    // The application's exit command: a close request to the window.
    close();
}

// Every way of closing (Exit, the title bar's close button, Escape, a
// window manager's close request, a termination signal, the native window
// destroyed from outside) comes here. One exit
// warning at a time: a close request while a box is open is ignored (the
// operator answers the box first). While a command runs, closing stops it:
// a Download is asked about first (No is the default answer), a Detect,
// which changes nothing on the logger, is not. The window goes only once the
// controller has stopped and stored the mode, never before.
void MainWindow::requestClose(CloseFrom from)
{
    if (closePosted_ || closeApproved_)
        return;
    if (openBoxes_ > 0) {
        if (from == CloseFrom::Operator)
            return;
        dismissBoxes();
    } else if (from == CloseFrom::Operator && (activity_ == Activity::Download || activity_ == Activity::Transfer)) {
        const MessageAnswer answer = messageBox(texts::exitDuringTransferWarning(), BoxKind::ExitWarning);
        // A signal may have ended the question and the window meanwhile.
        if (closePosted_ || answer != MessageAnswer::Yes)
            return;
    }
    postClose(from);
}

void MainWindow::postClose(CloseFrom from)
{
    closePosted_ = true;
    closeFrom_ = from;
    updateInputs();
    if (activity_ == Activity::Idle) {
        finishClose();
        return;
    }
    // Wakes a command out of its pause at once; a transfer stops between two
    // frames. The window goes when the command has ended.
    worker_->requestStop();
}

void MainWindow::finishClose()
{
    if (mode_ == ConnectionMode::Rs232) {
        settings_.useUSBPort = 0;
        settings_.COMPort = 1;
    } else {
        settings_.useUSBPort = 1;
    }
    closeApproved_ = true;
    QDialog::done(QDialog::Rejected);
}

void MainWindow::terminate(int)
{
    requestClose(CloseFrom::Signal);
}

void MainWindow::nativeWindowLost()
{
    // A box now would stand alone on the screen, with nothing behind it.
    dismissBoxes();
    // After Yes in the exit warning the window waits for the command: where
    // the logger is left goes where someone can still read it.
    closeFrom_ = CloseFrom::Signal;
    requestClose(CloseFrom::Signal);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closeApproved_) {
        QDialog::closeEvent(event);
        return;
    }
    // The window stays until the controller has finished with it.
    event->ignore();
    requestClose(CloseFrom::Operator);
}

void MainWindow::reject()
{
    // Escape: the same close request, never an end that skips it.
    requestClose(CloseFrom::Operator);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Return presses the command button that has the focus, and nothing
    // else: there is no default button.
    QWidget* focus = focusWidget();
    if ((focus == detect_ || focus == download_) && focus->isEnabled())
        static_cast<QPushButton*>(focus)->click();
}

void MainWindow::showStandInNotice()
{
    versions_->setToolTip(QStringLiteral("This build carries stand-in firmware images, made for the logger emulator:\n"
                                         "they are sent only to emulated loggers on pseudo-terminals.\n"
                                         "Build with the real images to update real loggers (see README)."));
}

} // namespace quillon
