#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/connection_mode.h"

namespace quillon {

// A firmware version: held, compared and stored in single precision.
using FirmwareVersion = float;

struct LoggerModel {
    std::int32_t modelCode;
    std::string_view identificationTexts[2]; // second one empty for most rows
    std::string_view shortName;
    FirmwareVersion carriedVersion;
    bool updatable;
    std::optional<int> usbImageResource;
};

// What lookupModel gives for a model code.
struct ModelInfo {
    std::string shortName;
    FirmwareVersion carriedVersion;
    bool updatable;
};

// The resource of the RS232 mode's only image (the GX110's).
inline constexpr int kRs232ImageResource = 130;
// The one model the RS232 cable updates: the GX110.
inline constexpr std::int32_t kRs232ModelCode = 8;

// The model code of the first identification text (in test order) found in
// the upper-cased reply, or 0. Sets noFirmware when "BOOTLOADER" first occurs
// after the reply's first character; never clears it.
std::int32_t identifyLogger(std::string_view reply, bool& noFirmware);

// ("Unknown", 0, false) for 0 and any code not in the table.
ModelInfo lookupModel(std::int32_t modelCode);

// The "FILE" resource id of the image for a model in a connection mode, or
// none. RS232 mode: always 130.
std::optional<int> firmwareResourceFor(std::int32_t modelCode, ConnectionMode mode);

} // namespace quillon

namespace quillon {

// The whole table, in the order identifyLogger tests it (the QCM G row has
// two identification texts).
const LoggerModel* loggerModelsBegin();
const LoggerModel* loggerModelsEnd();

// The row with this short name (as shown in the model field), or nullptr.
const LoggerModel* findModelByShortName(std::string_view shortName);

} // namespace quillon
