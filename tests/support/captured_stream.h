#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "cli/terminal_stream.h"

namespace quillon {

// One of the program's output streams as a file in memory, so a test reads
// back every byte the front end wrote to it.
class CapturedStream {
public:
    CapturedStream() : fd_(::memfd_create("quillon-cli-output", MFD_CLOEXEC)), stream_(fd_) {}
    ~CapturedStream() { ::close(fd_); }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    cli::TerminalStream& stream() { return stream_; }

    std::string text() const
    {
        std::string text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
            if (n <= 0) {
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
    }

private:
    int fd_;
    cli::TerminalStream stream_;
};

} // namespace quillon
