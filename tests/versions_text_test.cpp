/*
 * Checks that buildVersionsText returns exactly this fixed listing on every call, and the same
 * text when the C locale's decimal point is a comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "app/versions_text.h"
#include "tests/support/comma_locale.h"

namespace quillon {
namespace {

const std::string kExpected = "Updater firmware versions:\n"
                              "GX110    1.73     GX110B   3.33\n"
                              "GX140    3.28     GX155B   3.35\n"
                              "QCM_G  3.04     QCM_C   3.04\n"
                              "GX420    3.48     RTU   1.55\n"
                              "GXT21B     3.42     GX485   3.50\n"
                              "GX350     3.46     GX350   3.46\n";

TEST(VersionsText, IsTheFixedListing)
{
    EXPECT_EQ(buildVersionsText(), kExpected);
    EXPECT_EQ(buildVersionsText(), buildVersionsText());
}

using VersionsTextInCommaLocale = CommaLocale;

TEST_F(VersionsTextInCommaLocale, IsTheSame)
{
    // Confirms that the fixture really switched the locale; otherwise the check below would test
    // nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(buildVersionsText(), kExpected);
}

} // namespace
} // namespace quillon
