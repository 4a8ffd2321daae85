#include "platform/linux/emulator_pty.h"
#include "platform/linux/linux_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillon {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::int64_t msSince(Steady::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Steady::now() - start).count();
}

// A pseudo-terminal pair: the port under test opens the slave by its path,
// the test plays the logger on the master.
class Pty {
public:
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        if (const char* name = ::ptsname(master_))
            slavePath_ = name;
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0 && !slavePath_.empty(); }
    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }

    void closeMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    bool send(const std::string& bytes) const
    {
        return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Whatever reaches the master within the wait, up to want bytes.
    std::string receive(std::size_t want, int waitMs = 2000) const
    {
        std::string got;
        const auto deadline = Steady::now() + milliseconds(waitMs);
        while (got.size() < want) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Steady::now()).count();
            if (left <= 0)
                break;
            pollfd pfd{master_, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left)) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, want - got.size()));
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int master_ = -1;
    std::string slavePath_;
};

class LinuxSerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty_.ok()) << "no pseudo-terminal available"; }

    std::unique_ptr<SerialPort> openConfigured(std::uint32_t timeoutMs)
    {
        OpenFailure why = OpenFailure::Other;
        auto port = api_.open(pty_.slavePath(), why);
        EXPECT_NE(port, nullptr);
        EXPECT_EQ(why, OpenFailure::None);
        if (port) {
            EXPECT_TRUE(port->configure(921600));
            EXPECT_TRUE(port->setTimeouts(timeoutMs));
        }
        return port;
    }

    static std::string readAll(SerialPort& port, std::int32_t count, bool& ok)
    {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
        std::int32_t got = -1;
        ok = port.read(buffer.data(), count, got);
        return std::string(buffer.begin(), buffer.begin() + std::max(got, 0));
    }

    Pty pty_;
    LinuxSerialPortApi api_;
};

TEST_F(LinuxSerialPortTest, QuietLineWithOneMsTimeoutReturnsAfterTwoMs)
{
    auto port = openConfigured(1);
    ASSERT_NE(port, nullptr);
    std::uint8_t byte = 0;
    std::int32_t got = -1;
    const auto start = Steady::now();
    EXPECT_TRUE(port->read(&byte, 1, got)); // a time-out is not a failure
    const auto elapsed = msSince(start);
    EXPECT_EQ(got, 0);
    EXPECT_GE(elapsed, 2); // T * 1 + T
    EXPECT_LT(elapsed, 100);
}

// A one-byte read on a quiet line waits its whole allowance of 2 x T: not T,
// and not more. T is large enough that the bounds tell the three apart
// whatever the scheduler adds.
TEST_F(LinuxSerialPortTest, QuietLineWaitsTheWholeAllowanceOfOneByteRead)
{
    constexpr std::uint32_t kT = 400;
    auto port = openConfigured(kT);
    ASSERT_NE(port, nullptr);
    std::uint8_t byte = 0;
    std::int32_t got = -1;
    const auto start = Steady::now();
    EXPECT_TRUE(port->read(&byte, 1, got));
    const auto elapsed = msSince(start);
    EXPECT_EQ(got, 0);
    EXPECT_GE(elapsed, std::int64_t{2} * kT);
    EXPECT_LT(elapsed, std::int64_t{3} * kT);
}

TEST_F(LinuxSerialPortTest, FirstByteMayTakeTheTotalFollowingBytesOnlyTheGap)
{
    auto port = openConfigured(200);
    ASSERT_NE(port, nullptr);

    // A byte that comes later than T but within T * 3 + T is still taken,
    // and the read then ends T after it instead of waiting out its total.
    std::thread logger([this] {
        std::this_thread::sleep_for(milliseconds(350));
        pty_.send("A");
    });
    bool ok = false;
    const auto start = Steady::now();
    const std::string got = readAll(*port, 3, ok);
    const auto elapsed = msSince(start);
    logger.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, "A");
    EXPECT_GE(elapsed, 350 + 200 - 5);
    EXPECT_LT(elapsed, 800 + 1000); // loose: busy machine

    // Bytes already waiting are delivered at once, and the call stops T
    // after the last of them even when many more were asked for.
    ASSERT_TRUE(pty_.send("xyz"));
    const auto start2 = Steady::now();
    EXPECT_EQ(readAll(*port, 50, ok), "xyz");
    const auto elapsed2 = msSince(start2);
    EXPECT_TRUE(ok);
    EXPECT_GE(elapsed2, 200 - 5);
    EXPECT_LT(elapsed2, 2000); // the total would be 10200
}

