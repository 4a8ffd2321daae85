#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "identify/firmware_version.h"
#include "link/text_format.h"

namespace quillon {
namespace {

struct VersionCase {
    const char* reply;
    float expected; // 0: no version
};

const VersionCase kVersionCases[] = {
    {"F,3.46", 3.46F},
    {"F 3.5", 3.5F},
    {"f,3.46", 3.46F},
    {"F,10.25", 10.2F},   // four characters after the separator
    {"F, 3.46", 3.4F},    // the blank is one of the four
    {"F,03.46", 3.4F},
    {"F,3.04", 3.04F},
    {"XF,3.46", 3.46F},   // the first F counts wherever it stands
    {"FW,3.46", 0.0F},
    {"FIRMWARE F,3.46", 0.0F},
    {"F,ABCD", 0.0F},
    {"F,", 0.0F},
    {"F", 0.0F},
    {"", 0.0F},
    {"3.46", 0.0F},
    {"F,INF", 0.0F},
    {"F,NAN", 0.0F},
    {"F,--1", 0.0F},
};

void expectTable()
{
    for (const VersionCase& c : kVersionCases) {
        EXPECT_EQ(parseFirmwareVersion(c.reply), c.expected) << c.reply;
    }
    // A negative version is read as such; the caller takes 0 or less as none.
    EXPECT_LT(parseFirmwareVersion("F,-1.0"), 0.0F);
    EXPECT_EQ(formatVersion(double{parseFirmwareVersion("F 3.5")}), "3.50");
}

TEST(FirmwareVersion, ParsesTheReplyToF)
{
    expectTable();
}

// The window runs in the user's locale; a German one has a decimal comma.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                return;
            }
        }
        // None installed: build one into a private folder.
        dir_ = std::filesystem::temp_directory_path() / ("quillon-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", dir_.c_str(), 1);
            if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
                return;
            }
        }
        GTEST_SKIP() << "no locale with a decimal comma could be made (localedef missing?)";
    }

    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }

    std::filesystem::path dir_;
};

TEST_F(CommaLocale, ParsesAndPrintsTheSame)
{
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    expectTable();
    EXPECT_EQ(formatMessage("Current firmware %.2f detected.", {double{3.46F}}), "Current firmware 3.46 detected.");
}

} // namespace
} // namespace quillon
