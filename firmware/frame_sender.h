#pragma once

#include <cstdint>
#include <functional>

#include "link/connection_mode.h"
#include "link/serial_link.h"

namespace quillon {

// How a bootloader takes frames. The USB loggers and the GX110 differ only
// in these.
struct TransferPolicy {
    // Bytes per write call: a USB frame goes in pieces of 64, a GX110 frame
    // whole.
    std::int32_t pieceSize = 0; // 0: the whole frame at once
    // How long the bootloader may take to answer a frame.
    std::uint32_t answerTimeoutMs = 0;
    // Refusals of one frame in a row that fail the transfer.
    int refusalLimit = 0;
    // The GX110 bootloader is told the image is over by a frame of length 0.
    bool closingFrame = false;

    static TransferPolicy forMode(ConnectionMode mode);
};

enum class TransferState { Idle = 0, Ready = 1, Busy = 2 };

enum class TransferFailure {
    None,
    NotResponding, // no answer to a frame within the time-out
    Refused,       // the refusal limit was reached
    BadRecord,     // a record that would reach past the image
    NoisyLine,     // the line never fell quiet before a frame
    LinkLost,      // the port failed under the frames: an adapter pulled out, a hang-up
    StrayAnswer,   // an answer came between frames that no frame was waiting for
};

// The counts of a transfer, for progress, reports and tests.
struct FrameTransfer {
    static constexpr std::uint8_t kAcknowledge = 0x11;

    TransferState state = TransferState::Idle;
    // The variant is fixed when the transfer starts: a click on a radio button
    // during a transfer changes the mode for the next command only.
    ConnectionMode variant = ConnectionMode::Usb;
    std::int32_t offset = 0;
    std::int32_t frameLength = 0;
    std::int32_t imageLength = 0;
    std::int32_t bytesAcknowledged = 0;
    std::int32_t framesAcknowledged = 0;
    int refusals = 0;
    std::uint8_t answer = 0;
    // The closing frame after the last record is being sent.
    bool closing = false;
    // Bytes nobody asked for, found on the line before the frames: a
    // bootloader that answers twice, or noise that a frame's answer may have
    // been taken from.
    std::int32_t unexpectedBytes = 0;
    TransferFailure failure = TransferFailure::None;

    bool running() const { return state != TransferState::Idle; }
};

enum class TickResult {
    Idle,     // no transfer armed, or a frame is still under way: nothing done
    Continue, // a frame went; the next tick sends the next one
    Done,     // the bootloader has the whole image
    Failed,   // see FrameTransfer::failure
};

// Feeds an image to a bootloader, one frame per tick: each frame is written
// and one answer byte is awaited, 0x11 meaning accepted. A refused frame is
// sent again at the next tick.
class FrameSender {
public:
    // Arms the transfer of length bytes at image (a whole record chain).
    void start(const std::uint8_t* image, std::int32_t length, ConnectionMode variant);
    // Disarms it: no further tick sends anything.
    void stop() { transfer_.state = TransferState::Idle; }

    // Sends the next frame and judges its answer. showProgress gets the
    // percentage acknowledged before a frame of the image goes out.
    TickResult tick(SerialLink& link, const std::function<void(int percent)>& showProgress);

    const FrameTransfer& transfer() const { return transfer_; }

private:
    TickResult finish(TickResult result, TransferFailure failure = TransferFailure::None);
    // False when the port failed on the way.
    bool sendFrame(SerialLink& link);
    TickResult judgeAnswer(bool answered);

    FrameTransfer transfer_;
    TransferPolicy policy_;
    const std::uint8_t* image_ = nullptr;
};

} // namespace quillon
