#pragma once

#include <string>
#include <vector>

#include "app/port_row.h"

namespace quillon::cli {

// The live row, cut to width characters (0: not cut): device, adapter
// serial, model, version found, progress or result, status.
std::string rowLine(const PortRow& row, std::size_t width);

// The table at the end of a run on several loggers: one line a logger, then
// the notes by device and a count of the loggers that reached the goal.
std::string summaryTable(const std::vector<PortRow>& rows);

} // namespace quillon::cli
