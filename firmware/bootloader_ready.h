#pragma once

#include <cstdint>
#include <string>

#include "link/serial_link.h"
#include "platform/clock.h"

namespace quillon {

// The bootloader's byte: sent to a logger that already runs its bootloader
// to call it, and answered by the bootloader when it is ready for frames.
inline constexpr std::uint8_t kBootloaderReadyByte = 0x42;

// The upper-cased reply comes from a logger that already runs its
// bootloader: "BOOT" after the reply's first character.
bool runsBootloaderAlready(const std::string& upperReply);

// Waits for the ready byte: 3 s of silence give up, other bytes start the
// 3 s again (a bootloader may talk before it is ready), 30 s in all, and a
// failed port at once. The input is polled every 50 ms.
bool awaitBootloaderReady(SerialLink& link, Clock& clock);

} // namespace quillon
