#include "app/busy_scope.h"
#include "app/status_texts.h"
#include "app/update_controller.h"
#include "app/wait_cursor.h"
#include "identify/version_query.h"

namespace quillon {

namespace {

// After the detection, before the image is decoded.
constexpr std::uint32_t kBeforeImageLoadMs = 1000;
// After the image is decoded, before the logger is spoken to again. Why the
// loggers were given these seconds is not recorded; units in the field have
// always had them, so they stay.
constexpr std::uint32_t kAfterImageLoadMs = 7000;
// After the version check, before the bootloader entry.
constexpr std::uint32_t kBeforeBootloaderMs = 1000;
// After "Downloading new firmware..." before the bar is reset and the
// frames are armed.
constexpr std::uint32_t kBeforeFirstFrameMs = 100;
// A USB logger restarted into its bootloader is given this long more before
// the first frame goes.
constexpr std::uint32_t kAfterRestartMs = 500;

} // namespace

// Asks the operator about a GX110 with newer firmware.
class UpdateController::Gx110Question final : public DowngradeQuestion {
public:
    explicit Gx110Question(DialogSurface& surface) : surface_(surface) {}
    bool confirmDowngrade(FirmwareVersion running, FirmwareVersion carried) override
    {
        return surface_.messageBox(texts::gx110DowngradeQuestion(running, carried), mb::kExclamationYesNo) ==
               MessageAnswer::Yes;
    }

private:
    DialogSurface& surface_;
};

CommandOutcome UpdateController::onDownload()
{
    return runCommand(CommandKind::Download, &UpdateController::runDownload);
}

void UpdateController::runDownload(CommandOutcome& outcome)
{
    ensureLink();
    disableCommandButtons();
    lastVersionFound_ = 0.0F;

    // Until "BOOT 1" the logger is untouched: a stop ends the command at
    // once, at the next step or inside the pause it is in.
    if (!startWithDetection(outcome)) {
        return;
    }
    // The RS232 cable carries the GX110's image only: any other model would
    // receive an image that is not its own.
    if (settings_.mode() == ConnectionMode::Rs232 && detected_.modelCode != kRs232ModelCode) {
        showStatus(texts::updatedInUsbMode(detected_.shortName), kLightRed);
        endLinkSession();
        outcome.kind = OutcomeKind::WrongModel;
        return;
    }

    outcome.step = CommandStep::Image;
    services_.clock.sleepMs(kBeforeImageLoadMs);
    if (stopHere(outcome, LoggerState::Untouched)) {
        return;
    }
    const WaitCursor waitCursor(surface_);

    const std::int32_t imageLength =
        loadCarriedImage(detected_.modelCode, settings_.mode(), image_, services_.resources);
    imageVersion_ = settings_.mode() == ConnectionMode::Rs232 ? lookupModel(kRs232ModelCode).carriedVersion
                                                              : detected_.carriedVersion;
    // A stand-in image on a real logger would replace its firmware with
    // made-up bytes: it goes only to an emulated logger on a pseudo-terminal.
    if (imageLength > 0 && services_.resources.isStandIn(kFirmwareResourceType, imageResource()) &&
        !services_.allowStandInImages && !link_->reachesEmulatedLogger()) {
        showStatus(texts::kStandInImage, kLightRed);
        endLinkSession();
        outcome.kind = OutcomeKind::StandInImage;
        return;
    }
    services_.clock.sleepMs(kAfterImageLoadMs);
    if (stopHere(outcome, LoggerState::Untouched)) {
        return;
    }

    if (imageLength <= 0) {
        surface_.setStatusTextColor(kRed);
        showStatus(texts::kImageLoadError);
        endLinkSession();
        outcome.kind = OutcomeKind::ImageLoadError;
        return;
    }

    outcome.step = CommandStep::Version;
    if (detected_.noFirmware) {
        showStatus(texts::uploading(detected_.carriedVersion), kWhite);
    } else {
        const FirmwareVersion version = queryFirmwareVersion(*link_, services_.clock, VersionQueryStart::WakeThenAsk,
                                                             [this] { showStatus(texts::kCommunicating, kWhite); });
        lastVersionFound_ = version;
        if (stopHere(outcome, LoggerState::Untouched)) {
            return;
        }
        if (!(version > 0.0F)) {
            endLinkSession();
            showStatus(texts::kFirmwareDetectionError, kLightRed);
            outcome.kind = OutcomeKind::VersionUnread;
            return;
        }
        if (!judgeVersionForDownload(version, outcome)) {
            endLinkSession();
            return;
        }
    }

    outcome.step = CommandStep::Bootloader;
    services_.clock.sleepMs(kBeforeBootloaderMs);
    if (stopHere(outcome, LoggerState::Untouched)) {
        return;
    }
    if (settings_.mode() == ConnectionMode::Usb) {
        enterUsbBootloader(outcome);
    } else {
        enterGx110Bootloader(outcome);
    }
}

bool UpdateController::judgeVersionForDownload(FirmwareVersion version, CommandOutcome& outcome)
{
    const FirmwareVersion carried = detected_.carriedVersion;
    const bool updatable = detected_.updatable;
    outcome.versionFound = version;
    outcome.verdict = judgeVersion(version, carried);
    outcome.kind = OutcomeKind::NotUpdated;
    outcome.step = CommandStep::Question;
    // Asks the operator; a No ends the Download as the operator's choice.
    const auto ask = [this, &outcome](const std::string& question) {
        if (surface_.messageBox(question, mb::kExclamationYesNo) == MessageAnswer::Yes) {
            return true;
        }
        outcome.kind = OutcomeKind::Declined;
        return false;
    };
    const std::string status = texts::downloadStatus(outcome.verdict, version, carried, updatable);

    switch (outcome.verdict) {
    case VersionVerdict::Current:
        showStatus(status, kLightGreen, kBlack);
        return updatable && ask(texts::reloadQuestion(status));
    case VersionVerdict::Newer:
        // The operator sees why the Download stopped even when no question
        // is asked.
        showStatus(status, kLightRed);
        return updatable && ask(texts::downgradeQuestion(status, carried));
    case VersionVerdict::Outdated:
        break;
    }
    if (updatable) {
        showStatus(status);
        return true;
    }
    showStatus(status, kLightRed);
    return false;
}

void UpdateController::enterUsbBootloader(CommandOutcome& outcome)
{
    const BootloaderEntry entry =
        enterLoggerBootloader(*link_, services_.clock, detected_.modelCode, [this](EntryStage stage) {
            switch (stage) {
            case EntryStage::Communicating:
                showStatus(texts::kCommunicatingWithLogger, kWhite);
                break;
            case EntryStage::Entering:
                showStatus(texts::kEnteringBootloader, kWhite);
                break;
            case EntryStage::Initializing:
                showStatus(texts::kInitializingBootloader);
                break;
            }
        });
    if (stopHere(outcome, entry.restarted ? LoggerState::InBootloaderNoImage : LoggerState::Untouched)) {
        return;
    }

    switch (entry.failure) {
    case EntryFailure::None:
        showStatus(texts::kDownloading);
        services_.clock.sleepMs(kBeforeFirstFrameMs);
        surface_.setProgress(0);
        sender_.start(image_.bytes.get(), image_.length, ConnectionMode::Usb);
        outcome.kind = OutcomeKind::TransferStarted;
        outcome.step = CommandStep::Transfer;
        outcome.logger = LoggerState::InBootloaderNoImage;
        if (entry.restarted) {
            services_.clock.sleepMs(kAfterRestartMs);
        }
        return;
    case EntryFailure::NoReply:
        showStatus(texts::kLoggerNoResponse, kLightRed);
        outcome.kind = OutcomeKind::NoReply;
        break;
    case EntryFailure::NoBootloader:
        showStatus(texts::kNoBootloader, kLightRed);
        outcome.kind = OutcomeKind::NoBootloader;
        break;
    case EntryFailure::CutReply:
        showStatus(texts::kAnswerCut, kLightRed);
        outcome.kind = OutcomeKind::AnswerCut;
        break;
    case EntryFailure::ModelChanged:
        showStatus(texts::kModelChanged, kLightRed);
        outcome.kind = OutcomeKind::ModelChanged;
        break;
    case EntryFailure::Unsent:
        // The port failed before the restart was whole: the logger never
        // heard it.
        showStatus(texts::kLoggerNoResponse, kLightRed);
        outcome.kind = OutcomeKind::NoReply;
        break;
    default:
        showStatus(texts::kBootloaderNotResponding, kLightRed);
        outcome.kind = OutcomeKind::BootloaderNotReady;
        outcome.logger = LoggerState::InBootloaderNoImage;
        break;
    }
    endLinkSession();
}

void UpdateController::enterGx110Bootloader(CommandOutcome& outcome)
{
    Gx110Question question(surface_);
    const BootloaderEntry entry =
        quillon::enterGx110Bootloader(*link_, services_.clock, imageVersion_, question, [this](EntryStage stage) {
            switch (stage) {
            case EntryStage::Communicating:
                showStatus(texts::kCommunicatingWithGx110);
                break;
            case EntryStage::Entering:
                showStatus(texts::kEnteringBootloader, kWhite);
                break;
            case EntryStage::Initializing:
                showStatus(texts::kInitializingBootloader, kWhite);
                break;
            }
        });
    if (stopHere(outcome, entry.restarted ? LoggerState::InBootloaderNoImage : LoggerState::Untouched)) {
        return;
    }

    switch (entry.failure) {
    case EntryFailure::None:
        showStatus(texts::kDownloading, kWhite);
        services_.clock.sleepMs(kBeforeFirstFrameMs);
        surface_.setProgress(0);
        sender_.start(image_.bytes.get(), image_.length, ConnectionMode::Rs232);
        outcome.kind = OutcomeKind::TransferStarted;
        outcome.step = CommandStep::Transfer;
        outcome.logger = LoggerState::InBootloaderNoImage;
        // Detect and Download stay disabled until the transfer ends, as in
        // USB mode: a command now would tear the link from under it.
        return;
    case EntryFailure::NoReply:
    case EntryFailure::Unsent:
        showStatus(texts::kGx110NoResponse, kLightRed);
        outcome.kind = OutcomeKind::NoReply;
        break;
    case EntryFailure::CutReply:
        showStatus(texts::kAnswerCut, kLightRed);
        outcome.kind = OutcomeKind::AnswerCut;
        break;
    case EntryFailure::NotTheModel:
        showStatus(texts::kInvalidTarget, kLightRed);
        outcome.kind = OutcomeKind::WrongModel;
        break;
    case EntryFailure::OtherModel:
        showStatus(texts::updatedInUsbMode(entry.otherModel), kLightRed);
        outcome.kind = OutcomeKind::WrongModel;
        break;
    case EntryFailure::CannotUpgrade:
        // The box says why; the status keeps saying it once the box is
        // gone, instead of the entry's last step.
        surface_.messageBox(texts::kGx110CannotUpgrade, mb::kExclamationOk);
        showStatus(texts::kGx110CannotUpgrade, kLightRed);
        outcome.kind = OutcomeKind::CannotUpgrade;
        break;
    case EntryFailure::Declined:
        showStatus(texts::kGx110Declined, kLightRed);
        outcome.kind = OutcomeKind::Declined;
        break;
    case EntryFailure::StoppedResponding:
        surface_.messageBox(texts::kGx110StoppedResponding, mb::kPlainOk);
        showStatus(texts::kGx110StoppedResponding, kLightRed);
        outcome.kind = OutcomeKind::StoppedResponding;
        break;
    default:
        showStatus(texts::kGx110BootloaderNotResponding, kLightRed);
        outcome.kind = OutcomeKind::BootloaderNotReady;
        outcome.logger = LoggerState::InBootloaderNoImage;
        break;
    }
    endLinkSession();
}

} // namespace quillon
