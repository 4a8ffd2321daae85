/*
 * Turns a logger's PortRow into text. rowLine builds the single live line from fixed column widths
 * and cuts it to the width given. summaryTable sizes each of its seven columns to its widest cell
 * or header, then adds each row's notes prefixed by its device and a count of the rows that
 * reached the goal. Empty fields print as a dash. The result cell shows progress only while the
 * run has not finished.
 */
#include "cli/port_row.h"

#include <algorithm>
#include <array>

namespace quillon::cli {

namespace {

std::string orDash(const std::string& text)
{
    return text.empty() ? "-" : text;
}

std::string padded(const std::string& text, std::size_t width)
{
    std::string cell = text;
    if (cell.size() < width) {
        // Text already at or past the width comes back whole, so a long cell pushes the later
        // columns right instead of being cut.
        cell.append(width - cell.size(), ' ');
    }
    return cell;
}

// What the row says in place of progress: the result once the run ended.
std::string resultCell(const PortRow& row)
{
    if (row.finished) {
        return (row.reachedGoal ? "ok " : "FAIL ") + orDash(row.outcome);
    }
    // A negative percent means no transfer is running (RowSurface sets -1 then), so the cell shows
    // an ellipsis; percent 42 with 21000 of 50000 bytes reads "42% 21000/50000".
    if (row.percent >= 0) {
        return std::to_string(row.percent) + "% " + std::to_string(row.bytesAcknowledged) + "/" +
               std::to_string(row.imageLength);
    }
    return "...";
}

std::string leftText(const std::string& word)
{
    // Two of the logger-state words get readable phrases; any other word passes through orDash, so
    // an empty one prints as a dash.
    if (word == "bootloader_without_firmware") {
        return "in bootloader, no firmware";
    }
    if (word == "part_image") {
        return "in bootloader, part image";
    }
    return orDash(word);
}

} // namespace

std::string rowLine(const PortRow& row, std::size_t width)
{
    std::string line = padded(row.device, 14) + " " + padded(orDash(row.serial), 10) + " " +
                       padded(orDash(row.model), 7) + " " + padded(orDash(row.versionFound), 6) + " " +
                       padded(resultCell(row), 22) + " " + row.status;
    // A width of 0 leaves the line whole; the line is cut only as a whole, so the status column at
    // its end loses characters first.
    if (width > 0 && line.size() > width) {
        line.resize(width);
    }
    return line;
}

std::string summaryTable(const std::vector<PortRow>& rows)
{
    constexpr std::size_t kColumns = 7;
    const std::array<std::string, kColumns> header = {"DEVICE", "SERIAL", "MODEL", "FOUND",
                                                      "RESULT", "LOGGER", "STATUS"};
    std::vector<std::array<std::string, kColumns>> cells;
    for (const PortRow& row : rows) {
        cells.push_back({row.device, orDash(row.serial), orDash(row.model), orDash(row.versionFound),
                         (row.reachedGoal ? "ok " : "FAIL ") + orDash(row.outcome), leftText(row.loggerLeft),
                         row.status});
    }
    std::array<std::size_t, kColumns> widths{};
    for (std::size_t c = 0; c < kColumns; ++c) {
        widths[c] = header[c].size();
        for (const auto& line : cells) {
            widths[c] = std::max(widths[c], line[c].size());
        }
    }
    const auto lineOf = [&widths](const std::array<std::string, kColumns>& line) {
        std::string text;
        // Every column but the last is padded and followed by two spaces; the status column goes
        // unpadded, so no line ends in blanks.
        for (std::size_t c = 0; c + 1 < kColumns; ++c) {
            text += padded(line[c], widths[c]) + "  ";
        }
        return text + line[kColumns - 1] + "\n";
    };

    std::string table = lineOf(header);
    std::size_t reached = 0;
    for (const auto& line : cells) {
        table += lineOf(line);
    }
    for (const PortRow& row : rows) {
        reached += row.reachedGoal ? 1 : 0;
        for (const std::string& note : row.notes) {
            table += row.device + ": " + note + "\n";
        }
    }
    // Two rows with one reaching the goal end with "1 of 2 loggers reached the goal"; a single row
    // says "logger".
    table += std::to_string(reached) + " of " + std::to_string(rows.size()) +
             (rows.size() == 1 ? " logger" : " loggers") + " reached the goal\n";
    return table;
}

} // namespace quillon::cli
