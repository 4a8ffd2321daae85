#pragma once

#include <gtest/gtest.h>

namespace quillon {

// Switches the process to a locale whose decimal separator is a comma, as the
// window's toolkit does for a German user. Uses an installed one, or de_DE
// built with localedef into a folder of the build tree: built by the first
// test that needs it and used by every later one, so localedef runs once,
// not once a test. Skips the test when neither works. Restores "C"
// afterwards.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace quillon
