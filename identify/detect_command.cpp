/*
 * Runs the Detect command: it identifies the logger through detectDevice(), then sends "F\r\n" for
 * the firmware version and tells the operator how that compares with the version carried for the
 * model. Every path past the refusal check ends the link session, and a logger that runs only its
 * bootloader is reported without a version query.
 */
#include "app/busy_scope.h"
#include "app/main_dialog.h"
#include "identify/firmware_version.h"
#include "link/text_format.h"

namespace quillon {

void MainDialog::onDetect()
{
    // A running transfer owns the link; a Detect now would tear it down.
    if (refuseCommand()) {
        return;
    }
    const BusyScope busy(busy_);
    disableCommandButtons();
    ensureLink();

    if (!detectDevice()) {
        endLinkSession();
        return;
    }
    if (detected_.noFirmware) {
        showStatus("No firmware in device.\nProceed to download.", kWhite);
        endLinkSession();
        return;
    }

    // drainInput throws away whatever still waits on the line, so the line read next is the answer
    // to "F".
    services_.clock.sleepMs(1000);
    link_->drainInput();
    showStatus("Communicating with the logger", kWhite);

    link_->sendText("F\r\n");
    services_.clock.sleepMs(100);
    std::string line;
    readReplyLine(line);
    // For example, a reply "f,3.33" becomes "F,3.33" and reads as 3.33.
    const FirmwareVersion version = parseFirmwareVersion(toUpperAscii(line));

    // Written as a negation so that zero, a negative reading such as "F,-1" and any other value
    // not above zero all count as a failed detection.
    if (!(version > 0.0F)) {
        endLinkSession();
        showStatus("Firmware detection error", kLightRed);
        return;
    }

    const FirmwareVersion carried = detected_.carriedVersion;
    // An exact float comparison holds here because both sides are single-precision conversions of
    // the same digits, for example "3.33" against the table's 3.33F.
    if (version == carried) {
        showStatus(formatMessage("Current firmware %.2f detected.\nUpgrade not required.", {double{version}}),
                   kLightGreen);
    } else if (version > carried) {
        showStatus(formatMessage("Newer firmware %.2f detected.\nDowngrade not recommended.", {double{version}}),
                   kLightRed);
    } else if (detected_.updatable) {
        showStatus(formatMessage("Outdated firmware %.2f detected.\nClick \"Download\" button to upgrade to %.2f.",
                                 {double{version}, double{carried}}),
                   kLightRed);
    } else {
        showStatus(formatMessage("Outdated firmware %.2f detected.\nContact Tarvek Instruments to receive firmware "
                                 "update\n and upgrade to %.2f.",
                                 {double{version}, double{carried}}),
                   kLightRed);
    }
    endLinkSession();
}

} // namespace quillon
