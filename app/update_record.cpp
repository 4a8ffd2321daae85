#include "app/update_record.h"

#include "link/text_format.h"

namespace quillon {

namespace {

std::string_view verdictWord(VersionVerdict verdict)
{
    switch (verdict) {
    case VersionVerdict::Current:
        return kOutcomeCurrent;
    case VersionVerdict::Newer:
        return kOutcomeNewer;
    case VersionVerdict::Outdated:
        break;
    }
    return kOutcomeOutdated;
}

} // namespace

std::string_view outcomeWord(const CommandOutcome& outcome)
{
    switch (outcome.kind) {
    case OutcomeKind::Updated:
        return kOutcomeUpdated;
    case OutcomeKind::VersionJudged:
    case OutcomeKind::NotUpdated:
        return verdictWord(outcome.verdict);
    case OutcomeKind::Declined:
        return kOutcomeDeclined;
    case OutcomeKind::Stopped:
    case OutcomeKind::WrongModel:
    case OutcomeKind::ImageLoadError:
    case OutcomeKind::NoFirmware:
    case OutcomeKind::Refused:
    case OutcomeKind::TransferStarted:
        return kOutcomeStopped;
    default:
        return kOutcomeFailed;
    }
}

std::string_view stepWord(CommandStep step)
{
    switch (step) {
    case CommandStep::Open:
        return "open";
    case CommandStep::Detect:
        return "detect";
    case CommandStep::Image:
        return "image";
    case CommandStep::Version:
        return "version";
    case CommandStep::Question:
        return "question";
    case CommandStep::Bootloader:
        return "bootloader";
    case CommandStep::Transfer:
        break;
    }
    return "transfer";
}

std::optional<UpdateRecord> makeUpdateRecord(const CommandOutcome& outcome, const UpdateController& controller,
                                             const RecordContext& context)
{
    if (outcome.kind == OutcomeKind::Refused || outcome.kind == OutcomeKind::NoAdapter) {
        return std::nullopt;
    }
    UpdateRecord record;
    record.time = context.startedUtc;
    record.frontEnd = context.frontEnd;
    record.command = outcome.command == CommandKind::Detect ? "detect" : "download";
    record.connectionMode = controller.mode() == ConnectionMode::Usb ? "usb" : "rs232";
    record.device = controller.lastDevice();
    record.usbVendor = context.usbVendor;
    record.usbProduct = context.usbProduct;
    record.usbSerial = context.usbSerial;
    if (outcome.step != CommandStep::Open) {
        record.identification = controller.lastIdentification();
        if (controller.detected().modelCode > 0) {
            record.model = controller.detected().shortName;
        }
    }
    const FirmwareVersion found = outcome.versionFound > 0.0F ? outcome.versionFound : 0.0F;
    if (found > 0.0F) {
        record.versionFound = formatVersion(found);
    }
    if (outcome.command == CommandKind::Download && controller.image().length > 0) {
        record.imageId = controller.imageResource();
        record.imageSha256 = context.imageSha256;
        record.imageVersion = formatVersion(controller.imageVersion());
        record.imageLength = controller.image().length;
    }
    record.outcome = std::string(outcomeWord(outcome));
    const bool reached = outcome.reachedGoal() || outcome.kind == OutcomeKind::VersionJudged;
    record.step = reached ? "" : std::string(stepWord(outcome.step));
    record.message = outcome.status;
    if (outcome.step == CommandStep::Transfer) {
        record.bytesAcknowledged = controller.transfer().bytesAcknowledged;
        record.framesAcknowledged = controller.transfer().framesAcknowledged;
        record.unexpectedBytes = outcome.unexpectedBytes;
    }
    record.durationMs = context.durationMs;
    return record;
}

} // namespace quillon