// A flood is taken in one call, not one call a byte; on a quiet line the
// call waits as a read of one byte would.
TEST_F(LinuxSerialPortTest, ReadAvailableTakesWhatArrivedInOneCall)
{
    auto port = openConfigured(1);
    ASSERT_NE(port, nullptr);
    const std::string flood(1000, '\r');
    ASSERT_TRUE(pty_.send(flood));
    std::this_thread::sleep_for(milliseconds(50)); // the pty moves the bytes across

    std::vector<std::uint8_t> buffer(4096);
    std::int32_t got = -1;
    ASSERT_TRUE(port->readAvailable(buffer.data(), static_cast<std::int32_t>(buffer.size()), got));
    EXPECT_EQ(got, 1000);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), flood);

    ASSERT_TRUE(port->readAvailable(buffer.data(), static_cast<std::int32_t>(buffer.size()), got));
    EXPECT_EQ(got, 0); // quiet: a time-out, not a failure

    pty_.closeMaster();
    EXPECT_FALSE(port->readAvailable(buffer.data(), 16, got));
}

// A port tells its line has hung up without a read, so a pause with the
// logger in hand can end at once when the adapter is pulled.
TEST_F(LinuxSerialPortTest, AHungUpLineIsSeenWithoutARead)
{
    auto port = openConfigured(1);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->watchesLine());
    EXPECT_FALSE(port->lineHungUp());
    pty_.closeMaster();
    EXPECT_TRUE(port->lineHungUp());
    EXPECT_EQ(port->error(), std::errc::io_error);
}

// This test holds the master side itself, as a relay would: a
// pseudo-terminal alone is no proof that the logger emulator is behind it.
TEST_F(LinuxSerialPortTest, PseudoTerminalOfAnotherProgramIsNoEmulatedLogger)
{
    OpenFailure why = OpenFailure::None;
    auto port = api_.open(pty_.slavePath(), why);
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->reachesEmulatedLogger());

    // The process table names this very program as the master's holder.
    const unsigned index = static_cast<unsigned>(std::stoul(pty_.slavePath().substr(std::string("/dev/pts/").size())));
    const PtyMasterHolders holders = ptyMasterHolders("/proc", index);
    EXPECT_FALSE(holders.unknownHolder);
    EXPECT_EQ(holders.programs, std::vector<std::string>{fs::read_symlink("/proc/self/exe").filename().string()});
}

TEST_F(LinuxSerialPortTest, NonPtyDevicesAreNoEmulatedLogger)
{
    OpenFailure why = OpenFailure::None;
    auto port = api_.open("/dev/null", why);
    EXPECT_EQ(port, nullptr); // not a serial device at all
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(heldByLoggerEmulator(fd));
    ::close(fd);
}

