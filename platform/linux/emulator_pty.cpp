#include "platform/linux/emulator_pty.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace quillon {

namespace {

namespace fs = std::filesystem;

// Unix98 pseudo-terminal slaves: majors 136 to 143, 256 minors each.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;
constexpr unsigned kMinorsPerMajor = 256;

bool isNumber(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The pseudo-terminal a master descriptor stands for: the "tty-index:" line
// of its fdinfo.
bool ttyIndexOf(const fs::path& fdinfo, unsigned& index)
{
    std::ifstream in(fdinfo);
    std::string line;
    constexpr std::string_view kKey = "tty-index:";
    while (std::getline(in, line)) {
        if (line.rfind(kKey, 0) != 0) {
            continue;
        }
        std::size_t at = kKey.size();
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
        const char* end = line.data() + line.size();
        const auto [ptr, ec] = std::from_chars(line.data() + at, end, index);
        return ec == std::errc() && ptr == end;
    }
    return false;
}

// The file name of the process's executable; empty when it cannot be read.
std::string programOf(const fs::path& processDir)
{
    std::error_code error;
    std::string target = fs::read_symlink(processDir / "exe", error).string();
    if (error) {
        return {};
    }
    // A program replaced on disk while it runs (a rebuild, an upgrade).
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.size() > kDeleted.size() &&
        target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        target.resize(target.size() - kDeleted.size());
    }
    return fs::path(target).filename().string();
}

bool isPtyMaster(const fs::path& fdLink)
{
    std::error_code error;
    const std::string target = fs::read_symlink(fdLink, error).string();
    return !error && (target == "/dev/ptmx" || target == "/dev/pts/ptmx");
}

// True when one of the process's descriptors is the master of the pty.
bool holdsMaster(const fs::path& processDir, unsigned index)
{
    std::error_code error;
    // Other users' descriptors cannot be listed; they hold nothing we can see.
    fs::directory_iterator fds(processDir / "fd", error);
    if (error) {
        return false;
    }
    for (const fs::directory_entry& fd : fds) {
        unsigned held = 0;
        if (isPtyMaster(fd.path()) && ttyIndexOf(processDir / "fdinfo" / fd.path().filename(), held) && held == index) {
            return true;
        }
    }
    return false;
}

} // namespace

PtyMasterHolders ptyMasterHolders(const std::string& procRoot, unsigned index)
{
    PtyMasterHolders holders;
    std::error_code error;
    fs::directory_iterator processes(procRoot, error);
    if (error) {
        holders.unknownHolder = true;
        return holders;
    }
    // Processes come and go while the table is read: an entry that vanishes
    // on the way simply holds nothing.
    for (const fs::directory_entry& process : processes) {
        if (!isNumber(process.path().filename().string()) || !holdsMaster(process.path(), index)) {
            continue;
        }
        const std::string program = programOf(process.path());
        if (program.empty()) {
            holders.unknownHolder = true;
        } else {
            holders.programs.push_back(program);
        }
    }
    return holders;
}

bool heldByLoggerEmulator(int fd, const std::string& procRoot)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    const unsigned deviceMajor = major(st.st_rdev);
    if (deviceMajor < kFirstPtySlaveMajor || deviceMajor > kLastPtySlaveMajor) {
        return false;
    }
    const unsigned index = (deviceMajor - kFirstPtySlaveMajor) * kMinorsPerMajor + minor(st.st_rdev);
    return onlyLoggerEmulator(ptyMasterHolders(procRoot, index));
}

bool onlyLoggerEmulator(const PtyMasterHolders& holders)
{
    if (holders.unknownHolder || holders.programs.empty()) {
        return false;
    }
    for (const std::string& program : holders.programs) {
        if (program != kLoggerEmulatorProgram) {
            return false;
        }
    }
    return true;
}

} // namespace quillon
