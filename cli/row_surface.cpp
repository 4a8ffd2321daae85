/*
 * Implements RowSurface, which turns the controller's dialog calls into one logger's PortRow. The
 * row is guarded by a mutex, so a renderer on another thread can copy it through row() while the
 * run goes on. While quiet, a status text is remembered but neither stored nor printed, and a
 * model text is stored but not printed. Questions never wait: the answer policy decides them, and
 * a No is kept among the row's notes for the summary.
 */
#include "cli/row_surface.h"

#include <utility>
#include <vector>

namespace quillon::cli {

namespace {

// The model field reads "- - -" while detection runs; that is no news.
constexpr std::string_view kModelPending = "- - -";

// Folds a text of several lines into the single line a row has: empty lines are dropped and the
// rest are joined by one space, so "Erasing\n\nwait" becomes "Erasing wait".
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

RowSurface::RowSurface(std::string device, AnswerPolicy answers, OutputQueue* lines)
    : device_(std::move(device)), answers_(answers), lines_(lines)
{
    row_.device = device_;
}

PortRow RowSurface::row() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return row_;
}

void RowSurface::update(const std::function<void(PortRow&)>& change)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    change(row_);
}

void RowSurface::printLines(const std::string& text)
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

void RowSurface::note(const std::string& line)
{
    update([&line](PortRow& row) { row.notes.push_back(line); });
    if (lines_ != nullptr) {
        lines_->note(device_ + ": " + line + "\n");
    }
}

void RowSurface::setStatusText(const std::string& text)
{
    // This check comes before the quiet check, so the opening hint still becomes statusText_, and
    // the same text arriving later is not printed again.
    if (text == statusText_) {
        return;
    }
    statusText_ = text;
    // The window's opening hint is no news of this logger.
    if (quiet_) {
        return;
    }
    update([&text](PortRow& row) { row.status = joined(text); });
    printLines(text);
}

void RowSurface::setModelText(const std::string& text)
{
    if (text == kModelPending) {
        return;
    }
    update([&text](PortRow& row) { row.model = text; });
    if (!quiet_) {
        printLines("Model: " + text);
    }
}

void RowSurface::setProgress(int position)
{
    // Bytes are taken only while the source reports a running transfer; otherwise percent -1 tells
    // resultCell to show no progress. The position is clamped to 0..100, so 130 reads 100.
    const std::optional<TransferProgress> progress = progressSource_ ? progressSource_() : std::nullopt;
    update([&](PortRow& row) {
        if (!progress) {
            row.percent = -1;
            return;
        }
        row.percent = position < 0 ? 0 : position > 100 ? 100 : position;
        row.bytesAcknowledged = progress->bytesAcknowledged;
        row.imageLength = progress->imageLength;
    });
}

MessageAnswer RowSurface::messageBox(const std::string& text, std::uint32_t type)
{
    // A question repeats the status text shown just before it.
    std::string shown = text;
    // With status "Checking" and text "Checking\nUpdate now?", only "Update now?" is shown and
    // answered.
    const std::string repeated = statusText_ + "\n";
    if (!statusText_.empty() && shown.rfind(repeated, 0) == 0) {
        shown.erase(0, repeated.size());
    }
    if (!mb::hasYesNo(type)) {
        // A message that only repeats the status is not printed twice; it is answered Ok and the
        // row is left unchanged.
        if (shown != statusText_) {
            printLines(shown);
        }
        return MessageAnswer::Ok;
    }
    std::string answered;
    MessageAnswer answer = MessageAnswer::No;
    switch (answers_) {
    case AnswerPolicy::Yes:
        answered = " Yes (--yes)";
        answer = MessageAnswer::Yes;
        break;
    case AnswerPolicy::No:
        answered = " No (--no)";
        break;
    case AnswerPolicy::Ask:
        answered = " No (no question is asked with several loggers; --yes answers Yes)";
        break;
    }
    printLines(shown + answered);
    // The status that follows replaces the question; the summary keeps a
    // No, which is why the logger was left as it was.
    const std::vector<std::string> lines = splitLines(shown);
    // The note keeps only the question's last line, the ask itself, with the answer appended.
    update([&](PortRow& row) {
        row.status = joined(shown) + answered;
        if (answer == MessageAnswer::No) {
            row.notes.push_back(lines.back() + answered);
        }
    });
    return answer;
}

} // namespace quillon::cli
