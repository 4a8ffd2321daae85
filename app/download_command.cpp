#include "app/busy_scope.h"
#include "app/main_dialog.h"
#include "app/wait_cursor.h"
#include "firmware/record_chain.h"
#include "identify/firmware_version.h"
#include "link/text_format.h"

namespace quillon {

void MainDialog::onDownload()
{
    // A running transfer owns the link; a Download now would tear it down.
    if (refuseCommand()) {
        return;
    }
    const BusyScope busy(busy_);
    ensureLink();
    disableCommandButtons();

    transfer_.refusals = 0;
    transfer_.imageLength = 0;
    transfer_.bytesAcknowledged = 0;
    transfer_.offset = 0;

    if (!detectDevice()) {
        endLinkSession();
        return;
    }

    services_.clock.sleepMs(1000);
    WaitCursor waitCursor(surface_);

    loadCarriedImage();
    services_.clock.sleepMs(7000);

    if (transfer_.imageLength <= 0) {
        surface_.setStatusTextColor(kRed);
        showStatus("Firmware image load error.");
        endLinkSession();
        return;
    }

    if (detected_.noFirmware) {
        showStatus(formatMessage("Uploading firmware version %.2f...", {double{detected_.carriedVersion}}), kWhite);
    } else {
        link_->drainInput();
        showStatus("Communicating with the logger", kWhite);
        wakeUpReply();

        link_->sendText("F\r\n");
        services_.clock.sleepMs(100);
        std::string line;
        readReplyLine(line);
        const FirmwareVersion version = parseFirmwareVersion(toUpperAscii(line));
        if (!(version > 0.0F)) {
            endLinkSession();
            showStatus("Firmware detection error", kLightRed);
            return;
        }
        if (!judgeVersionForDownload(version)) {
            endLinkSession();
            return;
        }
    }

    services_.clock.sleepMs(1000);
    if (settings_.mode() == ConnectionMode::Usb) {
        runLoggerBootloaderSession();
    } else {
        runSingleModelBootloaderSession();
    }
}

std::int32_t MainDialog::loadCarriedImage()
{
    std::int32_t length = loadFirmwareImage(detected_.modelCode, settings_.mode(), image_, services_.resources);
    // Records that do not end exactly at the end of the image would make the
    // transfer send bytes that are not part of it: such an image is not sent.
    if (length > 0 && !recordChainIsWhole(image_.bytes.get(), length)) {
        length = 0;
    }
    image_.length = length;
    transfer_.imageLength = length;
    return length;
}

bool MainDialog::judgeVersionForDownload(FirmwareVersion version)
{
    const FirmwareVersion carried = detected_.carriedVersion;

    if (version == carried) {
        const std::string status =
            formatMessage("Current firmware %.2f detected.\nUpgrade not required.", {double{version}});
        showStatus(status, kLightGreen, kBlack);
        if (!detected_.updatable) {
            return false;
        }
        return surface_.messageBox(status + "\nDo you want to reload the firmware?", mb::kExclamationYesNo) ==
               MessageAnswer::Yes;
    }

    if (version > carried) {
        const std::string status =
            formatMessage("Newer firmware %.2f detected.\nDowngrade not recommended.", {double{version}});
        // The operator sees why the Download stopped even when no question
        // is asked.
        showStatus(status, kLightRed);
        if (!detected_.updatable) {
            return false;
        }
        const std::string question =
            status + formatMessage("\nAre you sure you want to down grade to version %.2f?", {double{carried}});
        return surface_.messageBox(question, mb::kExclamationYesNo) == MessageAnswer::Yes;
    }

    if (detected_.updatable) {
        showStatus(formatMessage("Outdated firmware %.2f detected.Upgrading to version %.2f.",
                                 {double{version}, double{carried}}));
        return true;
    }
    showStatus(formatMessage("Outdated firmware %.2f detected.\nVisit Tarvek Instruments website to download "
                             "firmware update\n and upgrade to %.2f.",
                             {double{version}, double{carried}}),
               kLightRed);
    return false;
}

} // namespace quillon
