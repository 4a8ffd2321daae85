#include "platform/linux/settings_text.h"

#include <charconv>
#include <optional>

namespace quillon {

namespace {

constexpr std::string_view kDwordType = "dword";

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
    if (text.empty() || ec != std::errc() || ptr != end || wide < INT32_MIN || wide > static_cast<std::int64_t>(UINT32_MAX)) {
        return false;
    }
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
    return true;
}

struct ParsedLine {
    std::string_view name;
    RegistryValueType type = RegistryValueType::None;
    std::int32_t dword = 0;
};

// The value a line holds, or none for a comment, a blank or a broken line.
std::optional<ParsedLine> parseLine(std::string_view line)
{
    line = trim(line);
    if (line.empty() || line.front() == '#' || hasControlCharacter(line)) {
        return std::nullopt;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    ParsedLine parsed;
    parsed.name = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    const std::size_t colon = value.find(':');
    if (parsed.name.empty() || colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view type = trim(value.substr(0, colon));
    if (!isTypeName(type)) {
        return std::nullopt;
    }
    if (!equalsIgnoreCase(type, kDwordType)) {
        parsed.type = RegistryValueType::Other;
        return parsed;
    }
    if (!parseDword(trim(value.substr(colon + 1)), parsed.dword)) {
        return std::nullopt;
    }
    parsed.type = RegistryValueType::Dword;
    return parsed;
}

std::string dwordLine(std::string_view name, std::int32_t value)
{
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

SettingsText::SettingsText(std::string_view text)
{
    for (;;) {
        const std::size_t newline = text.find('\n');
        lines_.emplace_back(text.substr(0, newline));
        if (newline == std::string_view::npos) {
            break;
        }
        text.remove_prefix(newline + 1);
    }
}

bool SettingsText::isValueName(std::string_view name)
{
    return !name.empty() && name == trim(name) && name.front() != '#' && name.find('=') == std::string_view::npos
           && !hasControlCharacter(name);
}

std::size_t SettingsText::lineOf(std::string_view name) const
{
    for (std::size_t i = lines_.size(); i-- > 0;) {
        const std::optional<ParsedLine> parsed = parseLine(lines_[i]);
        if (parsed && parsed->name == name) {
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
    const ParsedLine parsed = *parseLine(lines_[index]);
    if (parsed.type == RegistryValueType::Dword) {
        value = parsed.dword;
    }
    return parsed.type;
}

bool SettingsText::setDword(std::string_view name, std::int32_t value)
{
    if (!isValueName(name)) {
        return false;
    }
    std::string line = dwordLine(name, value);
    const std::size_t index = lineOf(name);
    if (index < lines_.size()) {
        // The same number keeps its line as the operator wrote it.
        const ParsedLine parsed = *parseLine(lines_[index]);
        if (parsed.type == RegistryValueType::Dword && parsed.dword == value) {
            return true;
        }
        // A line written by hand on Windows keeps its carriage return.
        if (!lines_[index].empty() && lines_[index].back() == '\r') {
            line += '\r';
        }
        lines_[index] = std::move(line);
        return true;
    }
    if (lines_.size() == 1 && lines_.front().empty()) {
        lines_.front() = kHeader; // a new file, or an empty one
        lines_.emplace_back();
    }
    // The last line is empty after a final line feed; a text that does not
    // end with one gets it before the new line.
    if (lines_.back().empty()) {
        lines_.back() = std::move(line);
    } else {
        lines_.push_back(std::move(line));
    }
    lines_.emplace_back();
    return true;
}

std::string SettingsText::text() const
{
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += lines_[i];
    }
    return text;
}

} // namespace quillon
