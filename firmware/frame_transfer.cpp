/*
 * start arms a transfer but keeps imageLength; resetCounters clears imageLength too, but leaves
 * framesAcknowledged and closing untouched.
 */
#include "firmware/frame_transfer.h"

namespace quillon {

void FrameTransfer::start(ConnectionMode mode)
{
    state = TransferState::Ready;
    variant = mode;
    offset = 0;
    bytesAcknowledged = 0;
    framesAcknowledged = 0;
    refusals = 0;
    closing = false;
}

void FrameTransfer::resetCounters()
{
    offset = 0;
    imageLength = 0;
    bytesAcknowledged = 0;
    refusals = 0;
}

} // namespace quillon
