/*
 * Runs the Detect command: runDetect goes through startWithDetection, which pauses and checks for
 * a stop, and then detectDevice, which opens the link, identifies the logger and stores it in
 * detected_. A logger that runs only its bootloader ends the command with NoFirmware. Any other
 * logger is given a second, asked its firmware version, and the version is judged against the
 * carried one and reported to the observer. Each failure sets its kind in the outcome and ends the
 * link session, and whenever stopHere reports a stop between steps the command returns at once.
 */
#include "app/status_texts.h"
#include "app/update_controller.h"
#include "app/update_record.h"
#include "identify/version_query.h"
#include "link/text_format.h"

namespace quillon {

namespace {

// After a detection the logger is left a second before it is asked for its
// version.
constexpr std::uint32_t kBeforeVersionQueryMs = 1000;
// Detect and Download are disabled one after the other, a moment apart,
// before the logger is spoken to; the pause stays with the command.
constexpr std::uint32_t kButtonPauseMs = 100;

} // namespace

// The noFirmware flag and the model field are cleared first, so a failed open or a failed
// detection never shows a model from an earlier run.
bool UpdateController::detectDevice(CommandOutcome& outcome)
{
    detected_.noFirmware = false;
    showModel(std::nullopt);

    if (!openLoggerLink(outcome)) {
        return false;
    }
    outcome.step = CommandStep::Detect;
    const Detection detection = detectLogger(*link_, services_.clock, services_.modelLookup,
                                             [this] { showStatus(texts::kCommunicating, StatusTone::Working); });
    outcome.identification = detection.identification;
    // The link's error is copied before the reply is judged, so a port error behind a missing or
    // cut reply is recorded with it.
    outcome.error = link_->error();

    if (detection.failure == DetectionFailure::NoReply) {
        endLinkSession();
        showStatus(texts::kNoResponse, StatusTone::Failure);
        outcome.kind = OutcomeKind::NoReply;
        return false;
    }
    if (detection.failure == DetectionFailure::CutReply) {
        endLinkSession();
        showStatus(texts::kAnswerCut, StatusTone::Failure);
        outcome.kind = OutcomeKind::AnswerCut;
        return false;
    }

    // The logger is stored and shown before the found() check, so even an answer that names no
    // model reaches the model field.
    detected_ = detection.logger;
    showModel(detected_.shortName);
    if (detection.found()) {
        outcome.model = detected_.shortName;
        showStatus(texts::kDetected, StatusTone::Working);
        return true;
    }
    // Here the status is shown before the link is closed, the reverse of the two reply failures
    // above.
    showStatus(texts::kDetectionError, StatusTone::Failure);
    endLinkSession();
    outcome.kind = OutcomeKind::NotIdentified;
    return false;
}

bool UpdateController::startWithDetection(CommandOutcome& outcome)
{
    // These are two 100 ms pauses, and a stop request is checked only after both have passed.
    services_.clock.sleepMs(kButtonPauseMs);
    services_.clock.sleepMs(kButtonPauseMs);
    if (stopHere(outcome, LoggerState::Untouched)) {
        return false;
    }
    if (detectDevice(outcome)) {
        return true;
    }
    // After a failed detection the session is ended again, unless stopHere takes the command as
    // stopped.
    if (!stopHere(outcome, LoggerState::Untouched)) {
        endLinkSession();
    }
    return false;
}

CommandOutcome UpdateController::detect(const CommandRequest& request)
{
    return runCommand(CommandKind::Detect, request, &UpdateController::runDetect);
}

void UpdateController::runDetect(CommandOutcome& outcome)
{
    if (!startWithDetection(outcome)) {
        return;
    }
    // A logger that runs only its bootloader cannot be asked its version, so the observer gets an
    // empty version and the no-firmware word.
    if (detected_.noFirmware) {
        outcome.step = CommandStep::Version;
        observer_.firmware({}, std::string(kNoFirmwareWord));
        showStatus(texts::kNoFirmware, StatusTone::Working);
        endLinkSession();
        outcome.kind = OutcomeKind::NoFirmware;
        return;
    }

    outcome.step = CommandStep::Version;
    // The stop check after the one-second pause lets a stop taken during the pause end the command
    // before the logger is asked.
    pause(kBeforeVersionQueryMs);
    if (stopHere(outcome, LoggerState::Untouched)) {
        return;
    }
    const FirmwareVersion version = queryFirmwareVersion(*link_, services_.clock, VersionQueryStart::Ask, [this] {
        showStatus(texts::kCommunicating, StatusTone::Working);
    });
    if (stopHere(outcome, LoggerState::Untouched)) {
        return;
    }
    outcome.error = link_->error();
    // The test is written as a negation, so zero, a negative value or NaN all count as an unread
    // version.
    if (!(version > 0.0F)) {
        endLinkSession();
        showStatus(texts::kFirmwareDetectionError, StatusTone::Failure);
        outcome.kind = OutcomeKind::VersionUnread;
        return;
    }

    outcome.kind = OutcomeKind::VersionJudged;
    outcome.versionFound = version;
    outcome.verdict = judgeVersion(version, detected_.carriedVersion);
    observer_.firmware(formatVersion(version), std::string(verdictWord(outcome.verdict)));
    // Only a Current verdict gets the Success tone; Newer and Outdated both get Warning.
    showStatus(texts::detectAdvice(outcome.verdict, version, detected_.carriedVersion, detected_.updatable),
               outcome.verdict == VersionVerdict::Current ? StatusTone::Success : StatusTone::Warning);
    endLinkSession();
}

} // namespace quillon
