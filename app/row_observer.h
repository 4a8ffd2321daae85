#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/command_observer.h"
#include "app/port_row.h"
#include "app/port_run.h"

namespace quillon {

// How a bench answered a question it was not asked in person.
struct RowAnswer {
    bool yes = false;
    // Said after the question, on the row: " No (--no)".
    std::string said;
};

// One logger's command when several are updated at once: what a window
// would show is kept as the logger's row, which a view on another thread
// reads. No question is put to anyone: the bench's answers give the answer.
class RowObserver final : public CommandObserver {
public:
    using Answers = std::function<RowAnswer(const Question&)>;
    // Called with each text the row shows (its lines as the run made them)
    // and with each note; none: the row only.
    using Echo = std::function<void(const std::string& text)>;

    RowObserver(std::string device, Answers answers, Echo shown = {}, Echo noted = {});

    PortRow row() const;
    // Changes the row under its lock.
    void update(const std::function<void(PortRow&)>& change);

    // A line for the operator about this logger, kept for the summary.
    void note(const std::string& line);

    // The run has ended: the row takes its result from the run's own facts.
    void finish(const PortRun& run);
    // Whatever went wrong inside this program ended the run: the row fails
    // with what went wrong.
    void failInside(const std::string& why);

    void status(const std::string& text, StatusTone tone) override;
    void model(const std::optional<std::string>& shortName) override;
    void progress(const TransferProgress& progress) override;
    bool ask(const Question& question) override;
    void notice(NoticeKind kind, const std::string& text) override;
    void firmware(const std::string& version, const std::string& verdict) override;

private:
    void show(const std::string& text) const;

    const std::string device_;
    const Answers answers_;
    const Echo shown_;
    const Echo noted_;
    std::string statusText_;

    mutable std::mutex mutex_;
    PortRow row_;
};

// The word for how the firmware found compares with the carried one, as
// a row shows it; empty when the command read no version.
std::string verdictWord(const CommandOutcome& outcome);

} // namespace quillon
