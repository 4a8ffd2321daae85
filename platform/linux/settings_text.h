#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace quillon {

// The text of a settings file, line by line, as it was found. Each line that
// holds a value names it with its type:
//
//     COMPort=dword:1
//     useUSBPort=dword:0
//     Comment=string:written by hand
//
// Blank lines, lines starting with '#', and lines that do not parse are kept
// as they are but hold no value. When a name is set on several lines, the
// last line that parses counts. Setting a value rewrites only the line that
// counts for it (keeping its line end; not at all when it holds that number
// already), or adds a line at the end: every other byte of the text stays as
// it was.
class SettingsText {
public:
    // The first line of a file we create.
    static constexpr std::string_view kHeader = "# Quillon firmware updater settings";

    explicit SettingsText(std::string_view text);

    // The type of the value that counts for name (None when no line sets
    // it); value is set for a 32-bit number only.
    RegistryValueType find(std::string_view name, std::int32_t& value) const;

    // False, and nothing changed, for a name that could not be read back as
    // it was written (empty, padded, starting with '#', holding '=' or a
    // control character).
    bool setDword(std::string_view name, std::int32_t value);

    std::string text() const;

    static bool isValueName(std::string_view name);

private:
    struct Line {
        std::string text; // as found, without its '\n'
        // What the line holds, read once: a value's name and type, "" and
        // None for a comment, a blank or a broken line.
        std::string name;
        RegistryValueType type = RegistryValueType::None;
        std::int32_t dword = 0;

        explicit Line(std::string_view found);
    };

    // The index of the line that counts for name, or lines_.size().
    std::size_t lineOf(std::string_view name) const;

    // The text split at each '\n': joined with '\n' they give the text back
    // byte for byte (a final line feed leaves an empty last line).
    std::vector<Line> lines_;
};

} // namespace quillon
