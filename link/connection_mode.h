#pragma once

#include <cstdint>

namespace quillon {

// RS232: the GX110 on its own cable, COM1 at 115200 baud.
// USB: every other model through an FTDI adapter at 921600 baud.
enum class ConnectionMode { Rs232, Usb };

// The stored useUSBPort value: 0 is RS232, any other value USB.
inline ConnectionMode connectionModeFrom(std::int32_t useUSBPort)
{
    return useUSBPort != 0 ? ConnectionMode::Usb : ConnectionMode::Rs232;
}

} // namespace quillon
