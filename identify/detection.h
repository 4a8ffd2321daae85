#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "identify/logger_models.h"
#include "link/serial_link.h"
#include "platform/clock.h"

namespace quillon {

// The logger found by the last detection.
struct DetectedLogger {
    std::int32_t modelCode = 0;
    std::string shortName = "Unknown";
    FirmwareVersion carriedVersion = 0.0F;
    bool updatable = false;
    // The logger runs only its bootloader: there is no firmware to ask.
    bool noFirmware = false;
};

enum class DetectionFailure {
    None,
    NoReply,       // nothing, or fewer than five characters, came back
    NotIdentified, // a reply that names no model of the table
    CutReply,      // a reply cut short (by the deadline or a zero byte): it names nothing for sure
};

struct Detection {
    DetectionFailure failure = DetectionFailure::None;
    DetectedLogger logger;
    // The identification line as it arrived (upper-cased).
    std::string identification;

    bool found() const { return failure == DetectionFailure::None; }
};

// The model table's lookup; a test may stand in a row that is not updatable
// without changing the shipped table.
using ModelLookup = std::function<ModelInfo(std::int32_t)>;

// Called once the exchange with the logger begins (the operator is told).
using OnCommunicating = std::function<void()>;

// Wakes the logger on an open link, asks it to identify itself and names the
// model: two line ends, a carriage return, "#" and "# 20", the reply line;
// then "BOOT\r\n" to prepare a logger that runs its firmware.
Detection detectLogger(SerialLink& link, Clock& clock, const ModelLookup& lookup,
                       const OnCommunicating& onCommunicating);

} // namespace quillon
