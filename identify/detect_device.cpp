#include "app/main_dialog.h"
#include "app/wait_cursor.h"
#include "link/text_format.h"

namespace quillon {

bool MainDialog::detectDevice()
{
    constexpr std::size_t kShortestIdentification = 5;

    detected_.noFirmware = false;
    surface_.setModelText("- - -");
    WaitCursor waitCursor(surface_);

    transfer_.resetCounters();

    if (!openLoggerLink()) {
        return false;
    }
    link_->drainInput();
    showStatus("Communicating with the logger", kWhite, kBlack);

    // Two line ends to wake the logger, then a carriage return for a reply
    // (not used further).
    link_->sendText("\r\n");
    services_.clock.sleepMs(100);
    link_->sendText("\r\n");
    services_.clock.sleepMs(100);
    wakeUpReply();

    // The logger thus hears a lone "#" before the command "# 20".
    link_->sendText("#");
    services_.clock.sleepMs(100);
    link_->sendText("# 20");
    services_.clock.sleepMs(500);
    const std::string reply = toUpperAscii(wakeUpReply());

    if (reply.size() < kShortestIdentification) {
        endLinkSession();
        showStatus("Logger did not respond. Make sure unit is plugged in", kLightRed);
        return false;
    }

    const std::int32_t modelCode = identifyLogger(reply, detected_.noFirmware);

    // Asked even when no model matched; the answer only prepares the logger
    // and is not judged here.
    if (!detected_.noFirmware) {
        link_->drainInput();
        link_->sendText("BOOT\r\n");
        std::string discarded;
        readReplyLine(discarded);
        services_.clock.sleepMs(100);
    }

    const ModelInfo model = services_.modelLookup ? services_.modelLookup(modelCode) : lookupModel(modelCode);
    detected_.modelCode = modelCode;
    detected_.shortName = model.shortName;
    detected_.carriedVersion = model.carriedVersion;
    detected_.updatable = model.updatable;
    surface_.setModelText(detected_.shortName);

    if (modelCode > 0) {
        showStatus("Device detected successfully", kWhite);
        return true;
    }
    showStatus("Device detection error", kLightRed);
    endLinkSession();
    return false;
}

} // namespace quillon
