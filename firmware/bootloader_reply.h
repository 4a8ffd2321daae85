#pragma once

#include <string>

namespace quillon {

// The upper-cased reply comes from a logger that already runs its
// bootloader: "BOOT" after the reply's first character.
bool runsBootloaderAlready(const std::string& upperReply);

} // namespace quillon
