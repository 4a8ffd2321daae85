#include "platform/linux/linux_serial_port.h"

#include "platform/linux/emulator_pty.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>

namespace quillon {

namespace {

using Steady = std::chrono::steady_clock;

// A read's total allowance is T * (count + 1) ms; capped so that adding it to
// the clock cannot overflow (2^40 ms is some 35 years).
constexpr std::uint64_t kMaxWaitMs = std::uint64_t{1} << 40;

OpenFailure failureFromErrno(int err)
{
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return OpenFailure::NoSuchDevice;
    case EACCES:
    case EPERM:
        return OpenFailure::PermissionDenied;
    case EBUSY:
    case EWOULDBLOCK: // from flock: another opener holds the lock
        return OpenFailure::Busy;
    case ENOTTY:
        return OpenFailure::NotASerialDevice;
    case EMFILE:
    case ENFILE:
        return OpenFailure::TooManyOpenFiles;
    default:
        return OpenFailure::Other;
    }
}

// Whole milliseconds from now to the deadline, rounded up so that poll never
// wakes before it; 0 once it has passed.
int msUntil(Steady::time_point deadline)
{
    const auto left = deadline - Steady::now();
    if (left <= Steady::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
}

class LinuxSerialPort final : public SerialPort {
public:
    explicit LinuxSerialPort(int fd) : fd_(fd) {}

    ~LinuxSerialPort() override
    {
        // Without TIOCNXCL a pseudo-terminal stays exclusive after we close it
        // for as long as its other end is open, and nobody but root could
        // open it again.
        ::ioctl(fd_, TIOCNXCL);
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }

    LinuxSerialPort(const LinuxSerialPort&) = delete;
    LinuxSerialPort& operator=(const LinuxSerialPort&) = delete;

    bool reachesEmulatedLogger() const override { return heldByLoggerEmulator(fd_); }

    bool configure(std::uint32_t baudRate) override
    {
        speed_t speed = 0;
        switch (baudRate) {
        case 115200:
            speed = B115200;
            break;
        case 921600:
            speed = B921600;
            break;
        default:
            return failWith(EINVAL);
        }
        if (hungUp_)
            return false;

        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0)
            return failWith(errno);
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        // Reads never block in the driver: the waiting is done by poll
        // against our own millisecond deadlines.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0)
            return failWith(errno);
        if (::tcsetattr(fd_, TCSANOW, &tio) != 0)
            return failWith(errno);

        // tcsetattr succeeds when any part of the request was taken; a driver
        // that cannot run at the rate leaves another one in place, and the
        // logger would hear nothing but noise.
        termios now{};
        if (::tcgetattr(fd_, &now) != 0)
            return failWith(errno);
        if (::cfgetospeed(&now) != speed || (now.c_cflag & CSIZE) != CS8)
            return failWith(EINVAL); // the driver cannot run the line this way
        return true;
    }

    bool setTimeouts(std::uint32_t ms) override
    {
        timeoutMs_ = ms;
        return true;
    }

    bool read(std::uint8_t* data, std::int32_t count, std::int32_t& got) override
    {
        got = 0;
        if (hungUp_ || count < 0 || (count > 0 && data == nullptr))
            return false;
        if (count == 0)
            return true;

        const auto start = Steady::now();
        const std::uint64_t totalMs =
            std::min(static_cast<std::uint64_t>(timeoutMs_) * (static_cast<std::uint64_t>(count) + 1), kMaxWaitMs);
        const auto total = start + std::chrono::milliseconds(totalMs);
        const auto gap = std::chrono::milliseconds(timeoutMs_);
        auto limit = total; // the first byte may take the whole allowance

        while (got < count) {
            const ssize_t n = readBefore(limit, data + got, static_cast<std::size_t>(count - got));
            if (n < 0)
                return false;
            if (n == 0)
                return true; // a time-out: got holds what arrived
            got += static_cast<std::int32_t>(n);
            limit = std::min(total, Steady::now() + gap);
        }
        return true;
    }

    bool readAvailable(std::uint8_t* data, std::int32_t capacity, std::int32_t& got) override
    {
        got = 0;
        if (hungUp_ || capacity < 0 || (capacity > 0 && data == nullptr))
            return false;
        if (capacity == 0)
            return true;

        // The allowance of a read of one byte: T for the byte and T more;
        // then everything the driver holds, in one call.
        const std::uint64_t allowanceMs = std::min(static_cast<std::uint64_t>(timeoutMs_) * 2, kMaxWaitMs);
        const ssize_t n = readBefore(Steady::now() + std::chrono::milliseconds(allowanceMs), data,
                                     static_cast<std::size_t>(capacity));
        if (n < 0)
            return false;
        got = static_cast<std::int32_t>(n);
        return true;
    }

    bool write(const std::uint8_t* data, std::int32_t count, std::int32_t& written) override
    {
        written = 0;
        if (hungUp_ || count < 0 || (count > 0 && data == nullptr))
            return false;

        while (written < count) {
            const ssize_t n = ::write(fd_, data + written, static_cast<std::size_t>(count - written));
            if (n > 0) {
                written += static_cast<std::int32_t>(n);
                continue;
            }
            if (n == 0)
                return false; // the driver takes nothing and says no more
            if (errno == EINTR)
                continue;
            if (errno == EIO || errno == EPIPE)
                return hangUp();
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return failWith(errno);

            // The driver's queue is full: wait until it takes bytes again.
            // Writes have no time-out; without flow control a serial line
            // always drains, and a hang-up wakes the poll.
            pollfd pfd{fd_, POLLOUT, 0};
            if (::poll(&pfd, 1, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return failWith(errno);
            }
            if ((pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                return hangUp();
        }
        return true;
    }

    std::error_code error() const override { return error_; }

    bool watchesLine() const override { return true; }

    bool lineHungUp() override
    {
        if (hungUp_)
            return true;
        // With no events asked, poll still reports a hang-up or an error.
        pollfd pfd{fd_, 0, 0};
        if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            hangUp();
            return true;
        }
        return false;
    }

private:
    // Waits until limit for the line to be readable, then takes what it
    // holds, up to room bytes, in one read: the number taken, 0 when the
    // limit passed first, -1 when the port failed (kept in error_).
    ssize_t readBefore(Steady::time_point limit, std::uint8_t* into, std::size_t room)
    {
        for (;;) {
            pollfd pfd{fd_, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, msUntil(limit));
            if (ready < 0) {
                if (errno == EINTR)
                    continue; // the time left is recomputed from the deadline
                failWith(errno);
                return -1;
            }
            if (ready == 0) {
                if (Steady::now() >= limit)
                    return 0;
                continue;
            }
            if ((pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                hangUp();
                return -1;
            }
            if ((pfd.revents & POLLIN) == 0)
                continue;

            const ssize_t n = ::read(fd_, into, room);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                errno == EIO ? hangUp() : failWith(errno);
                return -1;
            }
            // With VMIN = VTIME = 0 a quiet tty reads 0 bytes too, but never
            // right after poll said it was readable: that is a hung-up device.
            if (n == 0) {
                hangUp();
                return -1;
            }
            return n;
        }
    }

    // A hung-up tty never comes back (an adapter plugged in again is a new
    // device), so every later call fails at once instead of spinning on it.
    // The kernel says so as an input/output error.
    bool hangUp()
    {
        hungUp_ = true;
        return failWith(EIO);
    }

    bool failWith(int err)
    {
        error_ = std::error_code(err, std::generic_category());
        return false;
    }

    std::error_code error_;
    int fd_;
    std::uint32_t timeoutMs_ = 0;
    bool hungUp_ = false;
};

// The serial driver of an FTDI adapter holds received bytes for up to 16 ms
// by default; each bootloader acknowledgement would wait for that timer.
void askForLowLatency(int fd)
{
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return;
    if ((serial.flags & ASYNC_LOW_LATENCY) != 0)
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &serial); // not every driver allows it; fine
}

// Closes fd and reports why the open failed.
} // namespace

std::unique_ptr<SerialPort> LinuxSerialPortApi::open(const std::string& device, OpenFailure& why)
{
    why = OpenFailure::None;
    lastOpenError_.clear();
    // Closes fd (which drops an flock taken on it) and keeps why, with the
    // system's own word for it.
    const auto fail = [this, &why](int fd, int err) -> std::unique_ptr<SerialPort> {
        if (fd >= 0)
            ::close(fd);
        why = failureFromErrno(err);
        lastOpenError_ = std::error_code(err, std::generic_category());
        return nullptr;
    };
    if (device.empty())
        return fail(-1, ENOENT);

    int fd = -1;
    do {
        fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(-1, errno);

    // TIOCEXCL does not stop root; the lock stops every other opener,
    // another open in this very process included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(fd, errno);

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return fail(fd, errno);
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail(fd, errno);

    // The logger must see DTR and RTS off from the moment the line is ours
    // (the kernel raises both when a tty is opened). A device without modem
    // lines has nothing to hold off.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
        const int err = errno;
        ::ioctl(fd, TIOCNXCL);
        return fail(fd, err);
    }

    askForLowLatency(fd);
    return std::make_unique<LinuxSerialPort>(fd);
}

} // namespace quillon
