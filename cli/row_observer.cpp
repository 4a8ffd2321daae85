#include "cli/row_observer.h"

#include <utility>
#include <vector>

namespace quillon::cli {

namespace {

std::string joined(const std::string& text)
{
    std::string line;
    for (const std::string& part : splitLines(text)) {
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

RowObserver::RowObserver(std::string device, AnswerPolicy answers, OutputQueue* lines)
    : device_(std::move(device)), answers_(answers), lines_(lines)
{
    row_.device = device_;
}

PortRow RowObserver::row() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return row_;
}

void RowObserver::update(const std::function<void(PortRow&)>& change)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    change(row_);
}

void RowObserver::printLines(const std::string& text)
{
    if (lines_ == nullptr) {
        return;
    }
    std::string block;
    for (const std::string& line : splitLines(text)) {
        block += device_ + ": " + line + "\n";
    }
    lines_->print(std::move(block));
}

void RowObserver::note(const std::string& line)
{
    update([&line](PortRow& row) { row.notes.push_back(line); });
    if (lines_ != nullptr) {
        lines_->note(device_ + ": " + line + "\n");
    }
}

void RowObserver::status(const std::string& text, StatusTone)
{
    if (text == statusText_) {
        return;
    }
    statusText_ = text;
    update([&text](PortRow& row) { row.status = joined(text); });
    printLines(text);
}

void RowObserver::model(const std::optional<std::string>& shortName)
{
    if (!shortName) {
        return;
    }
    update([&shortName](PortRow& row) { row.model = *shortName; });
    printLines("Model: " + *shortName);
}

void RowObserver::progress(const TransferProgress& progress)
{
    update([&](PortRow& row) {
        if (progress.imageLength <= 0) {
            row.percent = -1;
            return;
        }
        row.percent = progress.percent();
        row.bytesAcknowledged = progress.bytesAcknowledged;
        row.imageLength = progress.imageLength;
    });
}

void RowObserver::notice(NoticeKind, const std::string& text)
{
    if (text != statusText_) {
        printLines(text);
    }
}

bool RowObserver::ask(const Question& question)
{
    std::string answered;
    bool yes = false;
    switch (answers_) {
    case AnswerPolicy::Yes:
        answered = " Yes (--yes)";
        yes = true;
        break;
    case AnswerPolicy::No:
        answered = " No (--no)";
        break;
    case AnswerPolicy::Ask:
        answered = " No (no question is asked with several loggers; --yes answers Yes)";
        break;
    }
    // The status text shown just before may be the question's lead.
    const std::string shown =
        question.lead.empty() || question.lead == statusText_ ? question.ask : question.lead + "\n" + question.ask;
    printLines(shown + answered);
    // The status that follows replaces the question; the summary keeps a
    // No, which is why the logger was left as it was.
    update([&](PortRow& row) {
        row.status = joined(shown) + answered;
        if (!yes) {
            row.notes.push_back(question.ask + answered);
        }
    });
    return yes;
}

} // namespace quillon::cli
