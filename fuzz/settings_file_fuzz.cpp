// The settings file, with the input as its content: load it, save values,
// load it back. A value saved loads back; a value not saved loads as it did;
// the file changes only in the lines of the saved values (or gains them at
// the end); a file past the read limit, or one that would grow past it, stays
// byte for byte with a warning; a link stays a link; nothing is left beside
// the file.
//
// Input: byte 0 picks what is saved (bits 0-1: COMPort, useUSBPort, both,
// nothing) and the layout (bits 2-3: a plain file, one padded to near the
// 64 KiB limit, one behind a link); byte 1 says how near the limit; bytes
// 2-5 and 6-9 are the two values; the rest is the file's content.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/linux/settings_file_store.h"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

constexpr std::size_t kLimit = SettingsFileStore::kMaxFileBytes;
constexpr std::string_view kHeader = "# Quillon firmware updater settings";

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

void writeAll(const fs::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    FUZZ_CHECK(out.good(), path.string());
}

std::vector<std::string> lines(std::string_view text)
{
    std::vector<std::string> split;
    for (;;) {
        const std::size_t newline = text.find('\n');
        split.emplace_back(text.substr(0, newline));
        if (newline == std::string_view::npos) {
            return split;
        }
        text.remove_prefix(newline + 1);
    }
}

std::int32_t number(quillon::fuzz::InputReader& input)
{
    std::int32_t value = 0;
    const std::string_view bytes = input.take(4);
    std::memcpy(&value, bytes.data(), bytes.size());
    return value;
}

std::string valueLine(std::string_view name, std::int32_t value)
{
    return std::string(name) + "=dword:" + std::to_string(value);
}

// The new text is the old one with the line of each changed value rewritten
// in its place (keeping a carriage return), the others added at the end
// (after the header, in an empty file).
void checkOnlyTheValuesChanged(const std::string& before, const std::string& after,
                               const std::vector<std::string>& changed)
{
    const std::vector<std::string> old = lines(before);
    const std::vector<std::string> now = lines(after);
    // The empty line after a final line feed is where added lines go.
    const std::size_t kept = old.back().empty() ? old.size() - 1 : old.size();
    FUZZ_CHECK(now.size() >= kept);
    std::vector<std::string> added = changed;
    for (std::size_t i = 0; i < kept; ++i) {
        if (now[i] == old[i]) {
            continue;
        }
        const bool carriageReturn = !old[i].empty() && old[i].back() == '\r';
        const auto rewritten = std::find_if(added.begin(), added.end(), [&](const std::string& line) {
            return now[i] == (carriageReturn ? line + '\r' : line);
        });
        FUZZ_CHECK(rewritten != added.end(), "line " + std::to_string(i) + " changed: " + now[i]);
        added.erase(rewritten);
    }
    std::vector<std::string> tail;
    if (before.empty()) {
        tail.emplace_back(kHeader);
    }
    tail.insert(tail.end(), added.begin(), added.end());
    if (!tail.empty() || kept < old.size()) {
        tail.emplace_back(); // after the final line feed
    }
    FUZZ_CHECK(std::equal(now.begin() + static_cast<std::ptrdiff_t>(kept), now.end(), tail.begin(), tail.end()),
               "the end of the file");
}

// Comment lines, size bytes in all.
std::string filler(std::size_t size)
{
    std::string text;
    while (text.size() < size) {
        const std::size_t line = std::min<std::size_t>(2000, size - text.size()); // with its line feed
        if (line > 1) {
            text += '#';
            text.append(line - 2, 'x');
        }
        text += '\n';
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quillon::fuzz::InputReader input(data, size);
    const std::uint8_t choice = input.byte();
    const std::uint8_t near = input.byte();
    const std::int32_t comPort = number(input);
    const std::int32_t useUsbPort = number(input);
    StoredSettings saving;
    if ((choice & 3) == 0 || (choice & 3) == 2) {
        saving.comPort = comPort;
    }
    if ((choice & 3) == 1 || (choice & 3) == 2) {
        saving.useUsbPort = useUsbPort;
    }
    const int layout = (choice >> 2) & 3;
    std::string content(input.rest());
    if (layout == 2) {
        // Around the read limit: from 96 bytes below it to 159 above.
        const std::size_t length = kLimit - 96 + near;
        if (content.size() + 1 < length) {
            content += '\n';
            content += filler(length - content.size());
        }
    }

    const fs::path root = quillon::fuzz::scratchFolder();
    const fs::path folder = root / "settings";
    const fs::path elsewhere = root / "elsewhere";
    const fs::path file = folder / "Quillon.conf";
    std::error_code error;
    fs::remove_all(folder, error);
    fs::remove_all(elsewhere, error);
    fs::create_directories(folder);
    fs::path target = file;
    if (layout == 3) {
        fs::create_directories(elsewhere);
        target = elsewhere / "quillon.conf";
        fs::create_symlink("../elsewhere/quillon.conf", file);
    }
    writeAll(target, content);

    std::vector<std::string> warnings;
    SettingsFileStore store(folder.string(), {}, [&warnings](const std::string& w) { warnings.push_back(w); });
    const StoredSettings before = store.load();
    store.save(saving);
    FUZZ_CHECK(warnings.size() <= 1);

    const std::string after = readAll(target);
    const StoredSettings now = store.load();
    std::vector<std::string> changed;
    if (saving.comPort && before.comPort != saving.comPort) {
        changed.push_back(valueLine("COMPort", comPort));
    }
    if (saving.useUsbPort && before.useUsbPort != saving.useUsbPort) {
        changed.push_back(valueLine("useUSBPort", useUsbPort));
    }
    const bool saved = after != content;
    if (saved) {
        FUZZ_CHECK(!changed.empty() && warnings.empty());
        FUZZ_CHECK(content.size() <= kLimit && after.size() <= kLimit, std::to_string(after.size()));
        checkOnlyTheValuesChanged(content, after, changed);
        FUZZ_CHECK(now.comPort == (saving.comPort ? saving.comPort : before.comPort), "COMPort");
        FUZZ_CHECK(now.useUsbPort == (saving.useUsbPort ? saving.useUsbPort : before.useUsbPort), "useUSBPort");
    } else if (!changed.empty()) {
        // Refused: only for a file past the limit, or one the values would
        // push past it (by a header and the lines with their line feeds).
        FUZZ_CHECK(warnings.size() == 1);
        std::size_t growth = kHeader.size() + 2;
        for (const std::string& line : changed) {
            growth += line.size() + 1;
        }
        FUZZ_CHECK(content.size() + growth > kLimit, std::to_string(content.size()) + ": " + warnings.front());
        FUZZ_CHECK(now == before);
    } else {
        FUZZ_CHECK(warnings.empty(), warnings.front());
        FUZZ_CHECK(now == before);
    }

    if (layout == 3) {
        FUZZ_CHECK(fs::is_symlink(file), "the link was replaced");
    }
    for (const fs::path& dir : {folder, elsewhere}) {
        for (const auto& entry : fs::directory_iterator(dir, error)) {
            FUZZ_CHECK(entry.path() == file || entry.path() == target, "left behind: " + entry.path().string());
        }
    }
    return 0;
}
