#pragma once

#include <string>

namespace quillon {

// Who made the USB serial adapter a logger hangs on, as its USB descriptors
// say: "0403", "6001" and its serial number. Empty fields when the device is
// not on USB (a built-in port, a pseudo-terminal) or the system does not say.
struct UsbIdentity {
    std::string vendor;
    std::string product;
    std::string serial;
};

} // namespace quillon
