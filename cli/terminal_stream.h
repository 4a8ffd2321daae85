#pragma once

#include <atomic>
#include <string_view>

namespace quillon::cli {

// One of the program's output streams (standard output or standard error),
// written with write(2) so that nothing waits in a buffer while a command
// blocks for seconds.
//
// A reader that went away (EPIPE; SIGPIPE is ignored) or a terminal closed
// under the program (EIO) only marks the stream lost: the command still runs
// to its end, for a logger in the middle of an update matters more than the
// screen, and the exit status tells that the operator did not see the end.
//
// A write may block for as long as the reader likes (a terminal stopped with
// Ctrl-S): while a command holds the logger's line, it writes through an
// OutputQueue, whose own thread does the waiting.
class TerminalStream {
public:
    explicit TerminalStream(int fd);

    void write(std::string_view text);

    int fd() const { return fd_; }
    bool isTerminal() const { return terminal_; }
    bool lost() const { return lost_.load(); }

private:
    int fd_;
    bool terminal_;
    // Set by the thread that writes, read by the one that runs the command.
    std::atomic<bool> lost_{false};
};

} // namespace quillon::cli
