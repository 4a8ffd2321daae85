#include "platform/linux/settings_file_registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/settings_text.h"

namespace quillon {

namespace {

constexpr std::string_view kFileSuffix = ".conf";

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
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

// What was found at the settings file's place when its key was opened.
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

    std::string& text = found.text;
    // Room for what the file holds now, grown if it grows while it is read.
    constexpr std::size_t kLimit = SettingsFileRegistry::kMaxFileBytes;
    text.resize(std::min(kLimit, static_cast<std::size_t>(found.info.st_size) + 1));
    std::size_t length = 0;
    while (length < kLimit) {
        if (length == text.size()) {
            text.resize(std::min(kLimit, 2 * text.size()));
        }
        const ssize_t got = ::read(file.get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return unreadable(std::move(found), errorText(errno));
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    text.resize(length);
    found.state = FoundFile::State::Whole;
    if (length == kLimit) {
        char extra = 0;
        ssize_t more = 0;
        do {
            more = ::read(file.get(), &extra, 1);
        } while (more < 0 && errno == EINTR);
        if (more != 0) {
            // A file larger than any we write: keep the whole lines read so
            // far rather than half a line cut off at the limit.
            found.state = FoundFile::State::TooLarge;
            const std::size_t lastNewline = text.rfind('\n');
            text.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
        }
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

std::string limitText()
{
    return std::to_string(SettingsFileRegistry::kMaxFileBytes / 1024) + " KiB";
}

class SettingsFileKey final : public RegistryKey {
public:
    SettingsFileKey(std::string filePath, FoundFile found, SettingsFileRegistry::RenameStep rename,
                    SettingsFileRegistry::WarningSink warn)
        : filePath_(std::move(filePath)), found_(std::move(found)), text_(found_.text), rename_(std::move(rename)),
          warn_(std::move(warn))
    {
    }

    ~SettingsFileKey() override
    {
        if (!written_) {
            return;
        }
        try {
            const std::string problem = save();
            if (!problem.empty()) {
                warn("settings not saved in " + filePath_ + ": " + problem + "; the file is left as it was");
            }
        } catch (...) {
            // Out of memory or a throwing rename step: the old file stays.
        }
    }
    SettingsFileKey(const SettingsFileKey&) = delete;
    SettingsFileKey& operator=(const SettingsFileKey&) = delete;

    bool readDword(const std::string& name, RegistryValueType& type, std::int32_t& value) override
    {
        type = text_.find(name, value);
        return type == RegistryValueType::Dword;
    }

    bool writeDword(const std::string& name, std::int32_t value) override
    {
        try {
            if (!text_.setDword(name, value)) {
                return false;
            }
        } catch (...) {
            return false;
        }
        written_ = true;
        return true;
    }

private:
    void warn(const std::string& warning) const
    {
        if (warn_) {
            warn_(warning);
        } else {
            std::fprintf(stderr, "%s\n", warning.c_str());
        }
    }

    // "" once the file is replaced, else what stopped the save.
    std::string save()
    {
        using State = FoundFile::State;
        if (found_.state == State::Unreadable) {
            return "it could not be read (" + found_.problem + ")";
        }
        const std::string text = text_.text();
        if (text == found_.text && found_.state != State::Missing) {
            return {}; // every value as it was: nothing to write
        }
        if (found_.state == State::TooLarge) {
            return "it is larger than the " + limitText() + " the program reads";
        }
        if (text.size() > SettingsFileRegistry::kMaxFileBytes) {
            return "with the new values it would be larger than the " + limitText() + " the program reads";
        }
        const bool exists = found_.state == State::Whole;
        if (exists && !isWritable(found_)) {
            return "it is write-protected";
        }

        std::string tempPath;
        FileDescriptor temp(createTemporary(found_.path, exists ? 0600 : 0644, tempPath));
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

        if (exists && !keepOwnerAndMode(temp.get(), found_.info)) {
            return "its owner and mode could not be kept (" + errorText(errno) + ")";
        }
        if (!writeAll(temp.get(), text) || ::fsync(temp.get()) != 0 || !temp.close()) {
            return "writing failed (" + errorText(errno) + ")";
        }
        if (!isUnchanged(found_)) {
            return "another program changed it meanwhile";
        }
        const int renamed = rename_ ? rename_(tempPath, found_.path) : ::rename(tempPath.c_str(), found_.path.c_str());
        if (renamed != 0) {
            return "it could not be replaced (" + errorText(errno) + ")";
        }
        done = true;
        syncFolder(folderOf(found_.path));
        return {};
    }

    std::string filePath_;
    FoundFile found_;
    SettingsText text_;
    SettingsFileRegistry::RenameStep rename_;
    SettingsFileRegistry::WarningSink warn_;
    bool written_ = false;
};

} // namespace

SettingsFileRegistry::SettingsFileRegistry(std::string folder, RenameStep rename, WarningSink warn)
    : folder_(std::move(folder)), rename_(std::move(rename)), warn_(std::move(warn))
{
}

std::string SettingsFileRegistry::filePathFor(const std::string& keyPath) const
{
    const std::size_t slash = keyPath.rfind('\\');
    const std::string name = slash == std::string::npos ? keyPath : keyPath.substr(slash + 1);
    if (folder_.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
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
        return std::make_unique<SettingsFileKey>(filePath, readSettingsFile(filePath), rename_, warn_);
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
