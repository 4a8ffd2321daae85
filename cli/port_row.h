#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::cli {

// One logger's line on the bench: what its run shows now, and at the end
// what it came to.
struct PortRow {
    std::string device;
    std::string serial; // the adapter's serial number, where sysfs has it
    std::string model;
    std::string versionFound;
    // The status text the run shows now, its lines joined by " ".
    std::string status;
    // The transfer's progress in percent; -1 while no transfer runs.
    int percent = -1;
    std::int64_t bytesAcknowledged = 0;
    std::int64_t imageLength = 0;

    bool finished = false;
    bool reachedGoal = false;
    std::string outcome;    // the history's word: updated, current, failed, stopped, ...
    std::string loggerLeft; // untouched, bootloader_without_firmware, part_image, updated
    // What the operator is to know beyond the status: a stop, an open failure.
    std::vector<std::string> notes;
};

// The live row, cut to width characters (0: not cut): device, adapter
// serial, model, version found, progress or result, status.
std::string rowLine(const PortRow& row, std::size_t width);

// The table at the end of a run on several loggers: one line a logger, then
// the notes by device and a count of the loggers that reached the goal.
std::string summaryTable(const std::vector<PortRow>& rows);

} // namespace quillon::cli
