#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <utility>

#include "gui/color_static.h"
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

// Sets a flag for as long as it lives.
class Running {
public:
    explicit Running(bool& flag) : flag_(flag) { flag_ = true; }
    ~Running() { flag_ = false; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    bool& flag_;
};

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

MainWindow::MainWindow(PlatformServices services, UpdaterSettings& settings, QString applicationName,
                       QWidget* parent)
    : QDialog(parent), applicationName_(std::move(applicationName)), dialogFont_(templateFont())
{
    setWindowTitle(QString::fromLatin1(kTitle));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(QIcon(QStringLiteral(":/quillon/icons/icon135.xpm")));

    // Fonts are set explicitly on the window and on the two coloured fields,
    // so a change of the desktop's fonts or theme (the setting-change
    // notification of other platforms) reaches none of them and the layout,
    // fixed here in pixels, never moves.
    setFont(dialogFont_);
    units_ = dialogBaseUnits(dialogFont_);
    setFixedSize(mapDialogSize(QSize(kWidthDu, kHeightDu), units_));

    buildControls();

    transferTimer_.setTimerType(Qt::PreciseTimer);
    transferTimer_.setInterval(static_cast<int>(MainDialog::kTransferTimerPeriodMs));
    connect(&transferTimer_, &QTimer::timeout, this, &MainWindow::onTimerTick);

    dialog_ = std::make_unique<MainDialog>(std::move(services), settings, *this);
}

MainWindow::~MainWindow()
{
    transferTimer_.stop();
    // The hub may still talk to the controls while it goes.
    dialog_.reset();
    while (waitCursorDepth_ > 0) {
        --waitCursorDepth_;
        QApplication::restoreOverrideCursor();
    }
}

void MainWindow::place(QWidget* widget, int id, const QRect& du)
{
    widget->setGeometry(mapDialogRect(du, units_));
    widget->setProperty(kControlIdProperty, id);
}

void MainWindow::buildControls()
{
    // Created in template order, which is also the tab order.
    exit_ = new RaisedButton(QStringLiteral("Exit"), this);
    place(exit_, ctl::kExit, kExitDu);
    connect(exit_, &QPushButton::clicked, this, &MainWindow::onExitClicked);

    download_ = new RaisedButton(QStringLiteral("Download"), this);
    place(download_, ctl::kDownload, kDownloadDu);
    connect(download_, &QPushButton::clicked, this, &MainWindow::onDownloadClicked);

    progress_ = new SmoothProgressBar(this);
    place(progress_, ctl::kProgress, kProgressDu);

    status_ = new ColorStatic(Qt::AlignLeft | Qt::AlignTop, true, this);
    status_->setFont(arialFont(120));
    status_->setText(QStringLiteral("Static"));
    place(status_, ctl::kStatus, kStatusDu);

    detect_ = new QPushButton(QStringLiteral("Detect"), this);
    place(detect_, ctl::kDetect, kDetectDu);
    connect(detect_, &QPushButton::clicked, this, &MainWindow::onDetectClicked);

    rs232_ = new QRadioButton(QStringLiteral("RS232 (GX110)"), this);
    place(rs232_, ctl::kRs232, kRs232Du);
    connect(rs232_, &QRadioButton::clicked, this, &MainWindow::onRs232Clicked);

    usb_ = new QRadioButton(QStringLiteral("USB"), this);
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
}

void MainWindow::initDialog()
{
    dialog_->onInitDialog();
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

// ---- What MainDialog shows. A command blocks the event loop, so every
// change is painted here and now (repaint, not update).

void MainWindow::setStatusText(const std::string& text)
{
    status_->setText(fromUpdaterText(text));
    status_->repaint();
}

void MainWindow::setStatusBackground(Rgb colour)
{
    status_->setBackgroundColor(toQColor(colour));
    status_->repaint();
}

void MainWindow::setStatusTextColor(Rgb colour)
{
    status_->setTextColor(toQColor(colour));
    status_->repaint();
}

void MainWindow::setModelText(const std::string& text)
{
    model_->setText(fromUpdaterText(text));
    model_->repaint();
}

void MainWindow::setModelTextColor(Rgb colour)
{
    model_->setTextColor(toQColor(colour));
    model_->repaint();
}

void MainWindow::setModelBackground(Rgb colour)
{
    model_->setBackgroundColor(toQColor(colour));
    model_->repaint();
}

void MainWindow::setProgress(int position)
{
    progress_->setValue(std::clamp(position, 0, 100));
    progress_->repaint();
}

void MainWindow::setDownloadEnabled(bool enabled)
{
    download_->setEnabled(enabled);
    download_->repaint();
}

void MainWindow::setDetectEnabled(bool enabled)
{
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

MessageAnswer MainWindow::messageBox(const std::string& text, std::uint32_t type)
{
    if (messageBoxHandler_)
        return messageBoxHandler_(text, type);
    return showRealMessageBox(text, type);
}

MessageAnswer MainWindow::showRealMessageBox(const std::string& text, std::uint32_t type)
{
    QMessageBox box(this);
    box.setWindowTitle(applicationName_);
    box.setTextFormat(Qt::PlainText);
    box.setText(displayText(fromUpdaterText(text)));

    switch (type & 0xF0U) {
    case 0x10: box.setIcon(QMessageBox::Critical); break;
    case 0x20: box.setIcon(QMessageBox::Question); break;
    case 0x30: box.setIcon(QMessageBox::Warning); break;
    case 0x40: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    if (mb::hasYesNo(type)) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // The first button is the default; Escape and the box's close
        // button answer No.
        box.setDefaultButton(QMessageBox::Yes);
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
    box.exec();
    if (waitCursor)
        QApplication::restoreOverrideCursor();

    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes: return MessageAnswer::Yes;
    case QMessageBox::No: return MessageAnswer::No;
    default: return mb::hasYesNo(type) ? MessageAnswer::No : MessageAnswer::Ok;
    }
}

void MainWindow::checkModeRadio(ConnectionMode mode)
{
    // Checking one of the exclusive pair unchecks the other.
    if (mode == ConnectionMode::Usb)
        usb_->setChecked(true);
    else
        rs232_->setChecked(true);
}

bool MainWindow::isRs232RadioChecked() const
{
    return rs232_->isChecked();
}

void MainWindow::setVersionsText(const std::string& text)
{
    versions_->setText(fromUpdaterText(text));
    versions_->repaint();
}

void MainWindow::startTransferTimer()
{
    transferTimer_.start();
}

void MainWindow::stopTransferTimer()
{
    transferTimer_.stop();
}

// ---- Events to MainDialog.
//
// A command runs to its end inside the click and blocks the event loop, so
// nothing can reach the window meanwhile, except inside a message box: its
// own event loop delivers timer ticks (and whatever else the platform lets
// through). Those must not start a second command, re-enter a tick, or close
// the window under a running handler. The one exception: while the exit
// question is open the transfer goes on, as it would have without the
// question.

void MainWindow::onTimerTick()
{
    if (commandRunning_ || tickRunning_)
        return;
    const Running running(tickRunning_);
    dialog_->onTransferTick(MainDialog::kTransferTimerId);
}

void MainWindow::onDetectClicked()
{
    if (handlerRunning())
        return;
    const Running running(commandRunning_);
    dialog_->onDetect();
}

void MainWindow::onDownloadClicked()
{
    if (handlerRunning())
        return;
    const Running running(commandRunning_);
    dialog_->onDownload();
}

void MainWindow::onRs232Clicked()
{
    dialog_->onSelectRs232();
}

void MainWindow::onUsbClicked()
{
    dialog_->onSelectUsb();
}

void MainWindow::onExitClicked()
{
    // The application's exit command: a close request to the window.
    close();
}

bool MainWindow::requestClose()
{
    if (closeApproved_)
        return true;
    if (handlerRunning())
        return false;
    const Running running(closeRunning_);
    closeApproved_ = dialog_->onClose();
    return closeApproved_;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The window's close button and close().
    if (!requestClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void MainWindow::reject()
{
    // Escape: the same close request, never an end that skips it.
    if (!requestClose())
        return;
    QDialog::reject();
}

} // namespace quillon
