#include "sim/pty_logger.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/linux/sha256_digest.h"
#include "platform/printable_line.h"

namespace quillon {

namespace {

// Reply bytes taken from the emulator but not yet taken by the pseudo-terminal.
constexpr std::size_t kMaxUnwritten = 4096;

std::uint64_t steadyMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int msUntil(std::uint64_t when, std::uint64_t now, int cap)
{
    if (when <= now)
        return 0;
    return static_cast<int>(std::min<std::uint64_t>(when - now, static_cast<std::uint64_t>(cap)));
}

std::string errnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Gives the logger what the updater sent. With report, every line the logger
// hears is reported; it gets the bytes one at a time then, since one read may
// hold the end of a line and the next one whole.
void receive(LoggerEmulator& logger, const std::uint8_t* bytes, std::size_t count, std::uint64_t now,
             const std::function<void(const std::string&)>* report)
{
    if (report == nullptr) {
        logger.receive(bytes, count, now);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t heard = logger.linesReceived();
        logger.receive(bytes + i, 1, now);
        if (logger.linesReceived() != heard)
            (*report)("heard \"" + printableLine(logger.lastLine()) + "\"");
    }
}

} // namespace

std::string verdictLine(const TransferVerdict& verdict, const std::vector<std::uint8_t>& image)
{
    if (!verdict.intact)
        return "image not received intact: " + verdict.problem;
    return "image received intact: " + std::to_string(verdict.bytes) + " bytes, " + std::to_string(verdict.frames) +
           " frames, sha256 " + sha256Hex(image.data(), image.size());
}

PtyLogger::PtyLogger() : PtyLogger(Settings{})
{
}

PtyLogger::PtyLogger(Settings settings) : settings_(settings)
{
}

PtyLogger::~PtyLogger()
{
    closeAll();
}

void PtyLogger::closeAll()
{
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
    slave_ = -1;
    master_ = -1;
}

bool PtyLogger::open(std::string& error)
{
    closeAll();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        error = errnoText("posix_openpt");
        return false;
    }
    char name[128] = {};
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        error = errnoText("pseudo-terminal set-up");
        closeAll();
        return false;
    }
    path_ = name;

    // Our own hold on the slave keeps the pair alive while the updater closes
    // and reopens it, and spares the master a hang-up at every close.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave_ < 0) {
        error = errnoText(name);
        closeAll();
        return false;
    }
    // Raw from the start, so a client that does not set the line up itself
    // still gets every byte as sent: no echo, no CR to LF.
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) {
        error = errnoText("tcgetattr");
        closeAll();
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        error = errnoText("tcsetattr");
        closeAll();
        return false;
    }
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = errnoText("fcntl");
        closeAll();
        return false;
    }
    return true;
}

PtyLogger::End PtyLogger::serve(const LoggerProfile& profile, const std::function<bool()>& stopRequested,
                                const std::function<void(const std::string&)>& report)
{
    if (master_ < 0)
        return End::Failed;
    auto logger = std::make_unique<LoggerEmulator>(profile);
    std::vector<std::uint8_t> unwritten;
    std::uint64_t lastActivity = steadyMs();
    const int slice = static_cast<int>(std::max<std::uint32_t>(settings_.pollSliceMs, 1));

    const auto reportTransfer = [&] { report(verdictLine(logger->verdict(), logger->receivedImage())); };
    const auto startAfresh = [&] {
        logger = std::make_unique<LoggerEmulator>(profile);
        unwritten.clear();
        lastActivity = steadyMs();
    };

    for (;;) {
        if (stopRequested()) {
            if (logger->transferStarted())
                reportTransfer();
            return End::Stopped;
        }
        std::uint64_t now = steadyMs();

        // The reply bytes whose time has come.
        while (unwritten.size() < kMaxUnwritten) {
            const auto due = logger->nextByteTime();
            if (!due || *due > now)
                break;
            unwritten.push_back(logger->takeByte());
        }
        if (!unwritten.empty()) {
            const ssize_t n = ::write(master_, unwritten.data(), unwritten.size());
            if (n > 0) {
                unwritten.erase(unwritten.begin(), unwritten.begin() + n);
                lastActivity = now;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return End::Failed;
            }
        }

        // A transfer is over when its last answer is out, or when the line
        // has stayed quiet longer than the updater would wait. A bootloader
        // that was entered but never got a frame gives up the same way.
        const bool quiet = now - lastActivity >= settings_.transferIdleMs;
        const bool flushed = unwritten.empty() && !logger->nextByteTime();
        if (logger->transferStarted()) {
            if ((flushed && logger->verdict().complete) || quiet) {
                reportTransfer();
                startAfresh();
                continue;
            }
        } else if (quiet && logger->inBootloader(now)) {
            startAfresh();
            continue;
        }

        int timeout = slice;
        if (const auto due = logger->nextByteTime(); due && unwritten.size() < kMaxUnwritten)
            timeout = std::min(timeout, msUntil(*due, now, slice));
        if (logger->transferStarted() || logger->inBootloader(now))
            timeout = std::min(timeout, msUntil(lastActivity + settings_.transferIdleMs, now, slice));

        pollfd p{master_, static_cast<short>(POLLIN | (unwritten.empty() ? 0 : POLLOUT)), 0};
        const int ready = ::poll(&p, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return End::Failed;
        }
        if (p.revents & POLLIN) {
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                now = steadyMs();
                receive(*logger, buffer, static_cast<std::size_t>(n), now, settings_.reportLines ? &report : nullptr);
                lastActivity = now;
                if (logger->hungUp(now)) {
                    // The line goes dead: the updater's side sees its device hung up.
                    reportTransfer();
                    closeAll();
                    return End::HungUp;
                }
                continue;
            }
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // We hold the slave ourselves, so this should not come; should it
            // come anyway, wait a slice instead of spinning on it.
            ::usleep(static_cast<useconds_t>(slice) * 1000);
        }
    }
}

} // namespace quillon
