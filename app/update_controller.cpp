#include "app/update_controller.h"

#include "app/busy_scope.h"
#include "app/status_texts.h"

namespace quillon {

namespace {

// The serial speeds of the two cables.
constexpr std::uint32_t kRs232BaudRate = 115200;
constexpr std::uint32_t kUsbBaudRate = 921600;
// RS232 mode always uses COM1.
constexpr int kRs232Port = 1;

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

UpdateController::UpdateController(PlatformServices services, CommandObserver& observer)
    : services_(std::move(services)), observer_(observer), finder_(services_.devices)
{
    // The image buffer is obtained once, for every Download of the program.
    image_.bytes = services_.allocateImage ? services_.allocateImage() : nullptr;
    image_.length = 0;
}

UpdateController::~UpdateController() = default;

void UpdateController::showStatus(const std::string& text, StatusTone tone)
{
    status_ = text;
    observer_.status(text, tone);
}

void UpdateController::showModel(const std::optional<std::string>& shortName)
{
    observer_.model(shortName);
}

void UpdateController::showProgress(const TransferProgress& progress)
{
    observer_.progress(progress);
}

CommandOutcome UpdateController::runCommand(CommandKind command, const CommandRequest& request,
                                            void (UpdateController::*steps)(CommandOutcome&))
{
    CommandOutcome outcome;
    outcome.command = command;
    outcome.mode = request.mode;
    // A command runs already (this one was asked from inside it): it owns
    // the link.
    if (busy_) {
        outcome.kind = OutcomeKind::Refused;
        return outcome;
    }
    const BusyScope busy(busy_);
    request_ = request;
    status_.clear();
    (this->*steps)(outcome);
    // Whatever path the command took, the link is released at its end.
    if (link_) {
        endLinkSession();
    }
    outcome.status = status_;
    return outcome;
}

void UpdateController::stopCommand(CommandOutcome& outcome, LoggerState logger)
{
    outcome.kind = OutcomeKind::Stopped;
    outcome.logger = logger;
    endLinkSession();
    showStatus(texts::stopped(logger, outcome.bytesAcknowledged, outcome.imageLength), StatusTone::Failure);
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
    const std::string& override = request_.port;
    int port = 0;
    std::uint32_t baudRate = 0;
    std::string device;
    if (request_.mode == ConnectionMode::Usb) {
        // An explicit device stands in for the adapter search; its number
        // (ttyUSB3 -> 3) names it in the status text.
        port = override.empty() ? finder_.findPort() : trailingNumber(override);
        if (port < 0) {
            showStatus(texts::kNoUsbDevice, StatusTone::Failure);
            outcome.kind = OutcomeKind::NoAdapter;
            return false;
        }
        baudRate = kUsbBaudRate;
        device = override.empty() ? services_.devices.usbDevicePath(port) : override;
    } else {
        port = kRs232Port;
        baudRate = kRs232BaudRate;
        device = override.empty() ? services_.devices.comDevicePath(port) : override;
    }

    link_ = std::make_unique<SerialLink>(services_.ports, services_.clock, services_.stopRequested);
    outcome.device = device;
    if (!link_->open(device, baudRate)) {
        outcome.openFailure = link_->lastOpenFailure();
        outcome.error = link_->error();
        showStatus(texts::portUnavailable(port), StatusTone::Failure);
        outcome.kind = OutcomeKind::OpenFailed;
        return false;
    }
    return true;
}

void UpdateController::endLinkSession()
{
    if (link_) {
        link_->close();
        link_.reset();
    }
    // No frame may use a link that is gone.
    sender_.stop();
    showProgress(TransferProgress{});
}

} // namespace quillon
