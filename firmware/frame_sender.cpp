#include "firmware/frame_sender.h"

#include <algorithm>

#include "firmware/record_chain.h"

namespace quillon {

namespace {

constexpr std::uint8_t kClosingFrame[2] = {0x00, 0x00};

constexpr TransferPolicy kUsbPolicy{64, 4000, 100, false};
constexpr TransferPolicy kRs232Policy{0, 2000, 4, true};

} // namespace

TransferPolicy TransferPolicy::forMode(ConnectionMode mode)
{
    return mode == ConnectionMode::Usb ? kUsbPolicy : kRs232Policy;
}

void FrameSender::start(const std::uint8_t* image, std::int32_t length, ConnectionMode variant)
{
    transfer_ = FrameTransfer{};
    transfer_.state = TransferState::Ready;
    transfer_.variant = variant;
    transfer_.imageLength = length;
    policy_ = TransferPolicy::forMode(variant);
    image_ = image;
}

TickResult FrameSender::finish(TickResult result, TransferFailure failure)
{
    transfer_.state = result == TickResult::Continue ? TransferState::Ready : TransferState::Idle;
    transfer_.failure = failure;
    return result;
}

TickResult FrameSender::tick(SerialLink& link, const std::function<void(int percent)>& showProgress)
{
    if (transfer_.state != TransferState::Ready) {
        return TickResult::Idle;
    }
    if (!link.isOpen() || image_ == nullptr) {
        transfer_.state = TransferState::Idle;
        return TickResult::Idle;
    }
    transfer_.state = TransferState::Busy;

    if (transfer_.closing) {
        transfer_.frameLength = sizeof kClosingFrame;
    } else {
        // A record that reaches past the image would send bytes that are not
        // part of it; the image store refuses such images, this is the last
        // guard.
        const std::int32_t offset = transfer_.offset;
        const bool prefixInside = offset >= 0 && offset + kRecordPrefixBytes <= transfer_.imageLength;
        transfer_.frameLength = prefixInside ? frameLengthAt(image_, offset) : 0;
        if (!prefixInside || offset + transfer_.frameLength > transfer_.imageLength) {
            return finish(TickResult::Failed, TransferFailure::BadRecord);
        }
    }

    // The closing frame is not part of the image: the bar keeps its place.
    if (!transfer_.closing && showProgress) {
        showProgress(transfer_.bytesAcknowledged * 100 / transfer_.imageLength);
    }
    // A byte that was waiting is not the answer to this frame. On a line
    // that never falls quiet no answer can be told from the noise: a stream
    // of 0x11 would pass every frame.
    const Drained drained = link.drainInput(FrameTransfer::kAcknowledge);
    transfer_.unexpectedBytes += drained.bytes;
    if (drained.noisy) {
        return finish(TickResult::Failed, TransferFailure::NoisyLine);
    }
    // A refusal (or noise) that turns up after its frame was counted as
    // acknowledged means an answer was taken from another frame: the
    // bootloader may not hold what the count says, and no later frame can
    // set that right. Extra acknowledgements alone leave no doubt.
    if (drained.unlike > 0 && (transfer_.framesAcknowledged > 0 || transfer_.refusals > 0)) {
        return finish(TickResult::Failed, TransferFailure::StrayAnswer);
    }
    link.setTimeouts(policy_.answerTimeoutMs);
    // A port that fails under the frames is a lost adapter, never a silent
    // logger: the operator is to look at the cable, not at the logger.
    const bool sentWhole = sendFrame(link);
    if (!sentWhole && link.failed() && !link.stopped()) {
        return finish(TickResult::Failed, TransferFailure::LinkLost);
    }
    // A frame that went out whole is answered even when a stop came while
    // it went: the bootloader holds it, and the count must say so. The stop
    // takes effect before the next frame.
    const bool answered = sentWhole ? link.readAnswer(&transfer_.answer, 1) : link.read(&transfer_.answer, 1);
    if (!answered && link.failed() && !link.stopped()) {
        return finish(TickResult::Failed, TransferFailure::LinkLost);
    }
    return judgeAnswer(answered);
}

bool FrameSender::sendFrame(SerialLink& link)
{
    const std::uint8_t* frame = transfer_.closing ? kClosingFrame : image_ + transfer_.offset;
    const std::int32_t piece = policy_.pieceSize > 0 ? policy_.pieceSize : transfer_.frameLength;
    bool whole = true;
    for (std::int32_t sent = 0; sent < transfer_.frameLength; sent += piece) {
        whole = link.write(frame + sent, std::min(piece, transfer_.frameLength - sent)) && whole;
    }
    return whole;
}

TickResult FrameSender::judgeAnswer(bool answered)
{
    const bool accepted = answered && transfer_.answer == FrameTransfer::kAcknowledge;
    if (transfer_.closing) {
        // The bootloader has every record by now; whatever it answers to the
        // closing frame, the image is in. Refusals get the frame again.
        if (answered && !accepted && ++transfer_.refusals < policy_.refusalLimit) {
            return finish(TickResult::Continue);
        }
        return finish(TickResult::Done);
    }
    if (!answered) {
        return finish(TickResult::Failed, TransferFailure::NotResponding);
    }
    if (accepted) {
        transfer_.refusals = 0;
        transfer_.framesAcknowledged += 1;
        transfer_.bytesAcknowledged += transfer_.frameLength;
        transfer_.offset += transfer_.frameLength;
        if (transfer_.offset < transfer_.imageLength) {
            return finish(TickResult::Continue);
        }
        if (policy_.closingFrame) {
            transfer_.closing = true;
            return finish(TickResult::Continue);
        }
        return finish(TickResult::Done);
    }
    // Giving up in the middle of the image is a failure, never a success.
    if (++transfer_.refusals >= policy_.refusalLimit) {
        return finish(TickResult::Failed, TransferFailure::Refused);
    }
    return finish(TickResult::Continue);
}

} // namespace quillon
