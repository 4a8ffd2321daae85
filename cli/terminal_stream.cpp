#include "cli/terminal_stream.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace quillon::cli {

namespace {

// A stream that takes nothing for this long (a non-blocking descriptor whose
// reader stopped reading) is given up rather than waited for.
constexpr int kStalledWriteMs = 5000;

} // namespace

TerminalStream::TerminalStream(int fd) : fd_(fd), terminal_(::isatty(fd) == 1)
{
}

void TerminalStream::write(std::string_view text)
{
    while (!lost_ && !text.empty()) {
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{fd_, POLLOUT, 0};
            int ready = 0;
            do {
                ready = ::poll(&pfd, 1, kStalledWriteMs);
            } while (ready < 0 && errno == EINTR);
            if (ready > 0 && (pfd.revents & POLLOUT) != 0) {
                continue;
            }
        }
        lost_ = true;
    }
}

} // namespace quillon::cli
