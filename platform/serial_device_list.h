#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillon {

// One active serial device as the system lists it.
struct TtyEntry {
    std::string name;   // device name, for example "ttyUSB0"
    std::string driver; // name of the driver serving it, "" when it cannot be read
};

// The system's list of serial devices and how their names map onto device
// paths that SerialPortApi::open accepts.
class SerialDeviceList {
public:
    virtual ~SerialDeviceList() = default;

    // Every serial device the system has active, in no particular order;
    // nullopt when the list itself cannot be read.
    virtual std::optional<std::vector<TtyEntry>> activeTtys() const = 0;

    // Device path of the USB adapter port number n (for example /dev/ttyUSB0).
    virtual std::string usbDevicePath(int port) const = 0;

    // Device path of the RS232 port COMn (n from 1).
    virtual std::string comDevicePath(int port) const = 0;
};

} // namespace quillon
