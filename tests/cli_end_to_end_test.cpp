// quillon-cli against quillon-logger-sim, both run as the programs a user
// runs, over a real pseudo-terminal and in real time: what only the real
// programs show (the stored settings file, a relay's pseudo-terminal, a
// real Ctrl-C, usage errors). A Download costs at least 10 s of the
// updater's fixed pauses: the one whole Download of a single run goes side
// by side with the bench run in cli_fleet_end_to_end_test.cpp, and the
// front end's behaviour around whole Downloads is tested in process, on
// virtual time, in cli_front_end_test.cpp.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quillon_version.h"
#include "tests/support/child_process.h"
#include "tests/support/text_lines.h"

namespace quillon {
namespace {

using std::chrono::milliseconds;

constexpr const char* kCli = QUILLON_CLI_PATH;
constexpr const char* kSim = QUILLON_SIM_PATH;

// Generous: a Download of the largest image takes about 25 s.
constexpr int kCommandWaitMs = 90000;

// The emulated logger on its pseudo-terminal.
class Emulator {
public:
    explicit Emulator(std::vector<std::string> options)
    {
        // Every line the logger hears is reported: what reached it.
        std::vector<std::string> argv{kSim, "--log-lines"};
        argv.insert(argv.end(), options.begin(), options.end());
        child_ = std::make_unique<Child>(argv, ChildSetUp{});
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

    // The text lines the logger heard, as reported up to now (all of them
    // once stopped).
    std::vector<std::string> heard() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : linesOf(child_->out())) {
            if (startsWith(line, "heard \"") && line.size() >= 8) {
                lines.push_back(line.substr(7, line.size() - 8));
            }
        }
        return lines;
    }

    // Reads what it reported so far, until `line` is among it or the wait is over.
    bool waitFor(const std::string& line, int waitMs)
    {
        return child_->collect(waitMs, [this, &line] { return child_->out().find(line) != std::string::npos; });
    }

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
        stateHome_ = configHome_ + "/state";
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(configHome_, ignored);
    }

    // quillon-cli with settings and history in folders of the test's own.
    std::unique_ptr<Child> startCli(const std::vector<std::string>& args, ChildSetUp setUp = {})
    {
        std::vector<std::string> argv{kCli};
        argv.insert(argv.end(), args.begin(), args.end());
        setUp.env.push_back("XDG_CONFIG_HOME=" + configHome_);
        setUp.env.push_back("NO_COLOR=1");
        if (std::none_of(setUp.env.begin(), setUp.env.end(),
                         [](const std::string& e) { return startsWith(e, "XDG_STATE_HOME="); })) {
            setUp.env.push_back("XDG_STATE_HOME=" + stateHome_);
        }
        auto cli = std::make_unique<Child>(argv, setUp);
        EXPECT_TRUE(cli->started());
        return cli;
    }

    CliRun runCli(const std::vector<std::string>& args, ChildSetUp setUp = {})
    {
        const std::unique_ptr<Child> cli = startCli(args, std::move(setUp));
        return finish(*cli);
    }

    static CliRun finish(Child& cli)
    {
        CliRun run;
        run.status = cli.wait(kCommandWaitMs);
        run.out = linesOf(cli.out());
        run.err = cli.err();
        return run;
    }

    // The records `quillon-cli history --json` shows, newest first.
    std::vector<nlohmann::json> history()
    {
        const CliRun run = runCli({"history", "--json"});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<nlohmann::json> records;
        for (const std::string& line : run.out) {
            records.push_back(nlohmann::json::parse(line));
        }
        return records;
    }

    std::filesystem::path settingsFolder() const { return std::filesystem::path(configHome_) / "Tarvek Instruments"; }
    std::filesystem::path historyFile() const { return std::filesystem::path(stateHome_) / "quillon/history.sqlite"; }

    std::string configHome_;
    std::string stateHome_;
};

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

    const std::vector<nlohmann::json> records = history();
    ASSERT_EQ(records.size(), 1U);
    const nlohmann::json& record = records.front();
    EXPECT_EQ(record["front_end"], "cli");
    EXPECT_EQ(record["command"], "detect");
    EXPECT_EQ(record["connection_mode"], "usb");
    EXPECT_EQ(record["device"], logger.device());
    EXPECT_EQ(record["identification"], "TARVEK LOGGER GX485 V3.50");
    EXPECT_EQ(record["model"], "GX485");
    EXPECT_EQ(record["version_found"], "3.50");
    EXPECT_EQ(record["outcome"], "current");
    EXPECT_EQ(record["image_id"], 0);

    std::ifstream file(settingsFolder() / "Quillon.conf");
    const std::string after((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, stored);
}

