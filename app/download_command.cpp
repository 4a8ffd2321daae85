#include "app/status_texts.h"
#include "app/update_controller.h"
#include "app/update_record.h"
#include "identify/version_query.h"
#include "link/text_format.h"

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
    explicit Gx110Question(CommandObserver& observer) : observer_(observer) {}
    bool confirmDowngrade(FirmwareVersion running, FirmwareVersion carried) override
    {
        return observer_.ask(texts::gx110DowngradeQuestion(running, carried));
    }

private:
    CommandObserver& observer_;
};

CommandOutcome UpdateController::download(const CommandRequest& request)
{
    return runCommand(CommandKind::Download, request, &UpdateController::runDownload);
}

void UpdateController::runDownload(CommandOutcome& outcome)
{
    // Until "BOOT 1" the logger is untouched: a stop ends the command at
    // once, at the next step or inside the pause it is in.
    if (!startWithDetection(outcome)) {
        return;
    }
    // A computer that sleeps in the middle of the frames leaves the logger
    // with part of an image: it stays awake until the Download ends.
    InhibitorHold awake;
    if (services_.inhibitor != nullptr) {
        awake = services_.inhibitor->hold(updateReason(detected_.shortName, outcome.device));
        outcome.sleepNote = awake.note();
    }
    // The RS232 cable carries the GX110's image only: any other model would
    // receive an image that is not its own.
    if (request_.mode == ConnectionMode::Rs232 && detected_.modelCode != kRs232ModelCode) {
        showStatus(texts::updatedInUsbMode(detected_.shortName), StatusTone::Failure);
        endLinkSession();
        outcome.kind = OutcomeKind::WrongModel;
        return;
    }

    outcome.step = CommandStep::Image;
    pause(kBeforeImageLoadMs);
    if (stopHere(outcome, LoggerState::Untouched)) {
        return;
    }
    const bool loaded = loadImage(outcome);
    if (outcome.kind == OutcomeKind::StandInImage) {
        return;
    }
    pause(kAfterImageLoadMs);
    if (stopHere(outcome, LoggerState::Untouched)) {
        return;
    }
    if (!loaded) {
        showStatus(texts::kImageLoadError, StatusTone::ImageError);
        endLinkSession();
        outcome.kind = OutcomeKind::ImageLoadError;
        return;
    }

    outcome.step = CommandStep::Version;
    if (detected_.noFirmware) {
        observer_.firmware({}, std::string(kNoFirmwareWord));
        showStatus(texts::uploading(detected_.carriedVersion), StatusTone::Working);
    } else {
        const FirmwareVersion version =
            queryFirmwareVersion(*link_, services_.clock, VersionQueryStart::WakeThenAsk,
                                 [this] { showStatus(texts::kCommunicating, StatusTone::Working); });
        outcome.versionFound = version > 0.0F ? version : 0.0F;
        if (stopHere(outcome, LoggerState::Untouched)) {
            return;
        }
        outcome.error = link_->error();
        if (!(version > 0.0F)) {
            endLinkSession();
            showStatus(texts::kFirmwareDetectionError, StatusTone::Failure);
            outcome.kind = OutcomeKind::VersionUnread;
            return;
        }
        if (!judgeVersionForDownload(version, outcome)) {
            endLinkSession();
            return;
        }
    }

    outcome.step = CommandStep::Bootloader;
    pause(kBeforeBootloaderMs);
    if (stopHere(outcome, LoggerState::Untouched)) {
        return;
    }
    if (request_.mode == ConnectionMode::Usb) {
        enterUsbBootloader(outcome);
    } else {
        enterGx110Bootloader(outcome);
    }
    if (outcome.step == CommandStep::Transfer) {
        runTransfer(outcome);
    }
}

