#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

// One logger's line on a bench: what its run shows now, and at the end what
// it came to.
struct PortRow {
    std::string device;
    std::string serial; // the adapter's serial number, where sysfs has it
    std::string model;
    std::string versionFound;
    // How the firmware found compares with the carried one: "current",
    // "newer", "outdated", "no firmware"; empty until a run has judged it.
    std::string verdict;
    // The version the run put on the logger; empty unless it was updated.
    std::string imageVersion;
    // The status text the run shows now, its lines joined by " ".
    std::string status;
    // The transfer's progress in percent; -1 while no transfer runs.
    int percent = -1;
    std::int64_t bytesAcknowledged = 0;
    std::int64_t framesAcknowledged = 0;
    std::int64_t imageLength = 0;

    bool finished = false;
    bool reachedGoal = false;
    std::string outcome;    // the history's word: updated, current, failed, stopped, ...
    std::string loggerLeft; // untouched, bootloader_without_firmware, part_image, updated
    // What the operator is to know beyond the status: a stop, an open
    // failure, a question answered No.
    std::vector<std::string> notes;

    bool operator==(const PortRow&) const = default;
};

} // namespace quillon
