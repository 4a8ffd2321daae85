/*
 * Reads the newest update records from the history, filtered by limit and model, and writes them
 * to standard output as an aligned table or as JSON Lines; a failed read ends the command with
 * status 1.
 */
#include "cli/history_command.h"

#include <string>

#include "cli/history_json.h"
#include "cli/history_table.h"
#include "platform/printable_line.h"

namespace quillon::cli {

int runHistoryCommand(const Options& options, const HistoryLog& history, std::string_view where, TerminalStream& out,
                      TerminalStream& err)
{
    // A non-empty warning means the history could not be read: its text goes to standard error and
    // the command returns 1 before any record is shown.
    const HistoryReading reading = history.recent(options.limit, options.model);
    if (!reading.warning.empty()) {
        err.write(reading.warning + "\n");
        return 1;
    }

    if (reading.records.empty()) {
        // A script reading JSON Lines gets none; the line is for a person.
        const std::string what = options.model.empty() ? "updates" : "updates of a " + printableLine(options.model);
        (options.json ? err : out).write("no " + what + " recorded yet (" + std::string(where) + ")\n");
        return 0;
    }
    // With --json every record becomes its own line, and all the lines go out in a single write.
    if (options.json) {
        std::string lines;
        for (const UpdateRecord& record : reading.records) {
            lines += historyJsonLine(record) + "\n";
        }
        out.write(lines);
    } else {
        out.write(historyTable(reading.records));
    }
    return 0;
}

} // namespace quillon::cli
