#pragma once

#include <cstdint>

namespace quillon {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Working and neutral messages.
inline constexpr Rgb kWhite{255, 255, 255};
// Failures and warnings.
inline constexpr Rgb kLightRed{255, 180, 180};
// An up-to-date logger and a finished update.
inline constexpr Rgb kLightGreen{180, 255, 180};
inline constexpr Rgb kBlack{0, 0, 0};
// Text colour after an image load error.
inline constexpr Rgb kRed{237, 28, 36};
// Text colour of the model field.
inline constexpr Rgb kDarkBlue{0, 0, 127};

} // namespace quillon
