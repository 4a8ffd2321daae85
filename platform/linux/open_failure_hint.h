#pragma once

#include <string>

#include "platform/serial_port.h"

namespace quillon {

// One line for standard error on why a serial device could not be opened,
// beside the status text ("Error: COM%d in use or does not exist."), which
// stays the updater's own. For a permission problem it names the group that
// owns the device and how to join it.
// The system's own word (error) is added where the category alone does not
// say it all.
std::string openFailureHint(OpenFailure why, const std::string& device, std::error_code error = {});

} // namespace quillon
