// The settings file, with the input as its content: read it, write one value,
// read it back. A value written reads back; every other value reads as it did;
// the file changes only in the line of that value (or gains it at the end);
// a file past the read limit, or one that would grow past it, stays byte for
// byte with a warning; a link stays a link; nothing is left beside the file.
//
// Input: byte 0 picks the name written (bits 0-1) and the layout (bits 2-3:
// a plain file, one padded to near the 64 KiB limit, one behind a link);
// byte 1 says how near the limit; bytes 2-5 are the value; the rest is the
// file's content. Name choice 3 takes the name from the next byte-1 % 16 bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/linux/settings_file_registry.h"
#include "platform/registry.h"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

constexpr const char* kKey = "Software\\Tarvek Instruments\\Quillon";
constexpr std::size_t kLimit = SettingsFileRegistry::kMaxFileBytes;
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

// A name the store can write: one that reads back as itself from a line.
bool isWritableName(std::string_view name)
{
    if (name.empty() || name.front() == '#' || name.find('=') != std::string_view::npos) {
        return false;
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    if (blank(name.front()) || blank(name.back())) {
        return false;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

struct Value {
    RegistryValueType type = RegistryValueType::None;
    std::int32_t dword = 0;
    bool operator==(const Value&) const = default;
};

std::vector<Value> readValues(RegistryKey& key, const std::vector<std::string>& names)
{
    std::vector<Value> values;
    for (const std::string& name : names) {
        Value value;
        const bool isDword = key.readDword(name, value.type, value.dword);
        FUZZ_CHECK(isDword == (value.type == RegistryValueType::Dword));
        values.push_back(isDword ? value : Value{value.type, 0});
    }
    return values;
}

std::string dwordLine(const std::string& name, std::int32_t value)
{
    return name + "=dword:" + std::to_string(value);
}

// The new text is the old one with the value's line changed, or with it
// added at the end (after the header, in an empty file).
void checkOnlyTheValueChanged(const std::string& before, const std::string& after, const std::string& line)
{
    const std::vector<std::string> old = lines(before);
    const std::vector<std::string> now = lines(after);
    if (old.size() == now.size()) {
        std::size_t differing = 0;
        for (std::size_t i = 0; i < old.size(); ++i) {
            if (old[i] != now[i]) {
                ++differing;
                const bool carriageReturn = !old[i].empty() && old[i].back() == '\r';
                FUZZ_CHECK(now[i] == (carriageReturn ? line + '\r' : line), now[i]);
            }
        }
        FUZZ_CHECK(differing == 1, std::to_string(differing) + " lines changed");
        return;
    }
    std::string expected;
    if (before.empty()) {
        expected = std::string(kHeader) + "\n" + line + "\n";
    } else if (before.back() == '\n') {
        expected = before + line + "\n";
    } else {
        expected = before + "\n" + line + "\n";
    }
    FUZZ_CHECK(after == expected);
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
    std::int32_t value = 0;
    const std::string_view valueBytes = input.take(4);
    std::memcpy(&value, valueBytes.data(), valueBytes.size());

    std::string name;
    switch (choice & 3) {
    case 0:
        name = "COMPort";
        break;
    case 1:
        name = "useUSBPort";
        break;
    case 2:
        name = "Comment";
        break;
    default:
        name = std::string(input.take(near % 16));
        break;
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
    SettingsFileRegistry store(folder.string(), {}, [&warnings](const std::string& w) { warnings.push_back(w); });
    const std::vector<std::string> names = {name, "COMPort", "useUSBPort", "Comment", "Note"};
    std::vector<Value> before;
    bool written = false;
    {
        const std::unique_ptr<RegistryKey> key = store.createOrOpenKey(kKey);
        FUZZ_CHECK(key != nullptr);
        before = readValues(*key, names);
        written = key->writeDword(name, value);
    }
    FUZZ_CHECK(written == isWritableName(name), "\"" + name + "\"");
    FUZZ_CHECK(warnings.size() <= 1);

    const std::string after = readAll(target);
    const std::unique_ptr<RegistryKey> reread = store.createOrOpenKey(kKey);
    FUZZ_CHECK(reread != nullptr);
    const std::vector<Value> now = readValues(*reread, names);
    const Value wanted{RegistryValueType::Dword, value};
    const bool alreadyHeld = before[0] == wanted;
    const bool saved = after != content;
    if (saved) {
        FUZZ_CHECK(written && warnings.empty());
        FUZZ_CHECK(content.size() <= kLimit && after.size() <= kLimit, std::to_string(after.size()));
        checkOnlyTheValueChanged(content, after, dwordLine(name, value));
    } else if (written && !alreadyHeld) {
        // Refused: only for a file past the limit, or one the value would
        // push past it (by a header, the line and a line feed at most).
        FUZZ_CHECK(warnings.size() == 1);
        FUZZ_CHECK(content.size() + kHeader.size() + dwordLine(name, value).size() + 3 > kLimit,
                   std::to_string(content.size()) + ": " + warnings.front());
    } else {
        FUZZ_CHECK(warnings.empty(), warnings.front());
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            FUZZ_CHECK(now[i] == (saved || alreadyHeld ? wanted : before[i]), names[i]);
        } else {
            FUZZ_CHECK(now[i] == before[i], names[i] + " changed");
        }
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
