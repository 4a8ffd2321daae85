/*
 * Renders the updater's dialog on a terminal: status and model texts become printed lines, message
 * boxes become printed text plus a y/N question, and the progress percentage becomes a one-line
 * bar redrawn in place. Every printed block first erases any drawn bar, so text never lands in the
 * middle of it, and shownBar_ records what the bar last showed so that an identical redraw is
 * skipped. A question is settled by the answer policy first, then by whether standard input is a
 * terminal, and only then by the operator's typing, which is polled in short slices so a stop
 * request can end the wait.
 */
#include "cli/terminal_surface.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "app/colors.h"

namespace quillon::cli {

namespace {

// Terminal escape sequences: red, green and reset for the status colour, and carriage return plus
// erase-to-end-of-line to wipe the bar.
constexpr std::string_view kRedText = "\033[31m";
constexpr std::string_view kGreenText = "\033[32m";
constexpr std::string_view kPlainText = "\033[0m";
constexpr std::string_view kEraseLine = "\r\033[K";
constexpr int kBarWidth = 40;
// Longer typing is read and dropped; no answer needs more.
constexpr std::size_t kLongestAnswer = 64;
// How often a question that waits for its answer looks for a stop request.
constexpr int kAnswerPollMs = 100;

// The model field reads "- - -" while detection runs; that is no news.
constexpr std::string_view kModelPending = "- - -";

// Lowers only A to Z; every other byte, non-ASCII ones included, is kept as it is.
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

// Strips spaces and tabs from both ends and a trailing carriage return, so "y\r" typed before the
// newline still reads as y.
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

// Splits at each "\r\n", "\n" or lone "\r"; a final break adds no empty line, but the result is
// never empty. Example: "a\r\nb\n" gives ["a", "b"], "a\n\nb" gives ["a", "", "b"] and "" gives
// one empty line, which messageBox relies on when it takes lines.back().
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            // A carriage return followed by a newline is one break, so the newline is skipped.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            continue;
        }
        line.push_back(c);
    }
    if (!line.empty() || lines.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

TerminalSurface::TerminalSurface(OutputQueue& output, Config config) : output_(output), config_(std::move(config))
{
}

// The erase sequence is sent only while a bar is on screen, so output without a bar never gets a
// stray erase.
void TerminalSurface::clearProgressBar()
{
    if (!shownBar_.empty()) {
        output_.note(std::string(kEraseLine));
        shownBar_.clear();
    }
}

void TerminalSurface::note(std::string_view line)
{
    clearProgressBar();
    std::string text(line);
    text.push_back('\n');
    output_.note(std::move(text));
}

// A colour, when given, wraps each line on its own and is reset before that line's newline, so it
// never spills into the next line or the bar; the whole block goes to the queue in one print.
void TerminalSurface::printLines(std::string_view text, std::string_view colour)
{
    clearProgressBar();
    std::string block;
    for (const std::string& line : splitLines(text)) {
        if (!colour.empty()) {
            block.append(colour).append(line).append(kPlainText);
        } else {
            block.append(line);
        }
        block.push_back('\n');
    }
    output_.print(std::move(block));
}

// Red is checked before green, so a red text colour wins even over a light green background; any
// other combination, or colour turned off, prints uncoloured.
std::string TerminalSurface::statusColour() const
{
    if (!config_.colour) {
        return {};
    }
    if (statusTextColour_ == kRed || statusBackground_ == kLightRed) {
        return std::string(kRedText);
    }
    if (statusBackground_ == kLightGreen) {
        return std::string(kGreenText);
    }
    return {};
}

void TerminalSurface::setStatusText(const std::string& text)
{
    // The same text again changes nothing the operator reads.
    if (text == statusText_) {
        return;
    }
    statusText_ = text;
    // The text is stored even while quiet, so the same text sent again after quiet ends is not
    // printed either.
    if (!quiet_) {
        printLines(text, statusColour());
    }
}

void TerminalSurface::setModelText(const std::string& text)
{
    if (text == modelText_) {
        return;
    }
    modelText_ = text;
    // The placeholder is remembered but never printed, so the model line appears only once a real
    // name arrives.
    if (!quiet_ && text != kModelPending) {
        printLines("Model: " + text, {});
    }
}

void TerminalSurface::setProgress(int position)
{
    if (!config_.progressBar || !progressSource_) {
        return;
    }
    // The source is asked on every call; when it gives nothing, the bar is left as it is.
    const std::optional<TransferProgress> progress = progressSource_();
    if (!progress) {
        return;
    }
    if (position < 0) {
        position = 0;
    }
    if (position > 100) {
        position = 100;
    }
    // Example: position 50 gives 50 * 40 / 100 = 20 filled cells and 20 dots; position 3 gives 1
    // filled cell, because the division rounds down.
    const int filled = position * kBarWidth / 100;
    std::string bar = "\r[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    bar += "] " + std::to_string(position) + "%  " + std::to_string(progress->bytesAcknowledged) + " of " +
           std::to_string(progress->imageLength) + " bytes, " + std::to_string(progress->framesAcknowledged) +
           " frames\033[K";
    // A redraw the terminal cannot take now is skipped: the next one says
    // more anyway.
    if (bar != shownBar_ && output_.redraw(bar)) {
        // Only a redraw the queue took counts as shown, so a skipped one is tried again on the
        // next call even when the bar is the same.
        shownBar_ = std::move(bar);
    }
}

