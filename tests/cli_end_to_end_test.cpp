// quillon-cli against quillon-logger-sim, both run as the programs a user
// runs, over a real pseudo-terminal and in real time. Each run costs 10-25 s
// of the updater's fixed pauses, so there are only a few.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "firmware/firmware_image.h"
#include "identify/logger_models.h"
#include "platform/linux/sha256_digest.h"
#include "quillon_version.h"
#include "resources/embedded_resources.h"

extern char** environ;

namespace quillon {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kCli = QUILLON_CLI_PATH;
constexpr const char* kSim = QUILLON_SIM_PATH;

// Generous: a Download of the largest image takes about 25 s.
constexpr int kCommandWaitMs = 90000;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A program started with its standard output and error on pipes and its
// standard input on /dev/null: nobody is at the keyboard.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv)
    {
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> argvPtrs;
        for (const std::string& a : argv) {
            argvPtrs.push_back(const_cast<char*>(a.c_str()));
        }
        argvPtrs.push_back(nullptr);
        std::vector<char*> envPtrs;
        for (const std::string& e : env) {
            envPtrs.push_back(const_cast<char*>(e.c_str()));
        }
        envPtrs.push_back(nullptr);

        if (::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argvPtrs.data(), envPtrs.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        outFd_ = out[0];
        errFd_ = err[0];
    }

    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        closeFd(outFd_);
        closeFd(errFd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

    // Collects output until done() holds, both pipes have ended, or the
    // wait is over; returns done().
    template <typename Done>
    bool collect(int waitMs, Done done)
    {
        const auto deadline = Steady::now() + milliseconds(waitMs);
        while (!done() && (outFd_ >= 0 || errFd_ >= 0)) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Steady::now()).count();
            if (left <= 0) {
                break;
            }
            pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left)) <= 0) {
                continue;
            }
            readSome(fds[0], outFd_, out_);
            readSome(fds[1], errFd_, err_);
        }
        return done();
    }

    // The exit status once the program has ended; nullopt when it did not
    // end within the wait (it is killed then) or was ended by a signal.
    std::optional<int> wait(int waitMs)
    {
        const auto deadline = Steady::now() + milliseconds(waitMs);
        collect(waitMs, [] { return false; });
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                break;
            }
            if (done < 0 || Steady::now() >= deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    void signal(int sig) const
    {
        if (pid_ > 0) {
            ::kill(pid_, sig);
        }
    }

private:
    static void closeFd(int& fd)
    {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }

    static void readSome(const pollfd& pfd, int& fd, std::string& into)
    {
        if (fd < 0 || (pfd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            return;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            closeFd(fd);
        }
    }

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
};

// The emulated logger on its pseudo-terminal.
class Emulator {
public:
    explicit Emulator(std::vector<std::string> options)
    {
        std::vector<std::string> argv{kSim};
        argv.insert(argv.end(), options.begin(), options.end());
        child_ = std::make_unique<Child>(argv, std::vector<std::string>{});
        // Its first line names the device the updater is to open.
        child_->collect(10000, [this] { return child_->out().find('\n') != std::string::npos; });
        const std::string& out = child_->out();
        if (out.find('\n') != std::string::npos) {
            device_ = out.substr(0, out.find('\n'));
        }
    }

    const std::string& device() const { return device_; }

    // Stops it and returns its verdict lines.
    std::vector<std::string> stop(bool verdictExpected)
    {
        if (verdictExpected) {
            child_->collect(5000, [this] { return !verdicts(child_->out()).empty(); });
        }
        child_->signal(SIGTERM);
        child_->wait(10000);
        return verdicts(child_->out());
    }

    const std::string& err() const { return child_->err(); }

private:
    static std::vector<std::string> verdicts(const std::string& out)
    {
        std::vector<std::string> found;
        for (const std::string& line : linesOf(out)) {
            if (startsWith(line, "image ")) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::unique_ptr<Child> child_;
    std::string device_;
};

struct CliRun {
    std::optional<int> status;
    std::vector<std::string> out;
    std::string err;
};

class CliEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quillon-cli-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        configHome_ = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(configHome_, ignored);
    }

    CliRun runCli(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{kCli};
        argv.insert(argv.end(), args.begin(), args.end());
        Child cli(argv, {"XDG_CONFIG_HOME=" + configHome_, "NO_COLOR=1"});
        EXPECT_TRUE(cli.started());
        CliRun run;
        run.status = cli.wait(kCommandWaitMs);
        run.out = linesOf(cli.out());
        run.err = cli.err();
        return run;
    }

    std::filesystem::path settingsFolder() const { return std::filesystem::path(configHome_) / "Tarvek Instruments"; }

    std::string configHome_;
};

std::string carriedImageSha256(int resourceId)
{
    const LoggerModel* gx110 = findModelByShortName("GX110");
    EXPECT_NE(gx110, nullptr);
    EXPECT_EQ(resourceId, kRs232ImageResource);
    FirmwareImage image;
    image.bytes = allocateImageBuffer();
    const EmbeddedResources resources;
    const std::int32_t length = loadFirmwareImage(gx110->modelCode, ConnectionMode::Rs232, image, resources);
    EXPECT_GT(length, 0);
    return sha256Hex(image.bytes.get(), static_cast<std::size_t>(length));
}

TEST_F(CliEndToEndTest, DetectJudgesTheVersionAndLeavesTheStoredSettingsAlone)
{
    // The stored mode is RS232; --usb changes it for this run only.
    std::filesystem::create_directories(settingsFolder());
    const std::string stored = "COMPort=dword:1\nuseUSBPort=dword:0\n";
    std::ofstream(settingsFolder() / "Quillon.conf") << stored;

    Emulator logger({});
    ASSERT_FALSE(logger.device().empty()) << logger.err();

    const CliRun run = runCli({"detect", "--usb", "--port", logger.device()});
    const std::vector<std::string> verdicts = logger.stop(false);

    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_GE(run.out.size(), 2U);
    EXPECT_NE(std::find(run.out.begin(), run.out.end(), "Model: GX485"), run.out.end());
    EXPECT_EQ(run.out[run.out.size() - 2], "Current firmware 3.50 detected.");
    EXPECT_EQ(run.out.back(), "Upgrade not required.");
    EXPECT_TRUE(verdicts.empty()) << verdicts.front();

    std::ifstream file(settingsFolder() / "Quillon.conf");
    const std::string after((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, stored);
}

TEST_F(CliEndToEndTest, DownloadInRs232ModeDeliversTheGx110ImageIntact)
{
    Emulator logger({"--model", "GX110"});
    ASSERT_FALSE(logger.device().empty()) << logger.err();

    const CliRun run = runCli({"download", "--rs232", "--port", logger.device(), "--yes"});
    const std::vector<std::string> verdicts = logger.stop(true);

    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), "Logger firmware updated to version 1.73");
    ASSERT_EQ(verdicts.size(), 1U);
    EXPECT_TRUE(startsWith(verdicts[0], "image received intact: 37416 bytes, ")) << verdicts[0];
    EXPECT_NE(verdicts[0].find("sha256 " + carriedImageSha256(kRs232ImageResource)), std::string::npos)
        << verdicts[0];
    // Nothing was stored, not even an empty settings folder.
    EXPECT_FALSE(std::filesystem::exists(settingsFolder()));
}

