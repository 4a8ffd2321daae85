#include "app/busy_scope.h"
#include "app/status_texts.h"
#include "app/update_controller.h"
#include "app/wait_cursor.h"
#include "identify/version_query.h"

namespace quillon {

namespace {

// After a detection the logger is left a second before it is asked for its
// version.
constexpr std::uint32_t kBeforeVersionQueryMs = 1000;

} // namespace

bool UpdateController::detectDevice(CommandOutcome& outcome)
{
    detected_.noFirmware = false;
    surface_.setModelText("- - -");
    const WaitCursor waitCursor(surface_);

    if (!openLoggerLink(outcome)) {
        return false;
    }
    outcome.step = CommandStep::Detect;
    const Detection detection = detectLogger(*link_, services_.clock, services_.modelLookup,
                                             [this] { showStatus(texts::kCommunicating, kWhite, kBlack); });
    lastIdentification_ = detection.identification;

    if (detection.failure == DetectionFailure::NoReply) {
        endLinkSession();
        showStatus(texts::kNoResponse, kLightRed);
        outcome.kind = OutcomeKind::NoReply;
        return false;
    }
    if (detection.failure == DetectionFailure::CutReply) {
        endLinkSession();
        showStatus(texts::kAnswerCut, kLightRed);
        outcome.kind = OutcomeKind::AnswerCut;
        return false;
    }

    detected_ = detection.logger;
    surface_.setModelText(detected_.shortName);
    if (detection.found()) {
        showStatus(texts::kDetected, kWhite);
        return true;
    }
    showStatus(texts::kDetectionError, kLightRed);
    endLinkSession();
    outcome.kind = OutcomeKind::NotIdentified;
    return false;
}

bool UpdateController::startWithDetection(CommandOutcome& outcome)
{
    if (stopHere(outcome, LoggerState::Untouched)) {
        return false;
    }
    if (detectDevice(outcome)) {
        return true;
    }
    if (!stopHere(outcome, LoggerState::Untouched)) {
        endLinkSession();
    }
    return false;
}

CommandOutcome UpdateController::onDetect()
{
    return runCommand(CommandKind::Detect, &UpdateController::runDetect);
}

void UpdateController::runDetect(CommandOutcome& outcome)
{
    disableCommandButtons();
    ensureLink();

    if (!startWithDetection(outcome)) {
        return;
    }
    if (detected_.noFirmware) {
        outcome.step = CommandStep::Version;
        showStatus(texts::kNoFirmware, kWhite);
        endLinkSession();
        outcome.kind = OutcomeKind::NoFirmware;
        return;
    }

    outcome.step = CommandStep::Version;
    services_.clock.sleepMs(kBeforeVersionQueryMs);
    if (stopHere(outcome, LoggerState::Untouched)) {
        return;
    }
    const FirmwareVersion version = queryFirmwareVersion(*link_, services_.clock, VersionQueryStart::Ask,
                                                         [this] { showStatus(texts::kCommunicating, kWhite); });
    if (stopHere(outcome, LoggerState::Untouched)) {
        return;
    }
    if (!(version > 0.0F)) {
        endLinkSession();
        showStatus(texts::kFirmwareDetectionError, kLightRed);
        outcome.kind = OutcomeKind::VersionUnread;
        return;
    }

    outcome.kind = OutcomeKind::VersionJudged;
    outcome.versionFound = version;
    outcome.verdict = judgeVersion(version, detected_.carriedVersion);
    showStatus(texts::detectAdvice(outcome.verdict, version, detected_.carriedVersion, detected_.updatable),
               outcome.verdict == VersionVerdict::Current ? kLightGreen : kLightRed);
    endLinkSession();
}

} // namespace quillon
