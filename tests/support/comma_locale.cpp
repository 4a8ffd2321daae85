#include "tests/support/comma_locale.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace quillon {

void CommaLocale::SetUp()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            return;
        }
    }
    madeDir_ = std::filesystem::temp_directory_path() / ("quillon-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(madeDir_);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (madeDir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
        ::setenv("LOCPATH", madeDir_.c_str(), 1);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
            return;
        }
    }
    GTEST_SKIP() << "no locale with a decimal comma could be made (localedef missing?)";
}

void CommaLocale::TearDown()
{
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    if (!madeDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(madeDir_, ignored);
    }
}

} // namespace quillon
