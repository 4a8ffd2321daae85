#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/port_row.h"

namespace quillon::cli {

// The rows a bench shows on a terminal of `height` lines while it runs. The
// block never takes more than height - 1 lines, so the line the cursor rests
// on stays below it and the whole block can be drawn over in place. When
// every row fits, every row is shown; else as many as fit with one line that
// counts the others, the loggers still working first (they are the news),
// then finished ones, each shown in bench order. The summary at the end
// lists every logger whole. A height of 0 (unknown) shows every row.
struct RowWindow {
    std::vector<std::size_t> shown; // indices into the rows, ascending
    std::size_t hiddenWorking = 0;
    std::size_t hiddenFinished = 0;

    bool hidesRows() const { return hiddenWorking + hiddenFinished > 0; }
    // The lines the block takes: the rows shown and the count line.
    std::size_t lines() const { return shown.size() + (hidesRows() ? 1 : 0); }
};

RowWindow chooseRows(const std::vector<PortRow>& rows, std::size_t height);

// The line that counts the rows not shown, cut to width (0: not cut).
std::string hiddenRowsLine(const RowWindow& window, std::size_t width);

// One redraw of the rows: back over the `drawnBefore` lines of the last one,
// then the chosen rows cut to width - 1 characters, every line cleared to its
// end, and whatever the last block left below cleared.
struct RowBlock {
    std::string text;
    std::size_t lines = 0; // to pass as drawnBefore to the next one
};
RowBlock rowBlock(const std::vector<PortRow>& rows, std::size_t width, std::size_t height, std::size_t drawnBefore);

// The lines of the terminal on fd; 0 when it does not say.
std::size_t terminalHeight(int fd);

} // namespace quillon::cli