bool UpdateController::loadImage(CommandOutcome& outcome)
{
    const std::int32_t length = loadCarriedImage(detected_.modelCode, request_.mode, image_, services_.resources);
    if (length <= 0) {
        return false;
    }
    outcome.imageId = firmwareResourceFor(detected_.modelCode, request_.mode).value_or(0);
    outcome.imageLength = length;
    outcome.imageVersion =
        request_.mode == ConnectionMode::Rs232 ? lookupModel(kRs232ModelCode).carriedVersion : detected_.carriedVersion;
    if (services_.imageDigest) {
        outcome.imageSha256 = services_.imageDigest(image_.bytes.get(), static_cast<std::size_t>(length));
    }
    // A stand-in image on a real logger would replace its firmware with
    // made-up bytes: it goes only where the logger emulator itself holds the
    // line, or where the operator vouches for an emulator of their own.
    if (services_.resources.isStandIn(kFirmwareResourceType, outcome.imageId) && !services_.allowStandInImages &&
        !link_->reachesEmulatedLogger()) {
        showStatus(texts::kStandInImage, StatusTone::Failure);
        endLinkSession();
        outcome.kind = OutcomeKind::StandInImage;
        return false;
    }
    return true;
}

bool UpdateController::judgeVersionForDownload(FirmwareVersion version, CommandOutcome& outcome)
{
    const FirmwareVersion carried = detected_.carriedVersion;
    const bool updatable = detected_.updatable;
    outcome.versionFound = version;
    outcome.verdict = judgeVersion(version, carried);
    observer_.firmware(formatVersion(version), std::string(verdictWord(outcome.verdict)));
    outcome.kind = OutcomeKind::NotUpdated;
    outcome.step = CommandStep::Question;
    // Asks the operator; a No ends the Download as the operator's choice, a
    // stop while the question was open as a stop.
    const auto ask = [this, &outcome](const Question& question) {
        if (observer_.ask(question) && !stopRequested()) {
            return true;
        }
        if (stopHere(outcome, LoggerState::Untouched)) {
            return false;
        }
        outcome.kind = OutcomeKind::Declined;
        return false;
    };
    const std::string status = texts::downloadStatus(outcome.verdict, version, carried, updatable);

    switch (outcome.verdict) {
    case VersionVerdict::Current:
        showStatus(status, StatusTone::Success);
        return updatable && ask(texts::reloadQuestion(status));
    case VersionVerdict::Newer:
        // The operator sees why the Download stopped even when no question
        // is asked.
        showStatus(status, StatusTone::Failure);
        return updatable && ask(texts::downgradeQuestion(status, carried));
    case VersionVerdict::Outdated:
        break;
    }
    if (updatable) {
        showStatus(status, StatusTone::Working);
        return true;
    }
    showStatus(status, StatusTone::Failure);
    return false;
}

OnEntryStage UpdateController::showEntryStage(const char* communicating)
{
    return [this, communicating](EntryStage stage) {
        switch (stage) {
        case EntryStage::Communicating:
            showStatus(communicating, StatusTone::Working);
            break;
        case EntryStage::Entering:
            showStatus(texts::kEnteringBootloader, StatusTone::Working);
            break;
        case EntryStage::Initializing:
            showStatus(texts::kInitializingBootloader, StatusTone::Working);
            break;
        }
    };
}

