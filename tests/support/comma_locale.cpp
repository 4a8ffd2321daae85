#include "tests/support/comma_locale.h"

#include <stdio.h>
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

// Builds de_DE into folder. Tests run side by side: each builds in a place
// of its own and the first to finish moves its locale into folder; a later
// one finds it there and throws its own away.
void makeLocale(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path own = folder / ("making-" + std::to_string(::getpid()));
    std::filesystem::remove_all(own, error);
    std::filesystem::create_directories(own, error);
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (own / kMadeName).string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
        // A locale this C library no longer takes (built before an upgrade)
        // makes way for the new one.
        if (std::filesystem::exists(folder / kMadeName) && !useMadeLocale(folder)) {
            std::filesystem::remove_all(folder / kMadeName, error);
        }
        ::rename((own / kMadeName).c_str(), (folder / kMadeName).c_str());
    }
    std::filesystem::remove_all(own, error);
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
