#pragma once

#include <string>

namespace quillon {

// The firmware versions this updater carries, as the operator reads them at
// the top of the main window: a header and six lines of two columns, every
// line ending in a line feed.
std::string buildVersionsText();

} // namespace quillon
