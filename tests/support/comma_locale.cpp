#include "tests/support/comma_locale.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quillon {

namespace {

constexpr const char* kMadeName = "de_DE.UTF-8";

// The locale made in folder, when it is there and this C library takes it.
bool useMadeLocale(const std::filesystem::path& folder)
{
    if (!std::filesystem::exists(folder / kMadeName)) {
        return false;
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    if (std::setlocale(LC_ALL, kMadeName) != nullptr) {
        return true;
    }
    ::unsetenv("LOCPATH");
    return false;
}

// localedef into a place of its own, then moved into folder: a build cut
// short leaves nothing behind. A locale this C library no longer takes
// (built before an upgrade) makes way for the new one.
void buildLocale(const std::filesystem::path& folder)
{
    std::error_code error;
    const std::filesystem::path own = folder / ("making-" + std::to_string(::getpid()));
    std::filesystem::remove_all(own, error);
    std::filesystem::create_directories(own, error);
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (own / kMadeName).string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
        std::filesystem::remove_all(folder / kMadeName, error);
        std::filesystem::rename(own / kMadeName, folder / kMadeName, error);
    }
    std::filesystem::remove_all(own, error);
}

// Builds de_DE into folder, unless a test running beside this one did so
// while this one waited for it.
void makeLocale(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const int lock = ::open((folder / "making.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) {
        ::flock(lock, LOCK_EX);
    }
    if (!useMadeLocale(folder)) {
        buildLocale(folder);
    }
    if (lock >= 0) {
        ::close(lock);
    }
}

} // namespace

void CommaLocale::SetUp()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            return;
        }
    }
    const std::filesystem::path folder = QUILLON_TEST_LOCALE_DIR;
    if (useMadeLocale(folder)) {
        return;
    }
    makeLocale(folder);
    if (useMadeLocale(folder)) {
        return;
    }
    GTEST_SKIP() << "no locale with a decimal comma could be made (localedef missing?)";
}

void CommaLocale::TearDown()
{
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
}

} // namespace quillon
