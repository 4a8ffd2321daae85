/*
 * Drives the frame transfer of a Download and ends it. runTransfer calls sender_.tick at a fixed
 * pace on the Clock and copies the sender's counts into the outcome after each tick. It leaves
 * through stopCommand when a stop is asked, or through endTransfer once a tick returns Done,
 * Failed or Idle. endTransfer sets the verdict, the outcome kind and where the logger is left,
 * picks the status text from the transfer's failure and ends the link session.
 */
#include "app/status_texts.h"
#include "app/update_controller.h"

namespace quillon {

namespace {

// Any acknowledged byte means the logger holds part of an image; with 0 bytes it is left in its
// bootloader with none.
LoggerState loggerAfter(const FrameTransfer& transfer)
{
    return transfer.bytesAcknowledged > 0 ? LoggerState::PartImage : LoggerState::InBootloaderNoImage;
}

} // namespace

void UpdateController::takeTransferCounts(CommandOutcome& outcome) const
{
    // Called after every tick and before a stop, so the outcome carries the counts the command
    // ended with.
    const FrameTransfer& transfer = sender_.transfer();
    outcome.bytesAcknowledged = transfer.bytesAcknowledged;
    outcome.framesAcknowledged = transfer.framesAcknowledged;
    outcome.transferFailure = transfer.failure;
    outcome.unexpectedBytes = transfer.unexpectedBytes;
}

// One frame at each tick, a tick every kTransferTickMs (at once when the last
// frame took longer): the pace the loggers' bootloaders have always had.
void UpdateController::runTransfer(CommandOutcome& outcome)
{
    std::uint64_t nextTick = services_.clock.nowMs();
    for (;;) {
        if (stopRequested()) {
            takeTransferCounts(outcome);
            stopCommand(outcome, loggerAfter(sender_.transfer()));
            return;
        }
        const std::uint64_t now = services_.clock.nowMs();
        // Early: wait out the rest of the tick, then loop back so that a stop asked during the
        // pause is seen before the frame.
        if (now < nextTick) {
            pause(static_cast<std::uint32_t>(nextTick - now));
            continue;
        }
        // The callback reports progress from the sender's own counts; its int argument is not
        // used.
        const TickResult result = sender_.tick(*link_, [this](int) {
            const FrameTransfer& transfer = sender_.transfer();
            showProgress(
                TransferProgress{transfer.bytesAcknowledged, transfer.imageLength, transfer.framesAcknowledged});
        });
        takeTransferCounts(outcome);
        // A stop asked during the tick fails the link's read of the answer:
        // the operator stopped it, the logger did not fail.
        if (result == TickResult::Failed && stopRequested()) {
            stopCommand(outcome, loggerAfter(sender_.transfer()));
            return;
        }
        // endTransfer treats every result but Done as a failed transfer.
        if (result == TickResult::Done || result == TickResult::Failed || result == TickResult::Idle) {
            endTransfer(result, outcome);
            return;
        }
        // Ticks at 0, 10, 20 stay on the grid. If the tick due at 20 ends at 35, nextTick 30 is
        // behind and becomes 35, so the next frame goes at once and missed ticks are not made up.
        nextTick += kTransferTickMs;
        if (nextTick < services_.clock.nowMs()) {
            nextTick = services_.clock.nowMs();
        }
    }
}

void UpdateController::endTransfer(TickResult result, CommandOutcome& outcome)
{
    const FrameTransfer& transfer = sender_.transfer();
    outcome.verdict = judgeVersion(outcome.versionFound, detected_.carriedVersion);
    if (result == TickResult::Done) {
        const std::string text = texts::updated(outcome.imageVersion);
        showStatus(text, StatusTone::Success);
        // The link is still open while the operator reads the box.
        observer_.notice(NoticeKind::Updated, text);
        outcome.kind = OutcomeKind::Updated;
        outcome.logger = LoggerState::Updated;
        endLinkSession();
        return;
    }
    // Taken before endLinkSession below releases the link.
    outcome.error = link_->error();
    std::string text;
    switch (transfer.failure) {
    case TransferFailure::NoisyLine:
        text = texts::noisyLine(transfer.bytesAcknowledged, transfer.framesAcknowledged);
        break;
    case TransferFailure::StrayAnswer:
        text = texts::strayAnswer(transfer.bytesAcknowledged, transfer.framesAcknowledged);
        break;
    case TransferFailure::NotResponding:
    case TransferFailure::LinkLost:
        // Only the USB text gives the counts and the offset reached.
        text =
            transfer.variant == ConnectionMode::Usb
                ? texts::loggerNotResponding(transfer.bytesAcknowledged, transfer.framesAcknowledged, transfer.offset)
                : texts::kGx110NotResponding;
        break;
    default:
        text = texts::transferFailed(transfer.bytesAcknowledged, transfer.framesAcknowledged);
        break;
    }
    outcome.kind = OutcomeKind::TransferFailed;
    outcome.logger = loggerAfter(transfer);
    endLinkSession();
    showStatus(text, StatusTone::Failure);
}

} // namespace quillon
