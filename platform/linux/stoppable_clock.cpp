/*
 * Implements the steady clock with sleeps that a stop request ends early. requestStop sets an
 * atomic flag and writes a byte into a non-blocking pipe, and sleepMs polls the pipe's read end
 * for the time left, so that byte wakes it. clearStop resets the flag and drains the pipe; without
 * it, every later sleep returns at once.
 */
#include "platform/linux/stoppable_clock.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace quillon {

StoppableClock::StoppableClock()
{
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

StoppableClock::~StoppableClock()
{
    if (wakeRead_ >= 0) {
        ::close(wakeRead_);
    }
    if (wakeWrite_ >= 0) {
        ::close(wakeWrite_);
    }
}

std::uint64_t StoppableClock::nowMs()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void StoppableClock::sleepMs(std::uint32_t ms)
{
    // A deadline rather than a duration, so a poll woken early, by EINTR for example, sleeps only
    // what is left.
    const std::uint64_t until = nowMs() + ms;
    for (;;) {
        if (stopRequested()) {
            return;
        }
        const std::uint64_t now = nowMs();
        if (now >= until) {
            return;
        }
        const auto left = static_cast<int>(until - now);
        if (wakeRead_ < 0) {
            // No pipe (descriptors exhausted): short naps that still notice
            // a stop within 50 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 50 ? left : 50));
            continue;
        }
        pollfd wake{wakeRead_, POLLIN, 0};
        // EINTR (the stop signal itself) just goes round again.
        ::poll(&wake, 1, left);
    }
}

void StoppableClock::requestStop() noexcept
{
    stop_.store(true, std::memory_order_release);
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        // A full pipe is already readable: nothing is lost.
        [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite_, &byte, 1);
    }
}

void StoppableClock::clearStop() noexcept
{
    stop_.store(false, std::memory_order_release);
    if (wakeRead_ >= 0) {
        char buffer[64];
        // Reads until the non-blocking pipe is empty and read stops returning bytes, so a stale
        // byte cannot end the next sleep at once.
        while (::read(wakeRead_, buffer, sizeof buffer) > 0) {
        }
    }
}

} // namespace quillon
