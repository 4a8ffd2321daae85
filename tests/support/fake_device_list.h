#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/serial_device_list.h"

namespace quillon {

// A device list for in-process tests: the adapters it lists are whatever the
// test says, and device names map onto the simulated ports' names as they
// stand ("ttyUSB0", "COM1:").
class FakeDeviceList final : public SerialDeviceList {
public:
    std::optional<std::vector<TtyEntry>> activeTtys() const override { return ttys; }
    std::string usbDevicePath(int port) const override { return "ttyUSB" + std::to_string(port); }
    std::string comDevicePath(int port) const override { return "COM" + std::to_string(port) + ":"; }

    std::optional<std::vector<TtyEntry>> ttys = std::vector<TtyEntry>{{"ttyUSB0", "ftdi_sio"}};
};

} // namespace quillon
