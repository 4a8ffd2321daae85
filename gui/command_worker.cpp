#include "gui/command_worker.h"

#include <QThread>

#include <chrono>
#include <utility>

#include "app/status_texts.h"
#include "app/update_record.h"
#include "platform/linux/open_failure_hint.h"
#include "platform/linux/sha256_digest.h"
#include "platform/linux/stoppable_clock.h"
#include "platform/linux/usb_identity.h"

namespace quillon {

CommandWorker::CommandWorker(PlatformServices services, UpdaterSettings& settings, DialogSurface& window,
                             QObject& windowContext, StoppableClock* pauses)
    : settings_(settings), pauses_(pauses), transferTimer_(new QTimer(this))
{
    transferTimer_->setTimerType(Qt::PreciseTimer);
    transferTimer_->setInterval(static_cast<int>(UpdateController::kTransferTimerPeriodMs));
    connect(transferTimer_, &QTimer::timeout, this, &CommandWorker::onTick);

    surface_ = std::make_unique<ForwardingSurface>(window, windowContext, [this](bool on) { setTicking(on); });
    services.stopRequested = [this, outer = std::move(services.stopRequested)] {
        return commandStop_.load(std::memory_order_acquire) || (outer && outer());
    };
    controller_ = std::make_unique<UpdateController>(std::move(services), settings_, *surface_);
}

CommandWorker::~CommandWorker() = default;

void CommandWorker::setTicking(bool on)
{
    ticking_.store(on, std::memory_order_release);
    // The start-up asks for the timer before this object has its thread.
    QMetaObject::invokeMethod(
        transferTimer_, [timer = transferTimer_, on] { on ? timer->start() : timer->stop(); },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void CommandWorker::requestStop()
{
    const std::lock_guard<std::mutex> lock(stopMutex_);
    stopAsked_.store(true, std::memory_order_release);
    if (inTransfer_) {
        return;
    }
    commandStop_.store(true, std::memory_order_release);
    if (pauses_ != nullptr) {
        pauses_->requestStop();
    }
}

void CommandWorker::beginCommand()
{
    {
        const std::lock_guard<std::mutex> lock(stopMutex_);
        stopAsked_.store(false);
        commandStop_.store(false);
        inTransfer_ = false;
        if (pauses_ != nullptr) {
            pauses_->clearStop();
        }
    }
    startedUtc_ = utcTimestamp(std::chrono::system_clock::now());
    elapsed_.start();
}

void CommandWorker::runDetect()
{
    beginCommand();
    endCommand(controller_->onDetect());
}

void CommandWorker::runDownload()
{
    beginCommand();
    const CommandOutcome outcome = controller_->onDownload();
    if (outcome.kind != OutcomeKind::TransferStarted) {
        endCommand(outcome);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(stopMutex_);
        inTransfer_ = true;
    }
    emit transferStarted();
    // A stop that came while the bootloader was entered ends it before the
    // first frame.
    stopTransferIfAsked();
}

bool CommandWorker::stopTransferIfAsked()
{
    if (!stopAsked_.load(std::memory_order_acquire) || !controller_->transfer().running()) {
        return false;
    }
    endCommand(controller_->stopTransfer());
    return true;
}

void CommandWorker::onTick()
{
    if (!controller_->transfer().running() || stopTransferIfAsked()) {
        return;
    }
    if (std::optional<CommandOutcome> ended = controller_->onTransferTick()) {
        endCommand(*ended);
    }
}

void CommandWorker::selectRs232()
{
    controller_->onSelectRs232();
}

void CommandWorker::selectUsb()
{
    controller_->onSelectUsb();
}

void CommandWorker::closeDown()
{
    if (controller_->transfer().running()) {
        endCommand(controller_->stopTransfer());
    }
    controller_->onClose();
    emit closedDown();
}

void CommandWorker::windDown()
{
    transferTimer_->stop();
    ticking_.store(false, std::memory_order_release);
    thread()->quit();
}

QString CommandWorker::deviceTip(const CommandOutcome& outcome) const
{
    if (outcome.kind == OutcomeKind::NoAdapter) {
        return QStringLiteral("No FTDI USB serial adapter found (/sys/class/tty has no ttyUSB device of "
                              "the ftdi_sio driver): plug the adapter in and try again.");
    }
    const std::string& device = controller_->lastDevice();
    if (device.empty() || outcome.kind == OutcomeKind::Refused) {
        return {};
    }
    if (outcome.kind == OutcomeKind::OpenFailed) {
        return QString::fromStdString(openFailureHint(outcome.openFailure, device));
    }
    const UsbIdentity usb = UsbIdentityReader().identityOf(device);
    std::string tip = device;
    if (!usb.vendor.empty()) {
        tip += " (USB " + usb.vendor + ":" + usb.product;
        if (!usb.serial.empty()) {
            tip += ", serial " + usb.serial;
        }
        tip += ")";
    }
    return QString::fromStdString(tip);
}

void CommandWorker::endCommand(const CommandOutcome& outcome)
{
    {
        const std::lock_guard<std::mutex> lock(stopMutex_);
        inTransfer_ = false;
    }
    CommandReport report;
    report.outcome = outcome;
    report.deviceTip = deviceTip(outcome);
    if (outcome.unexpectedBytes > 0) {
        const QString note = QString::fromStdString(texts::unexpectedBytesNote(outcome.unexpectedBytes));
        report.deviceTip = report.deviceTip.isEmpty() ? note : report.deviceTip + QStringLiteral("\n") + note;
    }

    RecordContext context;
    context.frontEnd = "window";
    context.startedUtc = startedUtc_;
    context.durationMs = elapsed_.isValid() ? elapsed_.elapsed() : 0;
    const UsbIdentity usb = UsbIdentityReader().identityOf(controller_->lastDevice());
    context.usbVendor = usb.vendor;
    context.usbProduct = usb.product;
    context.usbSerial = usb.serial;
    const FirmwareImage& image = controller_->image();
    if (outcome.command == CommandKind::Download && image.bytes && image.length > 0) {
        context.imageSha256 = sha256Hex(image.bytes.get(), static_cast<std::size_t>(image.length));
    }
    report.record = makeUpdateRecord(outcome, *controller_, context);
    emit commandEnded(report);
}

} // namespace quillon
