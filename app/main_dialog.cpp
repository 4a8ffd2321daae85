/*
 * Drives the window through a DialogSurface. It colours the status area, opens the serial link in
 * USB or RS232 mode, reads reply lines, and ends each link session by closing the link and
 * re-enabling the buttons. onInitDialog fills in the fields, allocates the image buffer, and
 * starts the transfer timer only when that buffer exists. onClose refuses while busy, and during a
 * Ready transfer unless the operator answers Yes; it then saves the mode, ends the session, and
 * releases the timer and the buffer. link_ is created lazily by ensureLink and reset at each
 * session end.
 */
#include "app/main_dialog.h"

#include "app/versions_text.h"
#include "link/text_format.h"

namespace quillon {

namespace {

// Only the last three digits count: ttyUSB12 gives 12, ttyUSB1234 gives 234, and a name with no
// trailing digit gives 0.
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

// finder_ uses services_.devices, the member that services was moved into, not the moved-from
// parameter.
MainDialog::MainDialog(PlatformServices services, UpdaterSettings& settings, DialogSurface& surface)
    : services_(std::move(services)), settings_(settings), surface_(surface), finder_(services_.devices)
{
}

MainDialog::~MainDialog() = default;

void MainDialog::showStatus(const std::string& text)
{
    surface_.setStatusText(text);
}

// The background goes in before the text, and the three-argument form sets the text colour before
// both, so the new text appears already coloured.
void MainDialog::showStatus(const std::string& text, Rgb background)
{
    surface_.setStatusBackground(background);
    surface_.setStatusText(text);
}

void MainDialog::showStatus(const std::string& text, Rgb background, Rgb textColour)
{
    surface_.setStatusTextColor(textColour);
    showStatus(text, background);
}

void MainDialog::ensureLink()
{
    if (!link_) {
        link_ = std::make_unique<SerialLink>(services_.ports, services_.clock);
    }
}

// Download and then Detect are disabled, each followed by 100 ms.
void MainDialog::disableCommandButtons()
{
    surface_.setDownloadEnabled(false);
    services_.clock.sleepMs(100);
    surface_.setDetectEnabled(false);
    services_.clock.sleepMs(100);
}

bool MainDialog::openLoggerLink()
{
    constexpr std::uint32_t kOpenTimeoutMs = 2000;

    int port = 0;
    std::uint32_t baudRate = 0;
    std::string device;
    if (settings_.mode() == ConnectionMode::Usb) {
        // An explicit device stands in for the adapter search; its number
        // (ttyUSB3 -> 3) names it in the status text.
        port = portOverride_.empty() ? finder_.findPort() : trailingNumber(portOverride_);
        // findPort reports a missing adapter as a negative number, while trailingNumber never
        // returns one, so an explicit device always goes on to the open.
        if (port < 0) {
            showStatus("Error: No USB device found.", kLightRed);
            surface_.setDownloadEnabled(true);
            surface_.setDetectEnabled(true);
            return false;
        }
        // USB runs at 921600 baud; RS232 runs at 115200 on port 1, and that port is written back
        // to the settings.
        baudRate = 921600;
        device = portOverride_.empty() ? services_.devices.usbDevicePath(port) : portOverride_;
    } else {
        settings_.COMPort = 1;
        port = 1;
        baudRate = 115200;
        device = portOverride_.empty() ? services_.devices.comDevicePath(comPortName(port)) : portOverride_;
    }

    ensureLink();
    lastDevice_ = device;
    // A failed open keeps its reason and re-enables both buttons, as the no-adapter path does. The
    // status names COM and the number even in USB mode.
    if (!link_->open(device, baudRate, kOpenTimeoutMs)) {
        lastOpenFailure_ = link_->lastOpenFailure();
        showStatus(formatMessage("Error: COM%d in use or does not exist.", {static_cast<std::int32_t>(port)}),
                   kLightRed);
        surface_.setDownloadEnabled(true);
        surface_.setDetectEnabled(true);
        return false;
    }
    lastOpenFailure_ = OpenFailure::None;
    return true;
}

void MainDialog::endLinkSession()
{
    if (link_) {
        link_->close();
        link_.reset();
    }
    // No tick may use a link that is gone.
    transfer_.state = TransferState::Idle;
    surface_.setDownloadEnabled(true);
    surface_.setDetectEnabled(true);
    surface_.setProgress(0);
}

// The text is filled even when there is no link or the line is incomplete, so the caller gets
// whatever arrived; the return value says only whether the line was complete.
bool MainDialog::readReplyLine(std::string& text)
{
    ReplyBuffer buffer{};
    std::int32_t consumed = 0;
    const bool complete = link_ && link_->readLine(buffer, consumed);
    text = replyText(buffer);
    return complete;
}

// Sends a carriage return up to twice and reads 100 ms after each one. A reply longer than five
// characters stops the loop; otherwise another 100 ms passes. The last reply read is returned,
// even if it is short or empty.
std::string MainDialog::wakeUpReply()
{
    constexpr int kTries = 2;
    constexpr std::uint8_t kCarriageReturn = 13;
    constexpr std::size_t kLongEnough = 5;

    std::string reply;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        link_->write(&kCarriageReturn, 1);
        services_.clock.sleepMs(100);
        readReplyLine(reply);
        if (reply.size() > kLongEnough) {
            break;
        }
        services_.clock.sleepMs(100);
    }
    return reply;
}

bool MainDialog::onInitDialog()
{
    surface_.setModelTextColor(kDarkBlue);
    surface_.setModelBackground(kWhite);
    surface_.setModelText("- - -");
    surface_.setStatusTextColor(kBlack);
    surface_.setStatusBackground(kWhite);

    surface_.checkModeRadio(settings_.mode());

    link_.reset();
    detected_ = DetectedLogger{};

    surface_.setStatusText(std::string("Check Tarvek Instruments website for current version: ") + kWebsite);
    surface_.setVersionsText(buildVersionsText());

    transfer_.state = TransferState::Idle;

    // With no allocator the buffer stays null, so Download is disabled and the timer never starts,
    // which leaves timerRunning_ false for onClose.
    image_.bytes = services_.allocateImage ? services_.allocateImage() : nullptr;
    image_.length = 0;
    if (!image_.hasBuffer()) {
        surface_.messageBox("Cannot initialize data buffer", mb::kExclamationOk);
        surface_.setDownloadEnabled(false);
    } else {
        surface_.startTransferTimer();
        timerRunning_ = true;
    }
    return true;
}

void MainDialog::onSelectRs232()
{
    settings_.useUSBPort = 0;
}

void MainDialog::onSelectUsb()
{
    settings_.useUSBPort = 1;
}

bool MainDialog::onClose()
{
    // A command still holds the link (a close can only arrive from inside a
    // message box it shows); the operator closes once it has finished.
    if (busy_) {
        // Returning false keeps the window open.
        return false;
    }
    if (transfer_.state == TransferState::Ready) {
        const std::string warning = std::string("Warning, data transfer in progress.\r\n") +
                                    "Terminating the transfer before completion\r\n" +
                                    "will result in unpredictable logger operation.\r\n" + "\r\n" +
                                    "Are you sure you want to exit?";
        if (surface_.messageBox(warning, mb::kStopYesNo) != MessageAnswer::Yes) {
            return false;
        }
    }

    // The checked radio button, not the earlier selections, decides the mode that is saved.
    if (surface_.isRs232RadioChecked()) {
        settings_.useUSBPort = 0;
        settings_.COMPort = 1;
    } else {
        settings_.useUSBPort = 1;
    }

    // The session ends, setting the transfer to Idle, before the timer stops and the image buffer
    // is released.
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