MessageAnswer TerminalSurface::messageBox(const std::string& text, std::uint32_t type)
{
    // A question repeats the status text printed just above it; only what
    // follows it is new to the operator.
    std::string shown = text;
    // Example: with status "Checking" and text "Checking\nA new version is ready.\nInstall it?",
    // the first line is dropped, the middle line is printed and "Install it?" becomes the
    // question.
    const std::string repeated = statusText_ + "\n";
    if (!statusText_.empty() && shown.rfind(repeated, 0) == 0) {
        shown.erase(0, repeated.size());
    }

    if (!mb::hasYesNo(type)) {
        // A plain message that only repeats the status text is not printed again.
        if (shown != statusText_) {
            printLines(shown, {});
        }
        return MessageAnswer::Ok;
    }

    // The last line is the question the answer follows; the earlier lines are printed before it,
    // rejoined without a final newline because printLines adds one per line.
    std::vector<std::string> lines = splitLines(shown);
    const std::string question = lines.back();
    lines.pop_back();
    std::string leading;
    for (const std::string& line : lines) {
        leading += line + "\n";
    }
    if (!leading.empty()) {
        printLines(leading.substr(0, leading.size() - 1), {});
    }

    switch (config_.answers) {
    case AnswerPolicy::Yes:
        printLines(question + " Yes (--yes)", {});
        return MessageAnswer::Yes;
    case AnswerPolicy::No:
        printLines(question + " No (--no)", {});
        return MessageAnswer::No;
    case AnswerPolicy::Ask:
        break;
    }
    // Under Ask, input that is not a terminal gives No without anything being read, and the
    // printed line says how to get Yes.
    if (::isatty(config_.inputFd) != 1) {
        printLines(question + " No (standard input is not a terminal; --yes answers Yes)", {});
        return MessageAnswer::No;
    }
    return askOnTerminal(question);
}

MessageAnswer TerminalSurface::askOnTerminal(const std::string& question)
{
    clearProgressBar();
    // The question is repeated until the answer is y, yes, n, no or empty, case ignored; any other
    // answer asks again.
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
            // Bytes past the first 64 are read and dropped, so input is still used up to the
            // newline while the line buffer stays bounded.
            if (line.size() < kLongestAnswer) {
                line.push_back(c);
            }
        }
        if (ended) {
            // Ends the prompt's line, since the operator's newline never came.
            output_.print("\n");
            return MessageAnswer::No;
        }
        const std::string answer = lowerAscii(trimmed(line));
        if (answer == "y" || answer == "yes") {
            return MessageAnswer::Yes;
        }
        if (answer.empty() || answer == "n" || answer == "no") {
            return MessageAnswer::No;
        }
    }
}

bool TerminalSurface::readAnswerByte(char& c) const
{
    // The stop request is checked before every 100 ms poll, so a stop is noticed within one slice;
    // a poll error other than EINTR, end of input (read gives 0) or a read error ends the answer.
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
