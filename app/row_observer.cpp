/*
 * Keeps one logger's PortRow current while its command runs alongside others on a bench. Each
 * observer callback changes the row through update under the mutex, so row() on another thread
 * always copies a whole state. Texts are also passed to the optional shown echo, and notes to the
 * noted echo. Questions are answered by the Answers function, not by a person. finish or
 * failInside marks the row finished at the end of the run.
 */
#include "app/row_observer.h"

#include <utility>

#include "app/status_texts.h"
#include "app/update_record.h"
#include "platform/history_log.h"

namespace quillon {

namespace {

// A status text on one line: the row has room for no more.
std::string joined(const std::string& text)
{
    std::string line;
    for (const std::string& part : texts::splitLines(text)) {
        // Empty parts are skipped, so "a\n\nb" becomes "a b" and a trailing break adds no space.
        if (part.empty()) {
            continue;
        }
        if (!line.empty()) {
            line += " ";
        }
        line += part;
    }
    return line;
}

} // namespace

// NoFirmware is checked first because such a logger has no version to read; a versionFound of 0 or
// less means no version was read, which gives the empty word.
std::string verdictWord(const CommandOutcome& outcome)
{
    if (outcome.kind == OutcomeKind::NoFirmware) {
        return std::string(kNoFirmwareWord);
    }
    if (outcome.versionFound <= 0.0F) {
        return {};
    }
    return std::string(verdictWord(outcome.verdict));
}

RowObserver::RowObserver(std::string device, Answers answers, Echo shown, Echo noted)
    : device_(std::move(device)), answers_(std::move(answers)), shown_(std::move(shown)), noted_(std::move(noted))
{
    row_.device = device_;
}

PortRow RowObserver::row() const
{
    // The copy is taken under the lock, so a reader never sees a row half changed by the run's
    // thread.
    const std::lock_guard<std::mutex> lock(mutex_);
    return row_;
}

void RowObserver::update(const std::function<void(PortRow&)>& change)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    change(row_);
}

void RowObserver::show(const std::string& text) const
{
    if (shown_) {
        shown_(text);
    }
}

void RowObserver::note(const std::string& line)
{
    update([&line](PortRow& row) { row.notes.push_back(line); });
    if (noted_) {
        noted_(line);
    }
}

void RowObserver::finish(const PortRun& run)
{
    const CommandOutcome& outcome = run.outcome;
    const UpdateRecord& shown = run.shown;
    update([&](PortRow& r) {
        r.finished = true;
        r.reachedGoal = outcome.reachedGoal();
        r.outcome = shown.outcome;
        r.loggerLeft = std::string(loggerLeftWord(outcome.logger));
        // No transfer runs any more. The fields below are overwritten only when the run has a
        // value, so what the callbacks set along the way is kept.
        r.percent = -1;
        if (!shown.model.empty()) {
            r.model = shown.model;
        }
        // A run that read no version keeps what it told on its way (a
        // logger without firmware).
        if (!shown.versionFound.empty()) {
            r.versionFound = shown.versionFound;
        }
        if (std::string verdict = verdictWord(outcome); !verdict.empty()) {
            r.verdict = std::move(verdict);
        }
        // imageVersion is set only for a logger that ends up updated, which keeps it empty in
        // every other case.
        if (outcome.logger == LoggerState::Updated) {
            r.imageVersion = shown.imageVersion;
        }
        r.bytesAcknowledged = outcome.bytesAcknowledged;
        r.framesAcknowledged = outcome.framesAcknowledged;
        if (outcome.imageLength > 0) {
            r.imageLength = outcome.imageLength;
        }
        if (!run.usb.serial.empty()) {
            r.serial = run.usb.serial;
        }
    });
}

void RowObserver::failInside(const std::string& why)
{
    // The reason goes to the notes and the noted echo first; the row is then marked failed
    // whatever finish may have set before.
    note(why);
    update([](PortRow& r) {
        r.finished = true;
        r.reachedGoal = false;
        r.outcome = std::string(kOutcomeFailed);
        r.percent = -1;
    });
}

void RowObserver::status(const std::string& text, StatusTone)
{
    // A repeat of the current text changes nothing and is not echoed again; statusText_ also lets
    // notice and ask leave out a text that is already showing.
    if (text == statusText_) {
        return;
    }
    statusText_ = text;
    update([&text](PortRow& row) { row.status = joined(text); });
    show(text);
}

void RowObserver::model(const std::optional<std::string>& shortName)
{
    if (!shortName) {
        return;
    }
    update([&shortName](PortRow& row) { row.model = *shortName; });
    show("Model: " + *shortName);
}

void RowObserver::progress(const TransferProgress& progress)
{
    update([&](PortRow& row) {
        // Without an image length the percent falls back to -1, and the byte and frame counts keep
        // their earlier values.
        if (progress.imageLength <= 0) {
            row.percent = -1;
            return;
        }
        row.percent = progress.percent();
        row.bytesAcknowledged = progress.bytesAcknowledged;
        row.framesAcknowledged = progress.framesAcknowledged;
        row.imageLength = progress.imageLength;
    });
}

void RowObserver::firmware(const std::string& version, const std::string& verdict)
{
    update([&](PortRow& row) {
        row.versionFound = version;
        row.verdict = verdict;
    });
}

void RowObserver::notice(NoticeKind, const std::string& text)
{
    // A notice is only echoed, never stored in the row, and it is skipped when it equals the
    // status already shown.
    if (text != statusText_) {
        show(text);
    }
}

bool RowObserver::ask(const Question& question)
{
    // Without an Answers function the default RowAnswer applies: No, with nothing said after the
    // question.
    const RowAnswer answer = answers_ ? answers_(question) : RowAnswer{};
    // The status text shown just before may be the question's lead.
    const std::string asked =
        question.lead.empty() || question.lead == statusText_ ? question.ask : question.lead + "\n" + question.ask;
    show(asked + answer.said);
    // The status that follows replaces the question; the notes keep a No,
    // which is why the logger was left as it was.
    update([&](PortRow& row) {
        row.status = joined(asked) + answer.said;
        if (!answer.yes) {
            // The note keeps the asking line without its lead, for example the reload question
            // followed by " No (--no)".
            row.notes.push_back(question.ask + answer.said);
        }
    });
    return answer.yes;
}

} // namespace quillon
