#pragma once

#include <filesystem>

#include <gtest/gtest.h>

namespace quillon {

// Switches the process to a locale whose decimal separator is a comma, as the
// window's toolkit does for a German user. Uses an installed one, or builds
// de_DE into a private folder with localedef when none is installed; skips
// the test when neither works. Restores "C" afterwards.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::filesystem::path madeDir_;
};

} // namespace quillon