void UpdateController::enterUsbBootloader(CommandOutcome& outcome)
{
    const BootloaderEntry entry = enterLoggerBootloader(*link_, services_.clock, detected_.modelCode,
                                                        showEntryStage(texts::kCommunicatingWithLogger));
    if (stopHere(outcome, entry.restarted ? LoggerState::InBootloaderNoImage : LoggerState::Untouched)) {
        return;
    }
    outcome.error = link_->error();

    switch (entry.failure) {
    case EntryFailure::None:
        afterEntry(outcome);
        if (entry.restarted) {
            pause(kAfterRestartMs);
        }
        return;
    case EntryFailure::NoReply:
        showStatus(texts::kLoggerNoResponse, StatusTone::Failure);
        outcome.kind = OutcomeKind::NoReply;
        break;
    case EntryFailure::NoBootloader:
        showStatus(texts::kNoBootloader, StatusTone::Failure);
        outcome.kind = OutcomeKind::NoBootloader;
        break;
    case EntryFailure::CutReply:
        showStatus(texts::kAnswerCut, StatusTone::Failure);
        outcome.kind = OutcomeKind::AnswerCut;
        break;
    case EntryFailure::ModelChanged:
        showStatus(texts::kModelChanged, StatusTone::Failure);
        outcome.kind = OutcomeKind::ModelChanged;
        break;
    case EntryFailure::Unsent:
        // The port failed before the restart was whole: the logger never
        // heard it.
        showStatus(texts::kLoggerNoResponse, StatusTone::Failure);
        outcome.kind = OutcomeKind::NoReply;
        break;
    default:
        showStatus(texts::kBootloaderNotResponding, StatusTone::Failure);
        outcome.kind = OutcomeKind::BootloaderNotReady;
        outcome.logger = LoggerState::InBootloaderNoImage;
        break;
    }
    endLinkSession();
}

void UpdateController::enterGx110Bootloader(CommandOutcome& outcome)
{
    Gx110Question question(observer_);
    const BootloaderEntry entry = quillon::enterGx110Bootloader(*link_, services_.clock, outcome.imageVersion, question,
                                                                showEntryStage(texts::kCommunicatingWithGx110));
    if (stopHere(outcome, entry.restarted ? LoggerState::InBootloaderNoImage : LoggerState::Untouched)) {
        return;
    }
    outcome.error = link_->error();

    switch (entry.failure) {
    case EntryFailure::None:
        afterEntry(outcome);
        return;
    case EntryFailure::NoReply:
    case EntryFailure::Unsent:
        showStatus(texts::kGx110NoResponse, StatusTone::Failure);
        outcome.kind = OutcomeKind::NoReply;
        break;
    case EntryFailure::CutReply:
        showStatus(texts::kAnswerCut, StatusTone::Failure);
        outcome.kind = OutcomeKind::AnswerCut;
        break;
    case EntryFailure::NotTheModel:
        showStatus(texts::kInvalidTarget, StatusTone::Failure);
        outcome.kind = OutcomeKind::WrongModel;
        break;
    case EntryFailure::OtherModel:
        showStatus(texts::updatedInUsbMode(entry.otherModel), StatusTone::Failure);
        outcome.kind = OutcomeKind::WrongModel;
        break;
    case EntryFailure::CannotUpgrade:
        // The box says why; the status keeps saying it once the box is
        // gone, instead of the entry's last step.
        observer_.notice(NoticeKind::Gx110CannotUpgrade, texts::kGx110CannotUpgrade);
        showStatus(texts::kGx110CannotUpgrade, StatusTone::Failure);
        outcome.kind = OutcomeKind::CannotUpgrade;
        break;
    case EntryFailure::Declined:
        showStatus(texts::kGx110Declined, StatusTone::Failure);
        outcome.kind = OutcomeKind::Declined;
        break;
    case EntryFailure::StoppedResponding:
        observer_.notice(NoticeKind::Gx110StoppedResponding, texts::kGx110StoppedResponding);
        showStatus(texts::kGx110StoppedResponding, StatusTone::Failure);
        outcome.kind = OutcomeKind::StoppedResponding;
        break;
    default:
        showStatus(texts::kGx110BootloaderNotResponding, StatusTone::Failure);
        outcome.kind = OutcomeKind::BootloaderNotReady;
        outcome.logger = LoggerState::InBootloaderNoImage;
        break;
    }
    endLinkSession();
}

void UpdateController::afterEntry(CommandOutcome& outcome)
{
    showStatus(texts::kDownloading, StatusTone::Working);
    pause(kBeforeFirstFrameMs);
    showProgress(TransferProgress{0, outcome.imageLength, 0});
    sender_.start(image_.bytes.get(), outcome.imageLength, request_.mode);
    outcome.step = CommandStep::Transfer;
    outcome.logger = LoggerState::InBootloaderNoImage;
}

} // namespace quillon
