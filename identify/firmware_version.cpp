#include "identify/firmware_version.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "link/text_format.h"

namespace quillon {

// Reads a decimal real as "%f" input does: leading blanks, an optional sign,
// then the longest prefix that forms a number. std::from_chars does the
// conversion because strtof and sscanf follow the process locale (a German
// one would stop at the decimal point); it takes neither blanks nor '+', so
// those are skipped here first.
bool readVersionNumber(std::string_view text, float& value)
{
    std::size_t i = 0;
    while (i < text.size() && std::string_view(" \t\n\r\v\f").find(text[i]) != std::string_view::npos) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        return false; // from_chars would take a second sign
    }
    float magnitude = 0.0F;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
    // "INF" and "NAN" are numbers to from_chars but no version a logger has.
    if (error != std::errc{} || end == text.data() + i || !std::isfinite(magnitude)) {
        return false;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

FirmwareVersion parseFirmwareVersion(std::string_view reply)
{
    constexpr std::size_t kMaxVersionCharacters = 4;

    const std::string upper = toUpperAscii(reply);
    const auto f = upper.find('F');
    if (f == std::string::npos || f + 1 >= upper.size()) {
        return 0.0F;
    }
    const char separator = upper[f + 1];
    if (separator != ',' && separator != ' ') {
        return 0.0F;
    }
    const std::string_view number = std::string_view(upper).substr(f + 2, kMaxVersionCharacters);
    float value = 0.0F;
    if (!readVersionNumber(number, value)) {
        return 0.0F;
    }
    return value;
}

} // namespace quillon
