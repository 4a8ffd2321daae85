/*
 * Opens a SerialLink on the port and at the speed a connection mode uses.
 */
#include "tests/support/mode_link.h"

namespace quillon {

std::unique_ptr<SerialLink> openModeLink(SerialPortApi& ports, Clock& clock, const SerialDeviceList& devices,
                                         ConnectionMode mode)
{
    auto link = std::make_unique<SerialLink>(ports, clock);
    const bool usb = mode == ConnectionMode::Usb;
    // USB uses device 0 at 921600 baud, and RS232 uses port 1 at 115200. With FakeDeviceList these
    // are "ttyUSB0" and "COM1:".
    if (!link->open(usb ? devices.usbDevicePath(0) : devices.comDevicePath(1), usb ? 921600 : 115200)) {
        return nullptr;
    }
    return link;
}

} // namespace quillon
