/*
 * Keeps a settings text as its lines, each exactly as found, and records for each line the value
 * it sets, if any, so a change rewrites only the line that counts and text() gives every other
 * byte back. The constructor splits the text at each '\n' and Line parses one line into a name and
 * a type: Dword with its number, or Other for any other type name. lineOf searches from the end so
 * the last line that parses for a name counts, and find and setDword both go through it. setDword
 * replaces that line, or adds a new one in place of the final empty line.
 */
#include "platform/linux/settings_text.h"

#include <charconv>

namespace quillon {

namespace {

constexpr std::string_view kDwordType = "dword";

// Blanks go at both ends but a carriage return only at the end, so a line written on Windows
// parses like any other; a leading '\r' stays and later counts as a control character.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

bool isTypeName(std::string_view type)
{
    if (type.empty()) {
        return false;
    }
    for (const char c : type) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool hasControlCharacter(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

// Decimal, as written by hand or by us: signed (-2147483648..2147483647) or
// the unsigned reading of the same 32 bits (up to 4294967295).
bool parseDword(std::string_view text, std::int32_t& value)
{
    std::int64_t wide = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, wide);
    if (text.empty() || ec != std::errc() || ptr != end || wide < INT32_MIN ||
        wide > static_cast<std::int64_t>(UINT32_MAX)) {
        return false;
    }
    // Only the low 32 bits are kept: 4294967295 becomes -1 and 2147483648 becomes -2147483648.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
    return true;
}

std::string dwordLine(std::string_view name, std::int32_t value)
{
    // The longest int32, "-2147483648", takes 11 characters, so 16 bytes always suffice.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    std::string line(name);
    line += '=';
    line += kDwordType;
    line += ':';
    line.append(digits, result.ptr);
    return line;
}

} // namespace

SettingsText::Line::Line(std::string_view found) : text(found)
{
    std::string_view line = trim(found);
    // Blank lines, comments and lines with control characters keep type None and set nothing.
    if (line.empty() || line.front() == '#' || hasControlCharacter(line)) {
        return;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return;
    }
    const std::string_view valueName = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    const std::size_t colon = value.find(':');
    if (valueName.empty() || colon == std::string_view::npos) {
        return;
    }
    const std::string_view valueType = trim(value.substr(0, colon));
    if (!isTypeName(valueType)) {
        return;
    }
    // A well-formed line of another type still names the value, as Other, so it hides an earlier
    // dword line of the same name; a dword line whose number does not parse stays None and is
    // skipped.
    if (!equalsIgnoreCase(valueType, kDwordType)) {
        type = RegistryValueType::Other;
    } else if (parseDword(trim(value.substr(colon + 1)), dword)) {
        type = RegistryValueType::Dword;
    } else {
        return;
    }
    name = valueName;
}

SettingsText::SettingsText(std::string_view text)
{
    for (;;) {
        const std::size_t newline = text.find('\n');
        // With no '\n' left, substr(0, npos) takes the rest, so a text ending in '\n' ends with an
        // empty line and an empty text gives one empty line.
        lines_.emplace_back(text.substr(0, newline));
        if (newline == std::string_view::npos) {
            break;
        }
        text.remove_prefix(newline + 1);
    }
}

bool SettingsText::isValueName(std::string_view name)
{
    // A name that would not parse back as itself is refused: outer blanks would be trimmed, a
    // leading '#' makes a comment, and '=' would split it.
    return !name.empty() && name == trim(name) && name.front() != '#' && name.find('=') == std::string_view::npos &&
           !hasControlCharacter(name);
}

std::size_t SettingsText::lineOf(std::string_view name) const
{
    // Counting down from the end makes the last matching line win, as find reads it; lines_.size()
    // means not found.
    for (std::size_t i = lines_.size(); i-- > 0;) {
        if (lines_[i].type != RegistryValueType::None && lines_[i].name == name) {
            return i;
        }
    }
    return lines_.size();
}

RegistryValueType SettingsText::find(std::string_view name, std::int32_t& value) const
{
    const std::size_t index = lineOf(name);
    if (index == lines_.size()) {
        return RegistryValueType::None;
    }
    // For Other the caller's value is left as it was; only the returned type says so.
    if (lines_[index].type == RegistryValueType::Dword) {
        value = lines_[index].dword;
    }
    return lines_[index].type;
}

bool SettingsText::setDword(std::string_view name, std::int32_t value)
{
    if (!isValueName(name)) {
        return false;
    }
    std::string text = dwordLine(name, value);
    const std::size_t index = lineOf(name);
    if (index < lines_.size()) {
        Line& line = lines_[index];
        // The same number keeps its line as the operator wrote it.
        if (line.type == RegistryValueType::Dword && line.dword == value) {
            return true;
        }
        // A line written by hand on Windows keeps its carriage return.
        if (!line.text.empty() && line.text.back() == '\r') {
            text += '\r';
        }
        // Going through Line gives the new line its name, type and number again.
        line = Line(text);
        return true;
    }
    if (lines_.size() == 1 && lines_.front().text.empty()) {
        lines_.front() = Line(kHeader); // a new file, or an empty one
        lines_.emplace_back(std::string_view{});
    }
    // The last line is empty after a final line feed; a text that does not
    // end with one gets it before the new line.
    if (lines_.back().text.empty()) {
        lines_.back() = Line(text);
    } else {
        lines_.emplace_back(text);
    }
    // From an empty text, setDword("COMPort", 1) leaves the header, "COMPort=dword:1" and an empty
    // line, so text() ends with '\n'.
    lines_.emplace_back(std::string_view{});
    return true;
}

std::string SettingsText::text() const
{
    std::string text;
    // The '\n' goes between lines, undoing the constructor's split byte for byte.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += lines_[i].text;
    }
    return text;
}

} // namespace quillon
