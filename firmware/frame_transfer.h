#pragma once

#include <cstdint>

#include "app/connection_mode.h"

namespace quillon {

enum class TransferState { Idle = 0, Ready = 1, Busy = 2 };

// The timer-driven feed of the image to a bootloader, one frame per tick.
struct FrameTransfer {
    static constexpr std::uint8_t kAcknowledge = 0x11;
    static constexpr std::int32_t kUsbPieceSize = 64;
    static constexpr std::uint32_t kUsbAnswerTimeoutMs = 4000;
    static constexpr std::uint32_t kRs232AnswerTimeoutMs = 2000;
    static constexpr int kUsbRefusalLimit = 100;
    static constexpr int kRs232RefusalLimit = 4;

    TransferState state = TransferState::Idle;
    // The variant is fixed when the transfer starts: a click on a radio button
    // during a transfer changes the mode for the next command only.
    ConnectionMode variant = ConnectionMode::Usb;
    std::int32_t offset = 0;
    std::int32_t frameLength = 0;
    std::int32_t imageLength = 0;
    std::int32_t bytesAcknowledged = 0;
    std::int32_t framesAcknowledged = 0;
    std::uint8_t refusals = 0;
    std::uint8_t answer = 0;
    // RS232 only: the closing frame after the last record is being sent.
    bool closing = false;

    // Arms the transfer; imageLength keeps the value the Download set.
    void start(ConnectionMode mode);
    // Counters reset before every detection.
    void resetCounters();

    bool running() const { return state != TransferState::Idle; }
};

} // namespace quillon
