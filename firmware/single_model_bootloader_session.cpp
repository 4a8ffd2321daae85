#include "app/main_dialog.h"
#include "firmware/bootloader_reply.h"
#include "identify/firmware_version.h"
#include "link/text_format.h"

namespace quillon {

namespace {

constexpr std::uint8_t kBootloaderByte = 0x42;

// The GX110 image this updater carries.
constexpr FirmwareVersion kGx110ImageVersion = 1.73F;
// GX110 firmware below 1.00 predates the bootloader that takes this image,
// so it cannot be updated from here; from 1.00 up to the carried 1.73 the
// update goes ahead, and above 1.73 the operator is asked before a downgrade.
constexpr FirmwareVersion kGx110OldestUpdatable = 1.00F;

// The number after "VER" in the logger's line ("VER 1.50", "VER:1.50",
// "VER.1.50", "VERSION=1.50"): blanks and punctuation before the first digit
// are skipped.
bool versionAfterKeyword(const std::string& reply, FirmwareVersion& version)
{
    auto at = reply.find("VER");
    if (at == std::string::npos) {
        return false;
    }
    at += 3;
    if (reply.compare(at, 4, "SION") == 0) {
        at += 4;
    }
    while (at < reply.size()) {
        const char c = reply[at];
        // A version is never negative: a sign is punctuation ("VER-1.50"),
        // and so is a point before the first digit ("VER.1.50").
        const bool startsNumber = c >= '0' && c <= '9';
        const bool skippable = c == ' ' || c == '\t' || c == ':' || c == '=' || c == ',' || c == ';' || c == '.' ||
                               c == '#' || c == '_' || c == '/' || c == '(' || c == '[' || c == '-' || c == '+';
        if (startsNumber || !skippable) {
            break;
        }
        ++at;
    }
    return readVersionNumber(std::string_view(reply).substr(at), version);
}

} // namespace

bool MainDialog::checkSingleModelVersion(const std::string& reply)
{
    FirmwareVersion version = 0.0F;
    if (!versionAfterKeyword(reply, version)) {
        return true; // nothing to judge: go on
    }

    if (version > kGx110ImageVersion) {
        const std::string question =
            std::string("The GX110 is running a newer firmware version(") +
            formatMessage("%.2f).\r\nAre you sure you want to down grade to version %.2f?",
                          {double{version}, double{kGx110ImageVersion}});
        if (surface_.messageBox(question, mb::kExclamationYesNo) != MessageAnswer::Yes) {
            return false;
        }
        // The question may have stood for a while: make sure the unit is
        // still there before it is restarted.
        link_->sendText("\r\n");
        std::string fresh;
        readReplyLine(fresh);
        if (toUpperAscii(fresh).find("GX110") == std::string::npos) {
            surface_.messageBox("GX110 stopped responding. Make sure unit is turned on.", mb::kPlainOk);
            return false;
        }
        return true;
    }

    if (version < kGx110OldestUpdatable) {
        surface_.messageBox("Can not upgrade the GX110's firmware with this bootloader.", mb::kExclamationOk);
        return false;
    }
    return true;
}

void MainDialog::runSingleModelBootloaderSession()
{
    constexpr std::size_t kShortestReply = 5;

    link_->drainInput();
    showStatus("Communicating with VW GX110");

    // Always two attempts; the first wakes the unit, the second is judged.
    std::string reply;
    for (int attempt = 0; attempt < 2; ++attempt) {
        reply.clear();
        link_->sendText("\r\n");
        services_.clock.sleepMs(500);
        readReplyLine(reply);
    }
    reply = toUpperAscii(reply);

    if (reply.size() < kShortestReply) {
        showStatus("VW GX110 did not respond. Make sure unit has good batteries.", kLightRed);
        endLinkSession();
        return;
    }
    if (reply.find("GX110") == std::string::npos || reply.find("VW") == std::string::npos) {
        showStatus("Invalid target device.\r\nVW GX110 can only be updated.", kLightRed);
        endLinkSession();
        return;
    }

    link_->drainInput();
    showStatus("Entering bootloader...", kWhite);

    if (runsBootloaderAlready(reply)) {
        link_->write(&kBootloaderByte, 1);
    } else {
        if (!checkSingleModelVersion(reply)) {
            endLinkSession();
            return;
        }
        services_.clock.sleepMs(1000);
        link_->sendText("BOOT 1\r\n");
        showStatus("Initializing bootloader...", kWhite);
        services_.clock.sleepMs(2000);
    }

    if (!awaitBootloaderReady()) {
        showStatus("VW GX110 bootloader not responding.", kLightRed);
        endLinkSession();
        return;
    }

    showStatus("Downloading new firmware...", kWhite);
    services_.clock.sleepMs(100);
    surface_.setProgress(0);
    transfer_.start(ConnectionMode::Rs232);
    surface_.setDownloadEnabled(true);
    surface_.setDetectEnabled(true);
}

} // namespace quillon
