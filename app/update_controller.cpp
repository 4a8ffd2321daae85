#include "app/update_controller.h"

#include "app/busy_scope.h"
#include "app/status_texts.h"
#include "app/versions_text.h"

namespace quillon {

namespace {

// The serial speeds of the two cables.
constexpr std::uint32_t kRs232BaudRate = 115200;
constexpr std::uint32_t kUsbBaudRate = 921600;
// RS232 mode always uses COM1.
constexpr int kRs232Port = 1;
// Between disabling Download and Detect, and after: the buttons settle
// before the logger is spoken to.
constexpr std::uint32_t kButtonPauseMs = 100;

// The number at the end of a device path (ttyUSB3 -> 3), at most three
// digits, as the status text names the port; 0 when there is none.
int trailingNumber(const std::string& device)
{
    std::size_t start = device.size();
    while (start > 0 && start > device.size() - 3 && device[start - 1] >= '0' && device[start - 1] <= '9') {
        --start;
    }
    int number = 0;
    for (std::size_t i = start; i < device.size(); ++i) {
        number = number * 10 + (device[i] - '0');
    }
    return number;
}

} // namespace

UpdateController::UpdateController(PlatformServices services, UpdaterSettings& settings, DialogSurface& surface)
    : services_(std::move(services)), settings_(settings), surface_(surface), finder_(services_.devices)
{
}

UpdateController::~UpdateController() = default;

void UpdateController::showStatus(const std::string& text)
{
    status_ = text;
    surface_.setStatusText(text);
}

void UpdateController::showStatus(const std::string& text, Rgb background)
{
    surface_.setStatusBackground(background);
    showStatus(text);
}

void UpdateController::showStatus(const std::string& text, Rgb background, Rgb textColour)
{
    surface_.setStatusTextColor(textColour);
    showStatus(text, background);
}

void UpdateController::ensureLink()
{
    if (!link_) {
        link_ = std::make_unique<SerialLink>(services_.ports, services_.clock, services_.stopRequested);
    }
}

void UpdateController::disableCommandButtons()
{
    surface_.setDownloadEnabled(false);
    services_.clock.sleepMs(kButtonPauseMs);
    surface_.setDetectEnabled(false);
    services_.clock.sleepMs(kButtonPauseMs);
}

CommandOutcome UpdateController::runCommand(CommandKind command, void (UpdateController::*steps)(CommandOutcome&))
{
    CommandOutcome outcome;
    outcome.command = command;
    // A running transfer owns the link; a command now would tear it down.
    if (refuseCommand()) {
        outcome.kind = OutcomeKind::Refused;
        return outcome;
    }
    const BusyScope busy(busy_);
    (this->*steps)(outcome);
    outcome.status = status_;
    return outcome;
}

void UpdateController::stopCommand(CommandOutcome& outcome, LoggerState logger)
{
    const FrameTransfer& transfer = sender_.transfer();
    outcome.kind = OutcomeKind::Stopped;
    outcome.logger = logger;
    const std::string text = texts::stopped(logger, transfer.bytesAcknowledged, transfer.imageLength);
    endLinkSession();
    showStatus(text, kLightRed);
}

bool UpdateController::stopHere(CommandOutcome& outcome, LoggerState logger)
{
    if (!stopRequested()) {
        return false;
    }
    stopCommand(outcome, logger);
    return true;
}

bool UpdateController::openLoggerLink(CommandOutcome& outcome)
{
    int port = 0;
    std::uint32_t baudRate = 0;
    std::string device;
    if (settings_.mode() == ConnectionMode::Usb) {
        // An explicit device stands in for the adapter search; its number
        // (ttyUSB3 -> 3) names it in the status text.
        port = portOverride_.empty() ? finder_.findPort() : trailingNumber(portOverride_);
        if (port < 0) {
            showStatus(texts::kNoUsbDevice, kLightRed);
            surface_.setDownloadEnabled(true);
            surface_.setDetectEnabled(true);
            outcome.kind = OutcomeKind::NoAdapter;
            return false;
        }
        baudRate = kUsbBaudRate;
        device = portOverride_.empty() ? services_.devices.usbDevicePath(port) : portOverride_;
    } else {
        settings_.COMPort = kRs232Port;
        port = kRs232Port;
        baudRate = kRs232BaudRate;
        device = portOverride_.empty() ? services_.devices.comDevicePath(port) : portOverride_;
    }

    ensureLink();
    lastDevice_ = device;
    if (!link_->open(device, baudRate)) {
        lastOpenFailure_ = link_->lastOpenFailure();
        showStatus(texts::portUnavailable(port), kLightRed);
        surface_.setDownloadEnabled(true);
        surface_.setDetectEnabled(true);
        outcome.kind = OutcomeKind::OpenFailed;
        outcome.openFailure = lastOpenFailure_;
        return false;
    }
    lastOpenFailure_ = OpenFailure::None;
    return true;
}

void UpdateController::endLinkSession()
{
    if (link_) {
        link_->close();
        link_.reset();
    }
    // No tick may use a link that is gone.
    sender_.stop();
    surface_.setDownloadEnabled(true);
    surface_.setDetectEnabled(true);
    surface_.setProgress(0);
}

int UpdateController::imageResource() const
{
    if (detected_.modelCode <= 0) {
        return 0;
    }
    return firmwareResourceFor(detected_.modelCode, settings_.mode()).value_or(0);
}

bool UpdateController::onInitDialog()
{
    surface_.setModelTextColor(kDarkBlue);
    surface_.setModelBackground(kWhite);
    surface_.setModelText("- - -");
    surface_.setStatusTextColor(kBlack);
    surface_.setStatusBackground(kWhite);

    surface_.checkModeRadio(settings_.mode());

    link_.reset();
    detected_ = DetectedLogger{};

    showStatus(texts::websiteHint());
    surface_.setVersionsText(buildVersionsText());

    sender_.stop();

    image_.bytes = services_.allocateImage ? services_.allocateImage() : nullptr;
    image_.length = 0;
    if (!image_.hasBuffer()) {
        surface_.messageBox(texts::kNoImageBuffer, mb::kExclamationOk);
        surface_.setDownloadEnabled(false);
    } else {
        surface_.startTransferTimer();
        timerRunning_ = true;
    }
    return true;
}

void UpdateController::onSelectRs232()
{
    settings_.useUSBPort = 0;
}

void UpdateController::onSelectUsb()
{
    settings_.useUSBPort = 1;
}

bool UpdateController::onClose()
{
    // A command still holds the link (a close can only arrive from inside a
    // message box it shows); the operator closes once it has finished.
    if (busy_) {
        return false;
    }
    if (sender_.transfer().running() &&
        surface_.messageBox(texts::exitDuringTransferWarning(), mb::kStopYesNo) != MessageAnswer::Yes) {
        return false;
    }

    if (surface_.isRs232RadioChecked()) {
        settings_.useUSBPort = 0;
        settings_.COMPort = kRs232Port;
    } else {
        settings_.useUSBPort = 1;
    }

    endLinkSession();
    if (timerRunning_) {
        surface_.stopTransferTimer();
        timerRunning_ = false;
    }
    image_.bytes.reset();
    image_.length = 0;
    return true;
}

} // namespace quillon
