#include "app/busy_scope.h"
#include "app/status_texts.h"
#include "app/update_controller.h"

namespace quillon {

namespace {

LoggerState loggerAfter(const FrameTransfer& transfer)
{
    return transfer.bytesAcknowledged > 0 ? LoggerState::PartImage : LoggerState::InBootloaderNoImage;
}

} // namespace

std::optional<CommandOutcome> UpdateController::onTransferTick()
{
    if (!sender_.transfer().running()) {
        return std::nullopt;
    }
    if (!link_) {
        sender_.stop();
        return std::nullopt;
    }
    const TickResult result = sender_.tick(*link_, [this](int percent) { surface_.setProgress(percent); });
    // A stop asked during the tick fails the link's read of the answer: the
    // operator stopped it, the logger did not fail.
    if (result == TickResult::Failed && stopRequested()) {
        return stopTransfer();
    }
    if (result == TickResult::Done || result == TickResult::Failed) {
        return endTransfer(result);
    }
    return std::nullopt;
}

CommandOutcome UpdateController::endTransfer(TickResult result)
{
    const FrameTransfer& transfer = sender_.transfer();
    CommandOutcome outcome;
    outcome.command = CommandKind::Download;
    outcome.step = CommandStep::Transfer;
    outcome.versionFound = lastVersionFound_;
    outcome.verdict = judgeVersion(lastVersionFound_, detected_.carriedVersion);

    if (result == TickResult::Done) {
        const std::string text = texts::updated(imageVersion_);
        showStatus(text, kLightGreen);
        {
            // The link is still open while the operator reads the box.
            const BusyScope busy(busy_);
            surface_.messageBox(text, mb::kInformationOk);
        }
        outcome.kind = OutcomeKind::Updated;
        outcome.logger = LoggerState::Updated;
    } else {
        std::string text;
        switch (transfer.failure) {
        case TransferFailure::NoisyLine:
            text = texts::noisyLine(transfer.bytesAcknowledged, transfer.framesAcknowledged);
            break;
        case TransferFailure::NotResponding:
            text = transfer.variant == ConnectionMode::Usb
                       ? texts::loggerNotResponding(transfer.bytesAcknowledged, transfer.framesAcknowledged,
                                                    transfer.offset)
                       : texts::kGx110NotResponding;
            break;
        default:
            text = texts::transferFailed(transfer.bytesAcknowledged, transfer.framesAcknowledged);
            break;
        }
        showStatus(text, kLightRed);
        outcome.kind = OutcomeKind::TransferFailed;
        outcome.logger = loggerAfter(transfer);
    }
    endLinkSession();
    surface_.setDownloadEnabled(true);
    outcome.status = status_;
    outcome.unexpectedBytes = transfer.unexpectedBytes;
    return outcome;
}

CommandOutcome UpdateController::stopTransfer()
{
    CommandOutcome outcome;
    outcome.command = CommandKind::Download;
    outcome.step = CommandStep::Transfer;
    outcome.versionFound = lastVersionFound_;
    stopCommand(outcome, loggerAfter(sender_.transfer()));
    outcome.status = status_;
    outcome.unexpectedBytes = sender_.transfer().unexpectedBytes;
    return outcome;
}

} // namespace quillon
