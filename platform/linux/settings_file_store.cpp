#include "platform/linux/settings_file_store.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

constexpr std::string_view kHeader = "# Quillon firmware updater settings";

struct ValueName {
    std::string_view name;
    std::optional<std::int32_t> StoredSettings::*field;
};
constexpr ValueName kValues[] = {{"COMPort", &StoredSettings::comPort}, {"useUSBPort", &StoredSettings::useUsbPort}};
constexpr int kNoValue = -1;

// ---- The text, line by line ------------------------------------------------

std::string_view trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

bool isTypeName(std::string_view type)
{
    return !type.empty() && std::all_of(type.begin(), type.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool isDwordType(std::string_view type)
{
    constexpr std::string_view kDword = "dword";
    return std::equal(type.begin(), type.end(), kDword.begin(), kDword.end(),
                      [](char c, char lower) { return (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == lower; });
}

// Decimal, as written by hand or by us: signed (-2147483648..2147483647) or
// the unsigned reading of the same 32 bits (up to 4294967295).
std::optional<std::int32_t> parseNumber(std::string_view text)
{
    std::int64_t wide = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, wide);
    if (text.empty() || ec != std::errc() || ptr != end || wide < INT32_MIN ||
        wide > static_cast<std::int64_t>(UINT32_MAX)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
}

// One line of the file as it was found, and the value it sets, if any.
struct Line {
    std::string text; // without its '\n'
    int value = kNoValue;
    std::optional<std::int32_t> number; // empty for a value of another type

    explicit Line(std::string_view found) : text(found)
    {
        const std::string_view line = trim(found);
        const std::size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || std::any_of(line.begin(), line.end(), isControl) ||
            equals == std::string_view::npos) {
            return;
        }
        const std::string_view name = trim(line.substr(0, equals));
        const std::string_view typed = trim(line.substr(equals + 1));
        const std::size_t colon = typed.find(':');
        if (colon == std::string_view::npos || !isTypeName(trim(typed.substr(0, colon)))) {
            return;
        }
        if (isDwordType(trim(typed.substr(0, colon)))) {
            number = parseNumber(trim(typed.substr(colon + 1)));
            if (!number) {
                return; // a broken line sets nothing
            }
        }
        for (int i = 0; i < static_cast<int>(std::size(kValues)); ++i) {
            if (name == kValues[i].name) {
                value = i;
            }
        }
    }
};

// The text split at each '\n': joined with '\n' the lines give the text back
// byte for byte (a final line feed leaves an empty last line).
std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    for (;;) {
        const std::size_t newline = text.find('\n');
        lines.emplace_back(text.substr(0, newline));
        if (newline == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(newline + 1);
    }
}

std::string joinLines(const std::vector<Line>& lines)
{
    std::string text;
    for (const Line& line : lines) {
        text += line.text;
        text += '\n';
    }
    text.pop_back();
    return text;
}

void setValue(std::vector<Line>& lines, int value, std::int32_t number)
{
    char digits[16];
    const auto printed = std::to_chars(digits, digits + sizeof digits, number);
    std::string text = std::string(kValues[value].name) + "=dword:" + std::string(digits, printed.ptr);

    const auto counting =
        std::find_if(lines.rbegin(), lines.rend(), [value](const Line& l) { return l.value == value; });
    if (counting != lines.rend()) {
        // The same number keeps its line as the operator wrote it; a line
        // written by hand on Windows keeps its carriage return.
        if (counting->number != number) {
            *counting = Line(!counting->text.empty() && counting->text.back() == '\r' ? text + '\r' : text);
        }
        return;
    }
    if (lines.size() == 1 && lines.front().text.empty()) {
        lines.front() = Line(kHeader); // a new file, or an empty one
        lines.emplace_back(std::string_view{});
    }
    // The last line is empty after a final line feed; a text that does not
    // end with one gets it before the new line.
    if (lines.back().text.empty()) {
        lines.back() = Line(text);
    } else {
        lines.emplace_back(text);
    }
    lines.emplace_back(std::string_view{});
}

// ---- The file ----------------------------------------------------------------

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and says whether the kernel reported a late write error.
    bool close()
    {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string errorText(int error)
{
    return std::strerror(error);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a chain of symbolic links starting at path ends (path itself when it
// is no link). The end need not exist: a link may point at a file that the
// first save creates. False with error set for a loop of links.
bool followLinks(std::string path, std::string& end, int& error)
{
    constexpr int kMaxLinks = 40; // the kernel's own limit
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            end = std::move(path);
            return true;
        }
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
            error = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        const std::string next(target, static_cast<std::size_t>(length));
        path = next.front() == '/' ? next : folderOf(path) + "/" + next;
    }
    error = ELOOP;
    return false;
}

// What was found at the settings file's place.
struct FoundFile {
    enum class State { Missing, Whole, TooLarge, Unreadable };

    State state = State::Missing;
    std::string path;    // the file itself: where its links, if any, lead
    std::string text;    // whole lines only
    struct stat info {}; // of the file read
    std::string problem; // why it could not be read
};

FoundFile unreadable(FoundFile found, std::string problem)
{
    found.state = FoundFile::State::Unreadable;
    found.text.clear();
    found.problem = std::move(problem);
    return found;
}

// Reads at most kMaxFileBytes of the file at path. Anything but a regular
// file there (a folder, a pipe, a device) is unreadable; a pipe is opened
// without blocking so it cannot stall the start of the program.
FoundFile readSettingsFile(const std::string& path)
{
    FoundFile found;
    int error = 0;
    if (!followLinks(path, found.path, error)) {
        return unreadable(std::move(found), errorText(error));
    }
    FileDescriptor file(::open(found.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return errno == ENOENT ? found : unreadable(std::move(found), errorText(errno));
    }
    if (::fstat(file.get(), &found.info) != 0) {
        return unreadable(std::move(found), errorText(errno));
    }
    if (!S_ISREG(found.info.st_mode)) {
        return unreadable(std::move(found), "it is not a regular file");
    }
    // One byte past the limit tells a file at the limit from a larger one.
    constexpr std::size_t kLimit = SettingsFileStore::kMaxFileBytes;
    char chunk[8192];
    while (found.text.size() <= kLimit) {
        const ssize_t got = ::read(file.get(), chunk, std::min(sizeof chunk, kLimit + 1 - found.text.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return unreadable(std::move(found), errorText(errno));
        }
        if (got == 0) {
            break;
        }
        found.text.append(chunk, static_cast<std::size_t>(got));
    }
    found.state = FoundFile::State::Whole;
    if (found.text.size() > kLimit) {
        // A file larger than any we write: keep the whole lines read so far
        // rather than half a line cut off at the limit.
        found.state = FoundFile::State::TooLarge;
        const std::size_t lastNewline = found.text.rfind('\n', kLimit - 1);
        found.text.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
    }
    return found;
}

// Renaming over a file needs no permission on the file itself, so its write
// protection is checked here: a file without any write permission bit was
// made read-only by the operator (root included), and one we may not write
// is not ours to replace.
bool isWritable(const FoundFile& found)
{
    return (found.info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
           ::faccessat(AT_FDCWD, found.path.c_str(), W_OK, AT_EACCESS) == 0;
}

// The file at found.path is still the one that was read (or still missing).
bool isUnchanged(const FoundFile& found)
{
    struct stat now {};
    if (::stat(found.path.c_str(), &now) != 0) {
        return errno == ENOENT && found.state == FoundFile::State::Missing;
    }
    return found.state != FoundFile::State::Missing && now.st_dev == found.info.st_dev &&
           now.st_ino == found.info.st_ino && now.st_size == found.info.st_size &&
           now.st_mtim.tv_sec == found.info.st_mtim.tv_sec && now.st_mtim.tv_nsec == found.info.st_mtim.tv_nsec;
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

// A new file next to target, opened for writing; path is set to its name.
// The name is ours alone: O_EXCL fails on anything already there, a link
// included.
int createTemporary(const std::string& target, mode_t mode, std::string& path)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = target + ".tmp." + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Gives the new file the owner and mode of the one it replaces, so a save by
// root leaves the operator's file theirs.
bool keepOwnerAndMode(int fd, const struct stat& old)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    if ((info.st_uid != old.st_uid || info.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0;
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

} // namespace

SettingsFileStore::SettingsFileStore(const std::string& folder, BeforeReplace beforeReplace, WarningSink warn)
    : folder_(folder), path_(folder.empty() ? std::string() : folder + "/Quillon.conf"),
      beforeReplace_(std::move(beforeReplace)), warn_(std::move(warn))
{
}

StoredSettings SettingsFileStore::load() const
{
    StoredSettings values;
    if (path_.empty()) {
        return values;
    }
    for (const Line& line : splitLines(readSettingsFile(path_).text)) {
        if (line.value != kNoValue) {
            values.*kValues[line.value].field = line.number;
        }
    }
    return values;
}

void SettingsFileStore::save(const StoredSettings& values) noexcept
{
    try {
        const std::string problem = path_.empty() ? std::string() : trySave(values);
        if (problem.empty()) {
            return;
        }
        const std::string warning = "settings not saved in " + path_ + ": " + problem + "; the file is left as it was";
        if (warn_) {
            warn_(warning);
        } else {
            std::fprintf(stderr, "%s\n", warning.c_str());
        }
    } catch (...) {
        // Out of memory or a throwing test step: the old file stays.
    }
}

std::string SettingsFileStore::trySave(const StoredSettings& values) const
{
    using State = FoundFile::State;
    if (values == StoredSettings{}) {
        return {};
    }
    std::error_code error;
    std::error_code notAFolder;
    std::filesystem::create_directories(folder_, error);
    if (!std::filesystem::is_directory(folder_, notAFolder)) {
        return "its folder could not be made (" + (error ? error.message() : "something else is in its place") + ")";
    }
    const FoundFile found = readSettingsFile(path_);
    if (found.state == State::Unreadable) {
        return "it could not be read (" + found.problem + ")";
    }
    std::vector<Line> lines = splitLines(found.text);
    for (int i = 0; i < static_cast<int>(std::size(kValues)); ++i) {
        if (const std::optional<std::int32_t>& number = values.*kValues[i].field) {
            setValue(lines, i, *number);
        }
    }
    const std::string text = joinLines(lines);
    if (text == found.text && found.state != State::Missing) {
        return {}; // every value as it was: nothing to write
    }
    const std::string limit = std::to_string(kMaxFileBytes / 1024) + " KiB the program reads";
    if (found.state == State::TooLarge) {
        return "it is larger than the " + limit;
    }
    if (text.size() > kMaxFileBytes) {
        return "with the new values it would be larger than the " + limit;
    }
    const bool exists = found.state == State::Whole;
    if (exists && !isWritable(found)) {
        return "it is write-protected";
    }

    std::string tempPath;
    FileDescriptor temp(createTemporary(found.path, exists ? 0600 : 0644, tempPath));
    if (temp.get() < 0) {
        return "no new file could be made next to it (" + errorText(errno) + ")";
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

    if (exists && !keepOwnerAndMode(temp.get(), found.info)) {
        return "its owner and mode could not be kept (" + errorText(errno) + ")";
    }
    if (!writeAll(temp.get(), text) || ::fsync(temp.get()) != 0 || !temp.close()) {
        return "writing failed (" + errorText(errno) + ")";
    }
    if (beforeReplace_ && beforeReplace_(tempPath, found.path) != 0) {
        return "it could not be replaced (" + errorText(errno) + ")";
    }
    if (!isUnchanged(found)) {
        return "another program changed it meanwhile";
    }
    if (::rename(tempPath.c_str(), found.path.c_str()) != 0) {
        return "it could not be replaced (" + errorText(errno) + ")";
    }
    done = true;
    syncFolder(folderOf(found.path));
    return {};
}

} // namespace quillon