// A process table laid out in a folder: each process with its descriptors
// (links to what they open), their fdinfo and the link to its executable.
class FakeProcTable {
public:
    FakeProcTable() : root_(fs::temp_directory_path() / ("quillon-proc-" + std::to_string(::getpid())))
    {
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~FakeProcTable() { fs::remove_all(root_); }
    FakeProcTable(const FakeProcTable&) = delete;
    FakeProcTable& operator=(const FakeProcTable&) = delete;

    // exe empty: the executable cannot be read (another user's process).
    void process(int pid, const std::string& exe, const std::string& opened, int ttyIndex)
    {
        const fs::path dir = root_ / std::to_string(pid);
        fs::create_directories(dir / "fd");
        fs::create_directories(dir / "fdinfo");
        if (!exe.empty()) {
            fs::create_symlink(exe, dir / "exe");
        }
        fs::create_symlink(opened, dir / "fd" / "5");
        std::ofstream(dir / "fdinfo" / "5") << "pos:\t0\nflags:\t02\nmnt_id:\t24\ntty-index:\t" << ttyIndex << "\n";
    }
    std::string root() const { return root_.string(); }

private:
    fs::path root_;
};

TEST(EmulatorPty, OnlyTheLoggerEmulatorOnTheMasterSideCounts)
{
    struct Holder {
        int pid;
        const char* exe;
        const char* opened;
        int index;
    };
    const struct {
        const char* name;
        std::vector<Holder> processes;
        bool emulator;
    } cases[] = {
        {"the emulator", {{100, "/usr/bin/quillon-logger-sim", "/dev/ptmx", 7}}, true},
        {"the emulator, rebuilt while it runs",
         {{100, "/b/sim/quillon-logger-sim (deleted)", "/dev/pts/ptmx", 7}},
         true},
        {"a relay", {{100, "/usr/bin/socat", "/dev/ptmx", 7}}, false},
        {"the emulator and a relay on the same master",
         {{100, "/usr/bin/quillon-logger-sim", "/dev/ptmx", 7}, {200, "/usr/bin/socat", "/dev/ptmx", 7}},
         false},
        {"a holder whose program cannot be read", {{100, "", "/dev/ptmx", 7}}, false},
        {"the emulator on another pseudo-terminal", {{100, "/usr/bin/quillon-logger-sim", "/dev/ptmx", 8}}, false},
        {"the emulator holding something else", {{100, "/usr/bin/quillon-logger-sim", "/dev/ttyS0", 7}}, false},
        {"nobody", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProcTable proc;
        for (const Holder& h : c.processes) {
            proc.process(h.pid, h.exe, h.opened, h.index);
        }
        EXPECT_EQ(onlyLoggerEmulator(ptyMasterHolders(proc.root(), 7)), c.emulator);
    }
    EXPECT_FALSE(onlyLoggerEmulator(ptyMasterHolders("/nonexistent-proc", 7)));
}

TEST_F(LinuxSerialPortTest, SecondOpenIsBusyWhileTheFirstKeepsWorking)
{
    auto port = openConfigured(200);
    ASSERT_NE(port, nullptr);

    OpenFailure why = OpenFailure::None;
    EXPECT_EQ(api_.open(pty_.slavePath(), why), nullptr);
    EXPECT_EQ(why, OpenFailure::Busy);

    const std::uint8_t out[] = {'B', 'O', 'O', 'T', '\r', '\n'};
    std::int32_t written = 0;
    EXPECT_TRUE(port->write(out, 6, written));
    EXPECT_EQ(written, 6);
    EXPECT_EQ(pty_.receive(6), "BOOT\r\n"); // raw: no CR/LF rewriting

    ASSERT_TRUE(pty_.send("\x42\r\x11"));
    bool ok = false;
    EXPECT_EQ(readAll(*port, 3, ok), "\x42\r\x11");
    EXPECT_TRUE(ok);

    // Closing releases the device for the next opener.
    port.reset();
    auto again = api_.open(pty_.slavePath(), why);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(why, OpenFailure::None);
    EXPECT_TRUE(again->configure(115200));
}

// Root passes over TIOCEXCL, so the reopen above cannot show whether closing
// lifted it; an ordinary user can, and a pseudo-terminal keeps the flag for
// as long as its other end is open.
TEST_F(LinuxSerialPortTest, ClosedPortCanBeOpenedByAnOrdinaryUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "unprivileged: the reopen in the test above shows it";
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(pty_.slavePath().c_str(), kNobody, static_cast<gid_t>(-1)), 0);
    {
        auto port = openConfigured(1);
        ASSERT_NE(port, nullptr);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(100);
        OpenFailure why = OpenFailure::Other;
        LinuxSerialPortApi api;
        const bool opened = api.open(pty_.slavePath(), why) != nullptr;
        ::_exit(opened ? 0 : 1 + static_cast<int>(why));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 + OpenFailure of the unprivileged open";
}

TEST_F(LinuxSerialPortTest, HangUpFailsAPendingReadPromptlyAndEveryLaterCall)
{
    auto port = openConfigured(2000);
    ASSERT_NE(port, nullptr);

    std::thread unplug([this] {
        std::this_thread::sleep_for(milliseconds(100));
        pty_.closeMaster();
    });
    std::uint8_t byte = 0;
    std::int32_t got = -1;
    const auto start = Steady::now();
    const bool ok = port->read(&byte, 1, got);
    const auto elapsed = msSince(start);
    unplug.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(got, 0);
    EXPECT_LT(elapsed, 2000); // the allowance was 4000

    const auto later = Steady::now();
    EXPECT_FALSE(port->read(&byte, 1, got));
    std::int32_t written = -1;
    EXPECT_FALSE(port->write(&byte, 1, written));
    EXPECT_EQ(written, 0);
    EXPECT_LT(msSince(later), 100);
}

TEST_F(LinuxSerialPortTest, ConfigureSetsRawEightNOneAtTheTwoRatesOnly)
{
    // termios belong to the tty, so a descriptor opened beforehand sees what
    // the port sets (and TIOCEXCL does not keep it out, being earlier).
    const int observer = ::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(observer, 0);

    OpenFailure why = OpenFailure::Other;
    auto port = api_.open(pty_.slavePath(), why);
    ASSERT_NE(port, nullptr);

    const struct {
        std::uint32_t baud;
        speed_t speed;
    } rates[] = {{921600, B921600}, {115200, B115200}};
    for (const auto& rate : rates) {
        SCOPED_TRACE(rate.baud);
        ASSERT_TRUE(port->configure(rate.baud));
        termios tio{};
        ASSERT_EQ(::tcgetattr(observer, &tio), 0);
        EXPECT_EQ(::cfgetospeed(&tio), rate.speed);
        EXPECT_EQ(::cfgetispeed(&tio), rate.speed);
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }

    for (const std::uint32_t baud : {9600u, 0u, 230400u, 921601u}) {
        SCOPED_TRACE(baud);
        EXPECT_FALSE(port->configure(baud));
    }
    termios tio{};
    ASSERT_EQ(::tcgetattr(observer, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), B115200); // a refused rate changes nothing
    ::close(observer);
}

TEST(LinuxSerialPortOpen, DevicesThatAreNotSerialPortsAreRefused)
{
    char dir[] = "/tmp/quillon-serial-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string plainFile = std::string(dir) + "/plain";
    std::FILE* file = std::fopen(plainFile.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("not a tty", file);
    std::fclose(file);

    const struct {
        std::string device;
        OpenFailure expected;
    } cases[] = {
        {"/dev/null", OpenFailure::NotASerialDevice},
        {plainFile, OpenFailure::NotASerialDevice},
        {std::string(dir) + "/missing", OpenFailure::NoSuchDevice},
        {"/dev/ttyUSB-no-such-adapter", OpenFailure::NoSuchDevice},
        {"", OpenFailure::NoSuchDevice},
    };
    LinuxSerialPortApi api;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        OpenFailure why = OpenFailure::None;
        EXPECT_EQ(api.open(c.device, why), nullptr);
        EXPECT_EQ(why, c.expected);
    }

    // A refused open leaves nothing locked behind.
    const int fd = ::open(plainFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);

    ::unlink(plainFile.c_str());
    ::rmdir(dir);
}

TEST_F(LinuxSerialPortTest, LongWriteArrivesWhole)
{
    auto port = openConfigured(100);
    ASSERT_NE(port, nullptr);

    // More than the pseudo-terminal buffers, so the write has to wait for
    // the other side to take bytes and resume after partial writes.
    std::vector<std::uint8_t> image(256 * 1024);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + i / 251);

    std::string received;
    std::thread logger([&] { received = pty_.receive(image.size(), 20000); });
    std::int32_t written = 0;
    const bool ok = port->write(image.data(), static_cast<std::int32_t>(image.size()), written);
    logger.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(written, static_cast<std::int32_t>(image.size()));
    ASSERT_EQ(received.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), received.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}

} // namespace
} // namespace quillon
