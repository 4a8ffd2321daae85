/*
 * Turns a finished command's outcome into the history's words and record. portlessRecord fills the
 * fields known without a port: command, mode, outcome word, ending step, status and error.
 * makeUpdateRecord builds on it with the device, the adapter's identity, detection, version, image
 * facts and transfer counts, and gives none for Refused and NoAdapter.
 */
#include "app/update_record.h"

#include "link/text_format.h"

namespace quillon {

// Outdated, and any value outside the three named, falls through to the outdated word.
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

std::string_view outcomeWord(const CommandOutcome& outcome)
{
    // Stopped, WrongModel, ImageLoadError, NoFirmware and Refused all share the stopped word;
    // every kind not listed here is recorded as failed.
    switch (outcome.kind) {
    case OutcomeKind::Updated:
        return kOutcomeUpdated;
    case OutcomeKind::VersionJudged:
    case OutcomeKind::NotUpdated:
        // Both kinds are recorded by the version verdict, not by the kind.
        return verdictWord(outcome.verdict);
    case OutcomeKind::Declined:
        return kOutcomeDeclined;
    case OutcomeKind::Stopped:
    case OutcomeKind::WrongModel:
    case OutcomeKind::ImageLoadError:
    case OutcomeKind::NoFirmware:
    case OutcomeKind::Refused:
        return kOutcomeStopped;
    default:
        return kOutcomeFailed;
    }
}

std::string_view stepWord(CommandStep step)
{
    // Transfer, and any value not named, falls through to the transfer word.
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

std::string_view loggerLeftWord(LoggerState logger)
{
    // Updated, and any value not named, falls through to the updated word.
    switch (logger) {
    case LoggerState::Untouched:
        return "untouched";
    case LoggerState::InBootloaderNoImage:
        return "bootloader_without_firmware";
    case LoggerState::PartImage:
        return "part_image";
    case LoggerState::Updated:
        break;
    }
    return "updated";
}

UpdateRecord portlessRecord(const CommandOutcome& outcome, const RecordContext& context)
{
    UpdateRecord record;
    record.time = context.startedUtc;
    record.frontEnd = context.frontEnd;
    record.command = outcome.command == CommandKind::Detect ? "detect" : "download";
    record.connectionMode = outcome.mode == ConnectionMode::Usb ? "usb" : "rs232";
    record.outcome = std::string(outcomeWord(outcome));
    // The step is left empty for a command that reached its goal or judged the version; otherwise
    // it names the step the command ended at.
    const bool reached = outcome.reachedGoal() || outcome.kind == OutcomeKind::VersionJudged;
    record.step = reached ? "" : std::string(stepWord(outcome.step));
    record.message = outcome.status;
    record.durationMs = context.durationMs;
    // A set error adds its message; otherwise record.error keeps its default.
    if (outcome.error) {
        record.error = outcome.error.message();
    }
    return record;
}

std::optional<UpdateRecord> makeUpdateRecord(const CommandOutcome& outcome, const RecordContext& context)
{
    if (outcome.kind == OutcomeKind::Refused || outcome.kind == OutcomeKind::NoAdapter) {
        return std::nullopt;
    }
    UpdateRecord record = portlessRecord(outcome, context);
    record.device = outcome.device;
    record.usbVendor = context.usbVendor;
    record.usbProduct = context.usbProduct;
    record.usbSerial = context.usbSerial;
    record.identification = outcome.identification;
    record.model = outcome.model;
    // Only a positive version found is formatted; 0 leaves the field at its default.
    if (outcome.versionFound > 0.0F) {
        record.versionFound = formatVersion(outcome.versionFound);
    }
    // The four image fields go in only with a positive imageId.
    if (outcome.imageId > 0) {
        record.imageId = outcome.imageId;
        record.imageSha256 = outcome.imageSha256;
        record.imageVersion = formatVersion(outcome.imageVersion);
        record.imageLength = outcome.imageLength;
    }
    record.bytesAcknowledged = outcome.bytesAcknowledged;
    record.framesAcknowledged = outcome.framesAcknowledged;
    record.unexpectedBytes = outcome.unexpectedBytes;
    return record;
}

} // namespace quillon
