#pragma once

#include <string>

#include "platform/usb_identity.h"

namespace quillon {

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
