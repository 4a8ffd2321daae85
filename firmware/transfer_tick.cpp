#include <algorithm>

#include "app/busy_scope.h"
#include "app/main_dialog.h"
#include "firmware/record_chain.h"
#include "link/text_format.h"

namespace quillon {

namespace {

// The GX110 bootloader is told the image is over by a frame of length 0.
constexpr std::uint8_t kClosingFrame[2] = {0x00, 0x00};

} // namespace

void MainDialog::onTransferTick(int timerId)
{
    if (timerId != kTransferTimerId || transfer_.state != TransferState::Ready) {
        return;
    }
    if (!linkOpen() || !image_.hasBuffer()) {
        transfer_.state = TransferState::Idle;
        return;
    }
    transfer_.state = TransferState::Busy;

    if (transfer_.closing) {
        transfer_.frameLength = sizeof kClosingFrame;
    } else {
        // A record that reaches past the image would send bytes that are not
        // part of it; the load refuses such images, this is the last guard.
        const bool prefixInside = transfer_.offset >= 0 && transfer_.offset + 2 <= transfer_.imageLength &&
                                  transfer_.imageLength <= FirmwareImage::kCapacity;
        transfer_.frameLength = prefixInside ? frameLengthAt(image_.bytes.get(), transfer_.offset) : 0;
        if (!prefixInside || transfer_.offset + transfer_.frameLength > transfer_.imageLength) {
            reportTransferFailure(formatMessage("Firmware update failed.\r\nData send = %d. Frames sent = %d",
                                                {transfer_.bytesAcknowledged, transfer_.framesAcknowledged}));
            return;
        }
    }

    // A byte that was waiting is not the answer to this frame.
    link_->drainInput();
    if (transfer_.variant == ConnectionMode::Usb) {
        tickUsb();
    } else {
        tickRs232();
    }
}

void MainDialog::sendCurrentFrame(std::int32_t pieceSize)
{
    const std::uint8_t* frame =
        transfer_.closing ? kClosingFrame : image_.bytes.get() + transfer_.offset;
    for (std::int32_t sent = 0; sent < transfer_.frameLength; sent += pieceSize) {
        link_->write(frame + sent, std::min(pieceSize, transfer_.frameLength - sent));
    }
}

void MainDialog::tickUsb()
{
    link_->setTimeouts(FrameTransfer::kUsbAnswerTimeoutMs);
    surface_.setProgress(transfer_.bytesAcknowledged * 100 / transfer_.imageLength);
    sendCurrentFrame(FrameTransfer::kUsbPieceSize);

    if (!link_->read(&transfer_.answer, 1)) {
        reportTransferFailure(formatMessage("Firmware update failed %d %d %d.\r\nLogger is not responding.",
                                            {transfer_.bytesAcknowledged, transfer_.framesAcknowledged,
                                             transfer_.offset}));
        return;
    }
    if (transfer_.answer == FrameTransfer::kAcknowledge) {
        transfer_.framesAcknowledged += 1;
        transfer_.bytesAcknowledged += transfer_.frameLength;
        transfer_.offset += transfer_.frameLength;
        transfer_.refusals = 0;
        if (transfer_.offset < transfer_.imageLength) {
            transfer_.state = TransferState::Ready;
        } else {
            reportTransferSuccess();
        }
        return;
    }
    transfer_.refusals += 1;
    if (transfer_.refusals >= FrameTransfer::kUsbRefusalLimit) {
        reportTransferFailure(formatMessage("Firmware update failed.\r\nData send = %d. Frames sent = %d",
                                            {transfer_.bytesAcknowledged, transfer_.framesAcknowledged}));
        return;
    }
    transfer_.state = TransferState::Ready;
}

void MainDialog::tickRs232()
{
    link_->setTimeouts(FrameTransfer::kRs232AnswerTimeoutMs);
    // The closing frame is not part of the image: the bar keeps its place.
    if (!transfer_.closing) {
        surface_.setProgress(transfer_.bytesAcknowledged * 100 / transfer_.imageLength);
    }
    sendCurrentFrame(transfer_.frameLength);

    const bool answered = link_->read(&transfer_.answer, 1);
    if (transfer_.closing) {
        // The bootloader has every record by now; whatever it answers to the
        // closing frame, the image is in. Refusals get the frame again.
        if (answered && transfer_.answer != FrameTransfer::kAcknowledge &&
            ++transfer_.refusals < FrameTransfer::kRs232RefusalLimit) {
            transfer_.state = TransferState::Ready;
            return;
        }
        reportTransferSuccess();
        return;
    }
    if (!answered) {
        reportTransferFailure("Firmware update failed.\r\nGX110 is not responding.");
        return;
    }
    if (transfer_.answer == FrameTransfer::kAcknowledge) {
        transfer_.refusals = 0;
        transfer_.bytesAcknowledged += transfer_.frameLength;
        transfer_.framesAcknowledged += 1;
        if (transfer_.offset + transfer_.frameLength < transfer_.imageLength) {
            transfer_.offset += transfer_.frameLength;
        } else {
            transfer_.offset = transfer_.imageLength;
            transfer_.closing = true;
        }
        transfer_.state = TransferState::Ready;
        return;
    }
    transfer_.refusals += 1;
    if (transfer_.refusals >= FrameTransfer::kRs232RefusalLimit) {
        // Giving up in the middle of the image is a failure, not a success.
        reportTransferFailure(formatMessage("Firmware update failed.\r\nData send = %d. Frames sent = %d",
                                            {transfer_.bytesAcknowledged, transfer_.framesAcknowledged}));
        return;
    }
    transfer_.state = TransferState::Ready;
}

void MainDialog::reportTransferSuccess()
{
    transfer_.state = TransferState::Idle;
    const std::string text =
        formatMessage("Logger firmware updated to version %.2f", {double{detected_.carriedVersion}});
    showStatus(text, kLightGreen);
    {
        // The link is still open while the operator reads the box.
        const BusyScope busy(busy_);
        surface_.messageBox(text, mb::kInformationOk);
    }
    endLinkSession();
    surface_.setDownloadEnabled(true);
}

void MainDialog::reportTransferFailure(const std::string& text)
{
    transfer_.state = TransferState::Idle;
    showStatus(text, kLightRed);
    endLinkSession();
    surface_.setDownloadEnabled(true);
}

} // namespace quillon
