#pragma once

#include <cstdint>

#include "identify/detection.h"
#include "identify/logger_models.h"
#include "link/serial_link.h"
#include "platform/clock.h"

namespace quillon {

// How the logger's firmware compares with the version this build carries
// for its model.
enum class VersionVerdict { Current, Newer, Outdated };

VersionVerdict judgeVersion(FirmwareVersion found, FirmwareVersion carried);

// Detect asks at once; Download wakes the logger first (it has waited
// seconds since the detection).
enum class VersionQueryStart { Ask, WakeThenAsk };

// Asks the logger for its firmware version ("F\r\n") and reads it from the
// reply; 0 (or less) when no version could be read.
FirmwareVersion queryFirmwareVersion(SerialLink& link, Clock& clock, VersionQueryStart start,
                                     const OnCommunicating& onCommunicating);

} // namespace quillon
