/*
 * Escapes each byte as it goes and stops at the first byte that takes the line past maxChars. It
 * then cuts back to the last whole-byte boundary that leaves room for the cut mark, so an escape
 * is never split. When maxChars is below 3 there is no mark and room is maxChars itself.
 */
#include "platform/printable_line.h"

namespace quillon {

namespace {

constexpr std::string_view kCutMark = "...";

void appendShown(std::string& line, unsigned char byte)
{
    if (byte >= 0x20 && byte < 0x7F) {
        line += static_cast<char>(byte);
        return;
    }
    constexpr char kDigits[] = "0123456789ABCDEF";
    line += "\\x";
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0x0F];
}

} // namespace

std::string printableLine(std::string_view bytes, std::size_t maxChars)
{
    const bool markFits = maxChars >= kCutMark.size();
    const std::size_t room = markFits ? maxChars - kCutMark.size() : maxChars;
    std::string line;
    // Example with maxChars 5 and "abcdef": room is 2, so this stays at 2 after "b". At "f" the
    // length 6 exceeds 5, and the result is "ab...".
    std::size_t wholeWithinRoom = 0; // the longest run of whole bytes that leaves room for the mark
    for (const char c : bytes) {
        appendShown(line, static_cast<unsigned char>(c));
        if (line.size() <= room) {
            wholeWithinRoom = line.size();
        }
        if (line.size() > maxChars) {
            line.resize(wholeWithinRoom);
            if (markFits) {
                line += kCutMark;
            }
            return line;
        }
    }
    return line;
}

} // namespace quillon
