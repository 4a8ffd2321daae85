#include "platform/linux/settings_file_registry.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

constexpr std::string_view kDwordType = "dword";
constexpr std::string_view kFileSuffix = ".conf";

struct Entry {
    std::string name;
    RegistryValueType type = RegistryValueType::Dword;
    std::int32_t dword = 0;
    std::string rawValue; // "type:data" of a value of another type, written back as found
};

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

// A name that can be written on a line of its own and read back as it was.
bool isValueName(std::string_view name)
{
    return !name.empty() && name == trim(name) && name.front() != '#' && name.find('=') == std::string_view::npos
           && !hasControlCharacter(name);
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

void putEntry(std::vector<Entry>& entries, Entry entry)
{
    for (Entry& existing : entries) {
        if (existing.name == entry.name) {
            existing = std::move(entry);
            return;
        }
    }
    entries.push_back(std::move(entry));
}

std::vector<Entry> parseSettings(std::string_view text)
{
    std::vector<Entry> entries;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

        line = trim(line);
        if (line.empty() || line.front() == '#' || hasControlCharacter(line)) {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view name = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        const std::size_t colon = value.find(':');
        if (name.empty() || colon == std::string_view::npos) {
            continue;
        }
        const std::string_view type = trim(value.substr(0, colon));
        const std::string_view data = trim(value.substr(colon + 1));
        if (!isTypeName(type)) {
            continue;
        }
        Entry entry;
        entry.name = std::string(name);
        if (equalsIgnoreCase(type, kDwordType)) {
            if (!parseDword(data, entry.dword)) {
                continue;
            }
            entry.type = RegistryValueType::Dword;
        } else {
            entry.type = RegistryValueType::Other;
            entry.rawValue = std::string(value);
        }
        putEntry(entries, std::move(entry));
    }
    return entries;
}

std::string formatSettings(const std::vector<Entry>& entries)
{
    std::string text = "# Quillon firmware updater settings\n";
    for (const Entry& entry : entries) {
        text += entry.name;
        text += '=';
        if (entry.type == RegistryValueType::Dword) {
            char digits[16];
            const auto result = std::to_chars(digits, digits + sizeof digits, entry.dword);
            text += kDwordType;
            text += ':';
            text.append(digits, result.ptr);
        } else {
            text += entry.rawValue;
        }
        text += '\n';
    }
    return text;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and says whether the kernel reported a late write error.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Reads at most kMaxFileBytes of a regular file. Anything else at the path (a
// folder, a pipe, a device, nothing at all) reads as an empty file; a pipe is
// opened without blocking so it cannot stall the start of the program.
std::string readSettingsFile(const std::string& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    std::string text(SettingsFileRegistry::kMaxFileBytes, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
        const ssize_t got = ::read(file.get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    text.resize(length);
    if (length == SettingsFileRegistry::kMaxFileBytes) {
        // A file larger than any we write: keep the whole lines read so far
        // rather than half a line cut off at the cap.
        char extra = 0;
        ssize_t more = 0;
        do {
            more = ::read(file.get(), &extra, 1);
        } while (more < 0 && errno == EINTR);
        if (more > 0) {
            const std::size_t lastNewline = text.rfind('\n');
            text.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
        }
    }
    return text;
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void syncFolder(const std::string& folder)
{
    // Makes the rename itself durable; a failure here changes nothing that
    // the operator could act on.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
}

class SettingsFileKey final : public RegistryKey {
public:
    SettingsFileKey(std::string folder, std::string filePath, SettingsFileRegistry::RenameStep rename,
                    std::vector<Entry> entries)
        : folder_(std::move(folder))
        , filePath_(std::move(filePath))
        , rename_(std::move(rename))
        , entries_(std::move(entries))
    {
    }

    ~SettingsFileKey() override
    {
        if (!written_) {
            return;
        }
        try {
            commit();
        } catch (...) {
            // Out of memory or a throwing rename step: the old file stays.
        }
    }
    SettingsFileKey(const SettingsFileKey&) = delete;
    SettingsFileKey& operator=(const SettingsFileKey&) = delete;

    bool readDword(const std::string& name, RegistryValueType& type, std::int32_t& value) override
    {
        for (const Entry& entry : entries_) {
            if (entry.name == name) {
                type = entry.type;
                if (entry.type != RegistryValueType::Dword) {
                    return false;
                }
                value = entry.dword;
                return true;
            }
        }
        type = RegistryValueType::None;
        return false;
    }

    bool writeDword(const std::string& name, std::int32_t value) override
    {
        if (!isValueName(name)) {
            return false;
        }
        try {
            Entry entry;
            entry.name = name;
            entry.type = RegistryValueType::Dword;
            entry.dword = value;
            putEntry(entries_, std::move(entry));
        } catch (...) {
            return false;
        }
        written_ = true;
        return true;
    }

private:
    void commit()
    {
        const std::string text = formatSettings(entries_);
        std::string tempPath = filePath_ + ".tmp.XXXXXX";
        FileDescriptor temp(::mkostemp(tempPath.data(), O_CLOEXEC));
        if (temp.get() < 0) {
            return;
        }
        bool done = false;
        struct RemoveUnlessDone {
            const std::string& path;
            const bool& done;
            ~RemoveUnlessDone()
            {
                if (!done) {
                    ::unlink(path.c_str());
                }
            }
        } cleanup{tempPath, done};

        if (!writeAll(temp.get(), text) || ::fsync(temp.get()) != 0 || !temp.close()) {
            return;
        }
        const int renamed = rename_ ? rename_(tempPath, filePath_) : ::rename(tempPath.c_str(), filePath_.c_str());
        if (renamed != 0) {
            return;
        }
        done = true;
        syncFolder(folder_);
    }

    std::string folder_;
    std::string filePath_;
    SettingsFileRegistry::RenameStep rename_;
    std::vector<Entry> entries_;
    bool written_ = false;
};

} // namespace

SettingsFileRegistry::SettingsFileRegistry(std::string folder, RenameStep rename)
    : folder_(std::move(folder))
    , rename_(std::move(rename))
{
}

std::string SettingsFileRegistry::filePathFor(const std::string& keyPath) const
{
    const std::size_t slash = keyPath.rfind('\\');
    const std::string name = slash == std::string::npos ? keyPath : keyPath.substr(slash + 1);
    if (folder_.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\0') != std::string::npos) {
        return {};
    }
    return folder_ + "/" + name + std::string(kFileSuffix);
}

std::unique_ptr<RegistryKey> SettingsFileRegistry::createOrOpenKey(const std::string& path)
{
    try {
        const std::string filePath = filePathFor(path);
        if (filePath.empty()) {
            return nullptr;
        }
        // The key exists from its first opening on, as a folder ready to take
        // the file; a folder we cannot make means the key cannot be had.
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        if (!std::filesystem::is_directory(folder_, error)) {
            return nullptr;
        }
        return std::make_unique<SettingsFileKey>(folder_, filePath, rename_, parseSettings(readSettingsFile(filePath)));
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<RegistryKey> SettingsFileRegistry::openExistingKey(const std::string& path)
{
    std::error_code error;
    const std::string filePath = filePathFor(path);
    if (filePath.empty() || !std::filesystem::is_regular_file(filePath, error)) {
        return nullptr;
    }
    return createOrOpenKey(path);
}

} // namespace quillon
