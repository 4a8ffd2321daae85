#include "app/versions_text.h"

#include "link/text_format.h"

namespace quillon {

namespace {

struct VersionsLine {
    const char* format;
    double left;
    double right;
};

// The columns are lined up by the spaces in these texts, not to a common
// width; they are kept exactly as they stand. The numbers are constants of
// their own, not read from the model table: the listing names what the
// carried images are, including the GX350 twice and without the GX155,
// JR4471K and HBQ5530.
// clang-format off
constexpr VersionsLine kLines[] = {
    {"GX110    %.2f     GX110B   %.2f\n", 1.73, 3.33},
    {"GX140    %.2f     GX155B   %.2f\n", 3.28, 3.35},
    {"QCM_G  %.2f     QCM_C   %.2f\n", 3.04, 3.04},
    {"GX420    %.2f     RTU   %.2f\n", 3.48, 1.55},
    {"GXT21B     %.2f     GX485   %.2f\n", 3.42, 3.50},
    {"GX350     %.2f     GX350   %.2f\n", 3.46, 3.46},
};
// clang-format on

} // namespace

std::string buildVersionsText()
{
    std::string text = "Updater firmware versions:\n";
    for (const VersionsLine& line : kLines) {
        text += formatMessage(line.format, {line.left, line.right});
    }
    return text;
}

} // namespace quillon
