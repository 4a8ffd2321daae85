#include "cli/terminal_observer.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace quillon::cli {

namespace {

constexpr std::string_view kRedText = "\033[31m";
constexpr std::string_view kGreenText = "\033[32m";
constexpr std::string_view kPlainText = "\033[0m";
constexpr std::string_view kEraseLine = "\r\033[K";
constexpr int kBarWidth = 40;
// Longer typing is read and dropped; no answer needs more.
constexpr std::size_t kLongestAnswer = 64;
// How often a question that waits for its answer looks for a stop request.
constexpr int kAnswerPollMs = 100;

std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

} // namespace

TerminalObserver::TerminalObserver(OutputQueue& output, Config config) : output_(output), config_(std::move(config))
{
}

void TerminalObserver::clearProgressBar()
{
    if (!shownBar_.empty()) {
        output_.note(std::string(kEraseLine));
        shownBar_.clear();
    }
}

void TerminalObserver::note(std::string_view line)
{
    clearProgressBar();
    std::string text(line);
    text.push_back('\n');
    output_.note(std::move(text));
}

void TerminalObserver::printLines(std::string_view text, std::string_view colour)
{
    clearProgressBar();
    std::string block;
    for (const std::string& line : texts::splitLines(text)) {
        if (!colour.empty()) {
            block.append(colour).append(line).append(kPlainText);
        } else {
            block.append(line);
        }
        block.push_back('\n');
    }
    output_.print(std::move(block));
}

void TerminalObserver::status(const std::string& text, StatusTone tone)
{
    // The same text again changes nothing the operator reads.
    if (text == statusText_) {
        return;
    }
    statusText_ = text;
    std::string_view colour;
    if (config_.colour) {
        switch (tone) {
        case StatusTone::Working:
            break;
        case StatusTone::Success:
            colour = kGreenText;
            break;
        case StatusTone::Warning:
        case StatusTone::Failure:
        case StatusTone::ImageError:
            colour = kRedText;
            break;
        }
    }
    printLines(text, colour);
}

void TerminalObserver::model(const std::optional<std::string>& shortName)
{
    // No model yet is no news.
    if (!shortName || shortName == model_) {
        return;
    }
    model_ = shortName;
    printLines("Model: " + *shortName, {});
}

void TerminalObserver::progress(const TransferProgress& progress)
{
    // The bar stands only while frames go.
    if (!config_.progressBar || progress.imageLength <= 0) {
        return;
    }
    const int position = progress.percent();
    const int filled = position * kBarWidth / 100;
    std::string bar = "\r[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    bar += "] " + std::to_string(position) + "%  " + std::to_string(progress.bytesAcknowledged) + " of " +
           std::to_string(progress.imageLength) + " bytes, " + std::to_string(progress.framesAcknowledged) +
           " frames\033[K";
    // A redraw the terminal cannot take now is skipped: the next one says
    // more anyway.
    if (bar != shownBar_ && output_.redraw(bar)) {
        shownBar_ = std::move(bar);
    }
}

void TerminalObserver::notice(NoticeKind, const std::string& text)
{
    // The status just printed may say it already.
    if (text != statusText_) {
        printLines(text, {});
    }
}

bool TerminalObserver::ask(const Question& question)
{
    // The status text printed just above may be the question's lead.
    if (!question.lead.empty() && question.lead != statusText_) {
        printLines(question.lead, {});
    }
    switch (config_.answers) {
    case AnswerPolicy::Yes:
        printLines(question.ask + " Yes (--yes)", {});
        return true;
    case AnswerPolicy::No:
        printLines(question.ask + " No (--no)", {});
        return false;
    case AnswerPolicy::Ask:
        break;
    }
    if (::isatty(config_.inputFd) != 1) {
        printLines(question.ask + " No (standard input is not a terminal; --yes answers Yes)", {});
        return false;
    }
    return askOnTerminal(question.ask);
}

bool TerminalObserver::askOnTerminal(const std::string& question)
{
    clearProgressBar();
    for (;;) {
        output_.print(question + " [y/N] ");
        // The operator must see the question before an answer is awaited.
        output_.drain();
        std::string line;
        bool ended = false;
        for (;;) {
            char c = 0;
            if (!readAnswerByte(c)) {
                // End of input, a terminal that went away, or a stop request:
                // none of them is a Yes.
                ended = true;
                break;
            }
            if (c == '\n') {
                break;
            }
            if (line.size() < kLongestAnswer) {
                line.push_back(c);
            }
        }
        if (ended) {
            output_.print("\n");
            return false;
        }
        const std::string answer = lowerAscii(trimmed(line));
        if (answer == "y" || answer == "yes") {
            return true;
        }
        if (answer.empty() || answer == "n" || answer == "no") {
            return false;
        }
    }
}

bool TerminalObserver::readAnswerByte(char& c) const
{
    for (;;) {
        if (config_.stopRequested && config_.stopRequested()) {
            return false;
        }
        // Polled in slices: a stop signal that arrives just before the read
        // would not interrupt it.
        pollfd input{config_.inputFd, POLLIN, 0};
        const int ready = ::poll(&input, 1, kAnswerPollMs);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        if (ready < 0) {
            return false;
        }
        const ssize_t n = ::read(config_.inputFd, &c, 1);
        if (n == 1) {
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        return false;
    }
}

} // namespace quillon::cli
