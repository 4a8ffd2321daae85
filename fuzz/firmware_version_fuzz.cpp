// The firmware version in a logger's reply to "F\r\n", and the number reader
// under it. The number reader must agree with the C library's reading of a
// decimal number in the "C" locale wherever that is defined the same way
// (decimal digits, point, exponent, blanks, one sign); the version is 0 or a
// finite number read from at most four characters after "F," or "F ", and
// the letter case of the reply changes nothing.

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "identify/firmware_version.h"
#include "link/text_format.h"

namespace {

using namespace quillon;

bool isPlainNumberText(std::string_view text)
{
    return text.find_first_not_of("0123456789.eE+- \t\n\v\f\r") == std::string_view::npos;
}

std::string bits(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

void checkNumberReader(std::string_view text)
{
    float value = -12345.0F;
    const bool read = readVersionNumber(text, value);
    if (!read) {
        FUZZ_CHECK(value == -12345.0F, "a failed read left " + bits(value));
    } else {
        FUZZ_CHECK(std::isfinite(value), bits(value));
    }
    if (!isPlainNumberText(text)) {
        return;
    }
    // strtof stops at the first zero byte; so does every text from the wire.
    const std::string terminated(text.substr(0, text.find('\0')));
    if (terminated.size() != text.size()) {
        return;
    }
    char* end = nullptr;
    errno = 0;
    const float expected = std::strtof(terminated.c_str(), &end);
    if (errno == ERANGE) {
        return; // beyond a float's range, where the two may round differently
    }
    const bool converted = end != terminated.c_str();
    FUZZ_CHECK(read == converted, "\"" + terminated + "\"");
    if (converted) {
        FUZZ_CHECK(value == expected, "\"" + terminated + "\": " + bits(value) + " against " + bits(expected));
    }
}

std::string withCase(std::string_view text, bool upper)
{
    std::string changed(text);
    for (char& c : changed) {
        if (upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!upper && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return changed;
}

void checkVersion(std::string_view reply)
{
    const FirmwareVersion version = parseFirmwareVersion(reply);
    FUZZ_CHECK(std::isfinite(version), bits(version));
    // The status text shows it with two decimals ("99e9" is a float too).
    const std::string shown = formatVersion(version);
    FUZZ_CHECK(!shown.empty() && shown.size() <= 48 && shown.find_first_not_of("-0123456789.") == std::string::npos,
               shown);
    const std::string upper = withCase(reply, true);
    FUZZ_CHECK(parseFirmwareVersion(upper) == version);
    FUZZ_CHECK(parseFirmwareVersion(withCase(reply, false)) == version);
    if (version != 0.0F) {
        const std::size_t f = upper.find('F');
        FUZZ_CHECK(f != std::string::npos && f + 1 < upper.size() && (upper[f + 1] == ',' || upper[f + 1] == ' '));
        float direct = 0.0F;
        FUZZ_CHECK(readVersionNumber(std::string_view(upper).substr(f + 2, 4), direct) && direct == version);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkNumberReader(text);
    checkVersion(text);
    return 0;
}
