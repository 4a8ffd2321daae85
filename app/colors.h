#pragma once

#include <cstdint>

#include "app/command_observer.h"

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

// The status area's colours for a tone, as the window's template has them.
struct StatusColours {
    Rgb background;
    Rgb text;
};
constexpr StatusColours statusColours(StatusTone tone)
{
    switch (tone) {
    case StatusTone::Working:
        break;
    case StatusTone::Success:
        return {kLightGreen, kBlack};
    case StatusTone::Warning:
    case StatusTone::Failure:
        return {kLightRed, kBlack};
    case StatusTone::ImageError:
        return {kWhite, kRed};
    }
    return {kWhite, kBlack};
}

} // namespace quillon