// A relay (socat) between the updater and the emulator could as well lead to
// a real logger: the stand-in images of this build do not go through it.
TEST_F(CliEndToEndTest, ARelayToTheEmulatorGetsNoStandInImage)
{
    Emulator logger({});
    ASSERT_FALSE(logger.device().empty()) << logger.err();
    const std::string relay = configHome_ + "/relay";
    Child socat({"/usr/bin/socat", "PTY,link=" + relay + ",rawer", logger.device() + ",rawer"}, ChildSetUp{});
    ASSERT_TRUE(socat.started());
    for (int i = 0; i < 100 && !std::filesystem::exists(relay); ++i) {
        std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_TRUE(std::filesystem::exists(relay)) << socat.err();

    const CliRun run = runCli({"download", "--usb", "--port", relay, "--yes", "--json"});
    socat.signal(SIGTERM);
    socat.wait(5000);
    logger.stop(false);

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("stand-in firmware images"), std::string::npos) << run.err;
    const std::vector<std::string> heard = logger.heard();
    // It was detected through the relay, and then left alone.
    EXPECT_NE(std::find(heard.begin(), heard.end(), "## 20"), heard.end());
    EXPECT_EQ(std::find(heard.begin(), heard.end(), "BOOT 1"), heard.end());
    ASSERT_EQ(run.out.size(), 1U);
    const nlohmann::json object = nlohmann::json::parse(run.out.front());
    EXPECT_EQ(object["logger_left"], "untouched");
}

TEST_F(CliEndToEndTest, BothProgramsNameTheirReleaseWithoutACommand)
{
    const std::string sim = kSim;
    const std::string cli = kCli;
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{cli, "--version"}, std::vector<std::string>{sim, "--version"}}) {
        Child program(argv, ChildSetUp{{"XDG_CONFIG_HOME=" + configHome_}, false});
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.wait(kCommandWaitMs), 0) << argv[0];
        const std::string name = std::filesystem::path(argv[0]).filename();
        EXPECT_EQ(program.out(), name + " " + kVersion + "\n");
        EXPECT_EQ(program.err(), "");
    }
}

// A usage error is its one line and where the usage is, nothing on standard
// output, status 2: whatever else the line asks for.
TEST_F(CliEndToEndTest, UsageErrorIsOneLineAndAPointerToHelp)
{
    const std::string cli = kCli;
    const std::string sim = kSim;
    const struct {
        std::vector<std::string> argv;
        std::string err;
    } cases[] = {
        {{cli, "bogus", "--version"},
         "quillon-cli: unknown command 'bogus'\nTry 'quillon-cli --help' for the usage.\n"},
        {{cli, "download", "--help", "--bogus"},
         "quillon-cli: unknown option '--bogus'\nTry 'quillon-cli --help' for the usage.\n"},
        {{cli, "detect", "--usb", "--rs232"},
         "quillon-cli: --usb and --rs232 exclude each other\nTry 'quillon-cli --help' for the usage.\n"},
        {{sim, "--bogus", "--version"},
         "quillon-logger-sim: unknown option --bogus\nTry 'quillon-logger-sim --help' for the options.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        Child program(c.argv, ChildSetUp{{"XDG_CONFIG_HOME=" + configHome_, "XDG_STATE_HOME=" + stateHome_}, false});
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.wait(kCommandWaitMs), 2);
        EXPECT_EQ(program.out(), "");
        EXPECT_EQ(program.err(), c.err);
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
        std::string why;       // on standard error
    };
    const Case cases[] = {
        {{"detect", "--bogus"}, 2, "", "unknown option '--bogus'"},
        {{"download", "--port"}, 2, "", "--port needs a device"},
        {{"detect", "--usb", "--rs232"}, 2, "", "exclude each other"},
        {{"detect", "--usb", "--port", "/dev/quillon-no-such-device"},
         1,
         " in use or does not exist.",
         "no such device"},
        {{"download", "--rs232", "--port", "/etc/hostname", "--yes"},
         1,
         "Error: COM1 in use or does not exist.",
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

// Ctrl-C in the 7 s pause of a Download: the logger never hears "BOOT 1",
// and the program ends at once, saying the logger is left as it was.
TEST_F(CliEndToEndTest, InterruptInTheLongPauseSendsNoBootAndEndsAtOnce)
{
    Emulator logger({"--firmware", "3.40"});
    ASSERT_FALSE(logger.device().empty()) << logger.err();

    const std::unique_ptr<Child> cli = startCli({"download", "--usb", "--port", logger.device(), "--yes"});
    // Detected, then 1 s and the 7 s pause: 1.5 s on is inside the long one.
    ASSERT_TRUE(cli->collect(20000, [&cli] {
        return cli->out().find("Device detected successfully\n") != std::string::npos;
    })) << cli->err();
    std::this_thread::sleep_for(milliseconds(1500));
    const auto interrupted = Steady::now();
    cli->signal(SIGINT);
    const CliRun run = finish(*cli);
    const auto tookMs = std::chrono::duration_cast<milliseconds>(Steady::now() - interrupted).count();
    logger.stop(false);

    std::printf("quillon-cli ended %lld ms after SIGINT\n", static_cast<long long>(tookMs));
    EXPECT_LT(tookMs, 500);
    EXPECT_EQ(run.status, 1);
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), "Stopped. Nothing was sent that changes the logger.");
    EXPECT_NE(run.err.find("quillon-cli: stopped (interrupted): nothing was sent that changes the logger"),
              std::string::npos)
        << run.err;
    const std::vector<std::string> heard = logger.heard();
    EXPECT_FALSE(heard.empty());
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "BOOT 1"), 0);

    const std::vector<nlohmann::json> records = history();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records.front()["outcome"], "stopped");
    EXPECT_EQ(records.front()["step"], "image");
}

} // namespace
} // namespace quillon
