/*
 * Fills the "%d" and "%.2f" fields of a pattern from the arguments, left to right. formatMessage
 * walks the pattern once and, at each field that still has an argument, hands that argument and
 * the field's kind to appendArg. appendArg writes the number with std::to_chars, so the digits
 * never depend on a locale.
 */
#include "link/text_format.h"

#include <charconv>

namespace quillon {

namespace {

// A "%.2f" field takes either kind as a double, so the int 3 becomes "3.00". A "%d" field
// truncates a double toward zero, so 3.46 becomes "3".
void appendArg(std::string& out, const FormatArg& arg, bool asVersion)
{
    char buffer[64];
    std::to_chars_result result{};
    if (asVersion) {
        const double value = std::holds_alternative<double>(arg) ? std::get<double>(arg)
                                                                 : static_cast<double>(std::get<std::int32_t>(arg));
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    } else {
        const std::int32_t value = std::holds_alternative<std::int32_t>(arg)
                                       ? std::get<std::int32_t>(arg)
                                       : static_cast<std::int32_t>(std::get<double>(arg));
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    // result.ptr marks the end of the digits; the buffer holds no terminator.
    out.append(buffer, result.ptr);
}

} // namespace

std::string formatMessage(std::string_view pattern, std::initializer_list<FormatArg> args)
{
    constexpr std::string_view kVersionField = "%.2f";
    constexpr std::string_view kIntegerField = "%d";

    std::string out;
    out.reserve(pattern.size() + 16);
    const FormatArg* next = args.begin();
    std::size_t i = 0;
    while (i < pattern.size()) {
        const std::string_view rest = pattern.substr(i);
        const bool version = rest.starts_with(kVersionField);
        const bool integer = rest.starts_with(kIntegerField);
        // A field with no argument left is copied as text, and extra arguments are ignored: "%d of
        // %d" with {7} gives "7 of %d". A percent sign that starts neither field is copied as it
        // stands.
        if ((version || integer) && next != args.end()) {
            appendArg(out, *next++, version);
            i += version ? kVersionField.size() : kIntegerField.size();
        } else {
            out.push_back(pattern[i++]);
        }
    }
    return out;
}

std::string formatVersion(double value)
{
    return formatMessage("%.2f", {value});
}

} // namespace quillon
