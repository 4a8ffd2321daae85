#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/usb_identity.h"

namespace quillon {

// A sysfs (or /proc) file's first line, trailing blanks dropped, made
// printable and bounded to max characters; empty when it cannot be read.
std::string firstLineOf(const std::filesystem::path& file, std::size_t max);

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
