#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_observer.h"
#include "app/status_texts.h"
#include "cli/options.h"
#include "cli/output_queue.h"
#include "platform/stop_request.h"

namespace quillon::cli {

// What a command tells the operator, on a terminal. Each status text is
// printed on the operator's stream (standard output; standard error under
// --json) when it changes, one line per line break in it, as the operator
// would read it in the window; the model likewise. Questions are answered by
// the answer policy: from the terminal when standard input is one, No
// otherwise. The progress bar is drawn on standard error. Everything goes
// through the output queue, so a terminal that stops taking output never
// holds the command.
class TerminalObserver final : public CommandObserver {
public:
    struct Config {
        AnswerPolicy answers = AnswerPolicy::Ask;
        int inputFd = 0;
        bool progressBar = false; // draw it (standard error is a terminal)
        bool colour = false;      // mark failures and successes in colour
        // A question being asked on the terminal ends with No when this says
        // yes.
        StopRequest stopRequested = {};
    };

    TerminalObserver(OutputQueue& output, Config config);

    // Takes the progress bar off the screen.
    void clearProgressBar();

    // One line on standard error, below whatever the bar showed.
    void note(std::string_view line);

    const std::string& statusText() const { return statusText_; }

    void status(const std::string& text, StatusTone tone) override;
    void model(const std::optional<std::string>& shortName) override;
    void progress(const TransferProgress& progress) override;
    bool ask(const Question& question) override;
    void notice(NoticeKind kind, const std::string& text) override;

private:
    void printLines(std::string_view text, std::string_view colour);
    bool askOnTerminal(const std::string& question);
    // One byte of the operator's answer; false at the end of input, when the
    // terminal went away or a stop was asked.
    bool readAnswerByte(char& c) const;

    OutputQueue& output_;
    Config config_;
    std::string statusText_;
    std::optional<std::string> model_;
    std::string shownBar_;
};

} // namespace quillon::cli