TEST_F(CliEndToEndTest, DownloadThatMeetsASilentBootloaderFailsWithTheLoggersFault)
{
    Emulator logger({"--silent-from-frame", "5"});
    ASSERT_FALSE(logger.device().empty()) << logger.err();

    const CliRun run = runCli({"download", "--usb", "--port", logger.device(), "--yes"});
    const std::vector<std::string> verdicts = logger.stop(true);

    EXPECT_EQ(run.status, 1) << run.err;
    ASSERT_GE(run.out.size(), 2U);
    // Four frames acknowledged: "Firmware update failed <bytes> 4 <bytes>."
    const std::string& failed = run.out[run.out.size() - 2];
    EXPECT_TRUE(startsWith(failed, "Firmware update failed ")) << failed;
    std::istringstream numbers(failed.substr(std::string("Firmware update failed ").size()));
    long bytes = -1;
    long frames = -1;
    long offset = -1;
    numbers >> bytes >> frames >> offset;
    EXPECT_EQ(frames, 4);
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(bytes, offset);
    EXPECT_EQ(run.out.back(), "Logger is not responding.");
    ASSERT_FALSE(verdicts.empty());
    EXPECT_TRUE(startsWith(verdicts.back(), "image not received intact: ")) << verdicts.back();
}

TEST_F(CliEndToEndTest, BothProgramsNameTheirReleaseWithoutACommand)
{
    const std::string sim = kSim;
    const std::string cli = kCli;
    for (const std::vector<std::string>& argv : {std::vector<std::string>{cli, "--version"},
                                                 std::vector<std::string>{sim, "--version"}}) {
        Child program(argv, {"XDG_CONFIG_HOME=" + configHome_});
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.wait(kCommandWaitMs), 0) << argv[0];
        const std::string name = std::filesystem::path(argv[0]).filename();
        EXPECT_EQ(program.out(), name + " " + kVersion + "\n");
        EXPECT_EQ(program.err(), "");
    }
}

TEST_F(CliEndToEndTest, BadInputEndsAtOnceWithAClearMessage)
{
    // A pseudo-terminal that another program holds.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string held = ::ptsname(master);
    const int holder = ::open(held.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string statusEnd; // how the last line on standard output ends ("": no output)
        std::string why;         // on standard error
    };
    const Case cases[] = {
        {{"detect", "--bogus"}, 2, "", "unknown option '--bogus'"},
        {{"download", "--port"}, 2, "", "--port needs a device"},
        {{"detect", "--usb", "--rs232"}, 2, "", "exclude each other"},
        {{"detect", "--usb", "--port", "/dev/quillon-no-such-device"}, 1,
         " in use or does not exist.", "no such device"},
        {{"download", "--rs232", "--port", "/etc/hostname", "--yes"}, 1, "Error: COM1 in use or does not exist.",
         "not a serial device"},
        {{"detect", "--usb", "--port", held}, 1, " in use or does not exist.", "busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto start = Steady::now();
        const CliRun run = runCli(c.args);
        // Never a hang: each ends at once (the bound is loose on purpose).
        EXPECT_LT(Steady::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(run.status, c.status);
        if (c.statusEnd.empty()) {
            EXPECT_TRUE(run.out.empty());
        } else {
            ASSERT_FALSE(run.out.empty());
            const std::string& last = run.out.back();
            EXPECT_TRUE(last.size() >= c.statusEnd.size() &&
                        last.compare(last.size() - c.statusEnd.size(), c.statusEnd.size(), c.statusEnd) == 0)
                << last;
        }
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    }
    ::close(holder);
    ::close(master);
}

} // namespace
} // namespace quillon
