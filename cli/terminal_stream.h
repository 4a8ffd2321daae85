#pragma once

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
class TerminalStream {
public:
    explicit TerminalStream(int fd);

    void write(std::string_view text);

    int fd() const { return fd_; }
    bool isTerminal() const { return terminal_; }
    bool lost() const { return lost_; }

private:
    int fd_;
    bool terminal_;
    bool lost_ = false;
};

} // namespace quillon::cli
