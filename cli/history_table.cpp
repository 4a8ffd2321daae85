/*
 * Renders update records as a fixed-width text table. Each record becomes a row of nine cells,
 * each cell is made printable, and an empty cell shows as a dash; the heading is row zero.
 * historyTable then measures the widest cell of every column and pads each cell except the last to
 * that width plus two spaces.
 */
#include "cli/history_table.h"

#include <algorithm>
#include <array>

#include "platform/printable_line.h"

namespace quillon::cli {

namespace {

constexpr std::size_t kColumns = 9;
using Row = std::array<std::string, kColumns>;

const Row kHeading = {"time (UTC)", "mode", "device", "model", "found", "image", "outcome", "frames/bytes", "message"};

std::string orDash(std::string text)
{
    return text.empty() ? "-" : text;
}

// "2024-05-01 12:34:56" from "2024-05-01T12:34:56.789Z".
std::string shownTime(const std::string& time)
{
    // Keeps the first 19 characters, the date and the time to the second; a shorter string is kept
    // whole, and a character at index 10 is replaced only when it is a 'T'.
    std::string shown = time.substr(0, 19);
    if (shown.size() > 10 && shown[10] == 'T') {
        shown[10] = ' ';
    }
    return shown;
}

// "first second", or first alone when second is empty. (Appended in place:
// GCC 12 sees a false overlap in "text" + std::string and -Werror stops.)
std::string joined(std::string first, std::string_view separator, const std::string& second)
{
    if (!second.empty()) {
        first.append(separator);
        first.append(second);
    }
    return first;
}

// A status text may run over two lines; the table has one for it.
std::string oneLine(const std::string& message)
{
    std::string line;
    for (const char c : message) {
        if (c == '\r' || c == '\n') {
            // Each run of line ends becomes one space, never doubled after an existing space, and
            // trailing spaces are cut afterwards: "a\r\nb\n" gives "a b".
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return printableLine(line);
}

Row rowOf(const UpdateRecord& record)
{
    // The frames/bytes column shows numbers for every download, and for a detect only once
    // something was acknowledged; otherwise it shows a dash.
    const bool transfer = record.command == "download" || record.framesAcknowledged > 0 || record.bytesAcknowledged > 0;
    const std::string image =
        record.imageId != 0 ? joined(std::to_string(record.imageId), " ", printableLine(record.imageVersion)) : "";
    return Row{
        orDash(shownTime(record.time)),
        orDash(printableLine(record.connectionMode)),
        orDash(printableLine(record.device)),
        orDash(printableLine(record.model)),
        orDash(printableLine(record.versionFound)),
        orDash(image),
        orDash(joined(printableLine(record.outcome), " at ", printableLine(record.step))),
        transfer ? joined(std::to_string(record.framesAcknowledged), "/", std::to_string(record.bytesAcknowledged))
                 : "-",
        orDash(oneLine(record.message)),
    };
}

} // namespace

std::string historyTable(const std::vector<UpdateRecord>& records)
{
    std::vector<Row> rows{kHeading};
    for (const UpdateRecord& record : records) {
        rows.push_back(rowOf(record));
    }
    std::array<std::size_t, kColumns> widths{};
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < kColumns; ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }

    std::string table;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < kColumns; ++c) {
            line += row[c];
            if (c + 1 < kColumns) {
                // Pads to the column's width plus a two-space gap; the last column is never
                // padded, so no line ends in padding.
                line.append(widths[c] - row[c].size() + 2, ' ');
            }
        }
        table += line + "\n";
    }
    return table;
}

} // namespace quillon::cli
