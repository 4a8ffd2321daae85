#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/command_observer.h"
#include "cli/options.h"
#include "cli/output_queue.h"
#include "cli/port_row.h"
#include "cli/terminal_observer.h"

namespace quillon::cli {

// One logger's command when several are updated at once: what the window
// would show is kept as the logger's row, which a renderer on another thread
// reads. Without a live view (standard error is no terminal) each status line
// is also printed, prefixed with the device. No question is asked: the
// answer policy answers it, and without --yes or --no the answer is No.
class RowObserver final : public CommandObserver {
public:
    // lines: where the prefixed status lines go; none: the row only.
    RowObserver(std::string device, AnswerPolicy answers, OutputQueue* lines);

    PortRow row() const;
    // Changes the row under its lock (the run's end fills in the result).
    void update(const std::function<void(PortRow&)>& change);

    // A line for the operator about this logger: printed prefixed and kept
    // for the summary.
    void note(const std::string& line);

    void status(const std::string& text, StatusTone tone) override;
    void model(const std::optional<std::string>& shortName) override;
    void progress(const TransferProgress& progress) override;
    bool ask(const Question& question) override;
    void notice(NoticeKind kind, const std::string& text) override;

private:
    void printLines(const std::string& text);

    const std::string device_;
    const AnswerPolicy answers_;
    OutputQueue* lines_;
    std::string statusText_;

    mutable std::mutex mutex_;
    PortRow row_;
};

} // namespace quillon::cli
