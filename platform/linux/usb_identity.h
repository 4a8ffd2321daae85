#pragma once

#include <string>

namespace quillon {

// Who made the USB serial adapter a logger hangs on, as its USB descriptors
// say: "0403", "6001" and its serial number. Empty fields when the device is
// not on USB (a built-in port, a pseudo-terminal) or sysfs does not say.
struct UsbIdentity {
    std::string vendor;
    std::string product;
    std::string serial;
};

// Reads the identity from sysfs. The root is an argument so that tests can
// point it at fixture trees.
class UsbIdentityReader {
public:
    explicit UsbIdentityReader(std::string sysfsRoot = "/sys");

    // devicePath is what was opened: /dev/ttyUSB0, or a link to it such as
    // the operator's com1 link or /dev/serial/by-id/...
    UsbIdentity identityOf(const std::string& devicePath) const;

private:
    std::string sysfsRoot_;
};

} // namespace quillon
