#include <gtest/gtest.h>

#include <clocale>

#include "identify/firmware_version.h"
#include "link/text_format.h"
#include "tests/support/comma_locale.h"

namespace quillon {
namespace {

struct VersionCase {
    const char* reply;
    float expected; // 0: no version
};

// clang-format off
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
// clang-format on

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

using FirmwareVersionInCommaLocale = CommaLocale;

TEST_F(FirmwareVersionInCommaLocale, ParsesAndPrintsTheSame)
{
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    expectTable();
    EXPECT_EQ(formatMessage("Current firmware %.2f detected.", {double{3.46F}}), "Current firmware 3.46 detected.");
}

} // namespace
} // namespace quillon
