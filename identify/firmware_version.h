#pragma once

#include <string_view>

#include "identify/logger_models.h"

namespace quillon {

// The version in a reply to "F\r\n": "F", a comma or a space, then a number
// read from at most four characters. 0 when the reply holds none.
FirmwareVersion parseFirmwareVersion(std::string_view reply);

// Reads a decimal number from the start of text as "%f" input does (leading
// blanks, optional sign, the longest prefix that is a number), whatever the
// process locale. False when there is no finite number there.
bool readVersionNumber(std::string_view text, float& value);

} // namespace quillon
