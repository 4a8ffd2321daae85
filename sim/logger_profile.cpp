/*
 * Turns an entry of the model table and a firmware version into a LoggerProfile, and builds the
 * lines the logger answers with. A bootloader-only logger gets the bootloader marker added to its
 * identification line when the text lacks it, and its wake-up line is that same line unless a
 * separate wake-up reply is set.
 */
#include "sim/logger_profile.h"

namespace quillon {

namespace {

constexpr std::string_view kBootloaderMarker = "BOOTLOADER";

// The updater takes the marker for a logger without firmware only when it
// stands after the line's first character.
bool carriesBootloaderMarker(std::string_view line)
{
    const auto at = line.find(kBootloaderMarker);
    // A marker at position 0 does not count, so "BOOTLOADER X" still gets " BOOTLOADER" appended
    // and becomes "BOOTLOADER X BOOTLOADER".
    return at != std::string_view::npos && at > 0;
}

std::string withBootloaderMarker(std::string line)
{
    if (!carriesBootloaderMarker(line))
        line += line.empty() ? "LOGGER BOOTLOADER" : " BOOTLOADER";
    return line;
}

} // namespace

std::string LoggerProfile::identificationLine() const
{
    return bootloaderOnly ? withBootloaderMarker(identification) : identification;
}

std::string LoggerProfile::wakeUpLine() const
{
    if (wakeUpReply)
        return *wakeUpReply;
    return identificationLine();
}

LoggerProfile profileForModel(const LoggerModel& model, std::string_view version, bool bootloaderOnly)
{
    LoggerProfile profile;
    const std::string text(model.identificationTexts[0]);
    const std::string ver(version);
    // Only the GX110 model code selects the RS232 dialect, whose identification begins with "VW"
    // rather than the maker's name.
    profile.rs232Dialect = model.modelCode == kGx110ModelCode;
    profile.bootloaderOnly = bootloaderOnly;
    if (profile.rs232Dialect) {
        profile.identification = bootloaderOnly ? "VW " + text + " BOOTLOADER" : "VW " + text + " VER " + ver;
    } else if (bootloaderOnly) {
        profile.identification = text + " BOOTLOADER";
    } else {
        // Some identification texts already begin with the maker's name.
        const bool hasMaker = text.rfind("TARVEK", 0) == 0;
        profile.identification = (hasMaker ? "" : "TARVEK ") + text + " V" + ver;
    }
    if (bootloaderOnly)
        profile.firmwareReply.reset();
    else
        profile.firmwareReply = "F," + ver;
    return profile;
}

} // namespace quillon
