/*
 * Checks the text in a fixed order before decoding it: not empty, every byte a hex digit, an even
 * count, and no more than FirmwareImage::kCapacity bytes. Only then does it turn each pair into
 * one byte, with the high digit first. Because the digit scan runs first, an odd-length text that
 * also holds a blank reports the blank and its offset.
 */
#include "tools/image_hex.h"

#include <cstddef>

#include "firmware/firmware_image.h"

namespace quillon {

namespace {

// The value of one hexadecimal digit, either case; -1 for any other byte.
int digitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A byte of the text as the message shows it: printable as itself, else
// by its code.
std::string shown(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x20 to 0x7E print as themselves; a line break, for example, is shown as byte 0x0A.
    if (byte >= 0x20 && byte < 0x7F) {
        return std::string("'") + c + "'";
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("byte 0x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

} // namespace

std::optional<std::vector<std::uint8_t>> decodeImageHex(std::string_view text, std::string& error)
{
    constexpr auto kCapacity = static_cast<std::size_t>(FirmwareImage::kCapacity);
    if (text.empty()) {
        error = "empty: an image is at least one byte";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Stops at the first bad byte, so the offset in the message is the earliest fault.
        if (digitValue(text[i]) < 0) {
            error = "offset " + std::to_string(i) + ": " + shown(text[i]) +
                    " is not a hexadecimal digit (the text is hexadecimal pairs only, no blanks or line breaks)";
            return std::nullopt;
        }
    }
    if (text.size() % 2 != 0) {
        error = std::to_string(text.size()) + " hexadecimal digits, an odd number: the last byte is cut";
        return std::nullopt;
    }
    // The limit counts bytes, not digits, so a text of exactly twice kCapacity digits still
    // passes.
    if (text.size() / 2 > kCapacity) {
        error = std::to_string(text.size() / 2) + " bytes, more than the " + std::to_string(kCapacity) +
                " the updater's image buffer holds";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        // Every digit was checked above, so digitValue never gives -1 here; for example, "F3"
        // gives 15*16+3 = 243.
        bytes[k] = static_cast<std::uint8_t>(digitValue(text[2 * k]) * 16 + digitValue(text[2 * k + 1]));
    }
    return bytes;
}

} // namespace quillon
