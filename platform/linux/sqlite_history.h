#pragma once

#include <string>
#include <string_view>

#include "platform/history_log.h"

namespace quillon {

// Where the history lives: $XDG_STATE_HOME/quillon/history.sqlite, normally
// ~/.local/state/quillon/history.sqlite. "" when no home can be found.
std::string defaultHistoryPath();

// The history as an SQLite database, one row a record in the table
// `updates`. The file is opened for each append and each look and closed
// right after, so a window left open all day holds nothing, and several
// programs at once (the window, a quillon-cli per adapter) each keep their
// records: the database is in WAL mode and a writer waits up to the busy
// time-out for another to finish.
//
// A file that turns out not to be a database, or a damaged one, is set aside
// as <path>.corrupt-<UTC time> for inspection, never overwritten nor
// deleted, and a new history is started beside it. A history that is locked
// for longer than the time-out, on a full disk or in a folder that cannot be
// written costs one warning line; the command goes on.
class SqliteHistory final : public HistoryLog {
public:
    static constexpr int kBusyTimeoutMs = 5000;
    // The layout this build writes; user_version in the file says which
    // layout a file has, and an older one is brought forward when written.
    static constexpr int kSchemaVersion = 4;

    explicit SqliteHistory(std::string path = defaultHistoryPath(), int busyTimeoutMs = kBusyTimeoutMs);

    std::string append(const UpdateRecord& record) override;
    HistoryReading recent(int limit, std::string_view model) const override;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    int busyTimeoutMs_;
};

} // namespace quillon
