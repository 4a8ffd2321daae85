// quillon-cli on a bench of emulated loggers: one quillon-logger-sim with
// --count plays them all, each on its own pseudo-terminal, and one
// quillon-cli updates them at once, in real time; beside it a second
// quillon-cli updates one more logger of the emulator alone. The loggers
// run side by side, so the two runs cost about one Download of real time.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/firmware_image.h"
#include "identify/logger_models.h"
#include "platform/linux/sha256_digest.h"
#include "resources/embedded_resources.h"
#include "tests/support/child_process.h"
#include "tests/support/text_lines.h"

namespace quillon {
namespace {

constexpr const char* kCli = QUILLON_CLI_PATH;
constexpr const char* kSim = QUILLON_SIM_PATH;
constexpr int kCommandWaitMs = 120000;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The emulator playing a bench: its first lines name the devices, every
// later line starts with its logger's device.
class Bench {
public:
    Bench(int count, std::vector<std::string> options)
    {
        std::vector<std::string> argv{kSim, "--log-lines", "--count", std::to_string(count)};
        argv.insert(argv.end(), options.begin(), options.end());
        child_ = std::make_unique<Child>(argv, ChildSetUp{});
        child_->collect(10000,
                        [this, count] { return linesOf(child_->out()).size() >= static_cast<std::size_t>(count); });
        const std::vector<std::string> lines = linesOf(child_->out());
        for (int i = 0; i < count && i < static_cast<int>(lines.size()); ++i) {
            devices_.push_back(lines[static_cast<std::size_t>(i)]);
        }
    }

    const std::vector<std::string>& devices() const { return devices_; }
    const std::string& err() const { return child_->err(); }

    // Stops every logger; each one's verdict (a transfer still under way is
    // judged as it stands) is then in verdict().
    void stop()
    {
        child_->signal(SIGTERM);
        child_->wait(15000);
    }

    // The verdict line of a logger's last transfer, "" when there was none.
    std::string verdict(const std::string& device) const
    {
        std::string found;
        for (const std::string& line : linesOf(child_->out())) {
            if (startsWith(line, device + ": image ")) {
                found = line.substr(device.size() + 2);
            }
        }
        return found;
    }

    std::vector<std::string> heard(const std::string& device) const
    {
        std::vector<std::string> lines;
        const std::string prefix = device + ": heard \"";
        for (const std::string& line : linesOf(child_->out())) {
            if (startsWith(line, prefix) && line.size() > prefix.size()) {
                lines.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
            }
        }
        return lines;
    }

private:
    std::unique_ptr<Child> child_;
    std::vector<std::string> devices_;
};

class CliFleetTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quillon-fleet-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home_ = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    std::unique_ptr<Child> startCli(const std::vector<std::string>& args, bool stdoutClosed = false)
    {
        std::vector<std::string> argv{kCli};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildSetUp setUp;
        setUp.stdoutClosed = stdoutClosed;
        setUp.env = {"XDG_CONFIG_HOME=" + home_, "XDG_STATE_HOME=" + home_ + "/state", "NO_COLOR=1"};
        auto cli = std::make_unique<Child>(argv, setUp);
        EXPECT_TRUE(cli->started());
        return cli;
    }

    // The JSON objects of standard output, one a logger, by device.
    static std::vector<nlohmann::json> objects(const Child& cli)
    {
        std::vector<nlohmann::json> found;
        for (const std::string& line : linesOf(cli.out())) {
            found.push_back(nlohmann::json::parse(line, nullptr, false));
            EXPECT_FALSE(found.back().is_discarded()) << line;
        }
        return found;
    }

    std::vector<nlohmann::json> history()
    {
        const std::unique_ptr<Child> cli = startCli({"history", "--json"});
        EXPECT_EQ(cli->wait(kCommandWaitMs), 0) << cli->err();
        return objects(*cli);
    }

    std::string home_;
};

// The SHA-256 of the image the updater carries for a model in USB mode.
std::string usbImageSha256(const std::string& shortName)
{
    const LoggerModel* model = findModelByShortName(shortName);
    EXPECT_NE(model, nullptr);
    if (model == nullptr) {
        return "";
    }
    FirmwareImage image;
    image.bytes = allocateImageBuffer();
    const EmbeddedResources resources;
    const std::int32_t length = loadFirmwareImage(model->modelCode, ConnectionMode::Usb, image, resources);
    EXPECT_GT(length, 0);
    return length > 0 ? sha256Hex(image.bytes.get(), static_cast<std::size_t>(length)) : "";
}

// The summary line of a device on standard error (under --json).
std::string summaryLine(const std::string& err, const std::string& device)
{
    std::string found;
    for (const std::string& line : linesOf(err)) {
        if (startsWith(line, device + " ")) {
            found = line;
        }
    }
    return found;
}

// Two quillon-cli at once, as a technician may run them, writing one
// history: a single run, the one whole Download of a single run on the real
// programs, and a bench run of six loggers.
//
// The single run is started with standard output closed (`>&-`): the port
// cannot become descriptor 1, so its logger hears the updater's commands
// and the image, and none of the texts meant for the operator. Its logger
// holds no firmware, so the Download goes from the 7 s pause straight to
// the frames, and its model has the smallest USB image. (The version query,
// the probe and the restart on a real pseudo-terminal are the bench's and
// the real Detect's.)
//
// The bench's loggers end in every way a logger can: one is updated, one
// falls silent, one has no bootloader, one port is held by another program,
// the first is named twice; then Ctrl-C stops the two still at work, one in
// the middle of its image and one that has not been restarted yet.
TEST_F(CliFleetTest, ASingleRunAndABenchRunAtOnceEndAsTheirLoggersAndRecordsSay)
{
    // The bench:
    // 1: holds no firmware and takes its (small) image without a restart:
    //    updated first, at about 15 s.
    // 2: the largest image, in transfer from about 13 s to about 24 s.
    // 3: sleeps through its first wake-up and answers 1.5 s late: restarted
    //    only at about 23 s.
    // 4: holds no firmware, and its bootloader falls silent from frame 5:
    //    failed at about 19 s, after the updater's retries.
    // 5: no bootloader.  6: held by another program.
    // 7: the single run's, holding no firmware.
    Bench bench(7, {"--model", "JR4471K,GX485,GX420,JR4471K,GX350,GX485,JR4471K", "--firmware", "1.00",
                    "--bootloader-only@1", "--firmware@2", "3.40", "--firmware@3", "3.40", "--latency@3", "1500",
                    "--asleep-until-identified@3", "--bootloader-only@4", "--silent-from-frame@4", "5", "--firmware@5",
                    "3.40", "--no-bootloader@5", "--bootloader-only@7"});
    ASSERT_EQ(bench.devices().size(), 7U) << bench.err();
    const std::vector<std::string>& d = bench.devices();
    const int holder = ::open(d[5].c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    const std::unique_ptr<Child> single = startCli({"download", "--usb", "--port", d[6], "--yes"}, true);
    const std::unique_ptr<Child> cli =
        startCli({"download", "--usb", "--yes", "--json", "--port", d[0], "--port", d[1], "--port", d[2], "--port",
                  d[3], "--port", d[4], "--port", d[5], "--port", d[0]});
    // Ctrl-C once the first is updated and the fourth has failed.
    ASSERT_TRUE(cli->collect(60000, [&] {
        return contains(cli->err(), d[0] + ": Logger firmware updated") &&
               contains(cli->err(), d[3] + ": Logger is not responding");
    })) << cli->err();
    ASSERT_FALSE(contains(cli->err(), d[2] + ": Entering bootloader")) << "the third logger came too far";
    ASSERT_FALSE(contains(cli->err(), d[1] + ": Logger firmware updated")) << "the second logger came too far";
    cli->signal(SIGINT);
    const std::optional<int> status = cli->wait(kCommandWaitMs);
    const std::optional<int> singleStatus = single->wait(kCommandWaitMs);
    ::close(holder);
    bench.stop();

    EXPECT_EQ(status, 1) << cli->err();
    const std::string& err = cli->err();
    EXPECT_TRUE(contains(err, d[0] + " is named more than once; its logger is updated once")) << err;

    // One object a logger, in the order named, the duplicate once.
    const std::vector<nlohmann::json> results = objects(*cli);
    ASSERT_EQ(results.size(), 6U) << cli->out();
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i]["device"], d[i]);
    }

    // Updated, and the image the logger got is the one sent.
    EXPECT_EQ(results[0]["model"], "JR4471K");
    EXPECT_EQ(results[0]["outcome"], "updated");
    EXPECT_EQ(results[0]["exit_status"], 0);
    EXPECT_EQ(results[0]["logger_left"], "updated");
    EXPECT_EQ(bench.verdict(d[0]), "image received intact: " + std::to_string(results[0]["image_length"].get<int>()) +
                                       " bytes, " + std::to_string(results[0]["frames_acknowledged"].get<int>()) +
                                       " frames, sha256 " + results[0]["image_sha256"].get<std::string>());
    EXPECT_TRUE(contains(summaryLine(err, d[0]), "ok updated")) << summaryLine(err, d[0]);

    // Stopped in transfer, between two frames: the logger holds what it
    // acknowledged, and the history agrees with the logger to the byte.
    EXPECT_EQ(results[1]["model"], "GX485");
    EXPECT_EQ(results[1]["outcome"], "stopped");
    EXPECT_EQ(results[1]["step"], "transfer");
    EXPECT_EQ(results[1]["logger_left"], "part_image");
    EXPECT_TRUE(contains(summaryLine(err, d[1]), "FAIL stopped")) << summaryLine(err, d[1]);
    EXPECT_TRUE(contains(summaryLine(err, d[1]), "in bootloader, part image")) << summaryLine(err, d[1]);
    EXPECT_TRUE(contains(err, d[1] + ": stopped (interrupted): the logger holds only part of the image")) << err;
    const std::string partVerdict = bench.verdict(d[1]);
    EXPECT_TRUE(startsWith(partVerdict, "image not received intact: transfer stopped after ")) << partVerdict;

    // Stopped before its restart: untouched, and it never heard "BOOT 1".
    EXPECT_EQ(results[2]["outcome"], "stopped");
    EXPECT_EQ(results[2]["logger_left"], "untouched");
    EXPECT_TRUE(contains(summaryLine(err, d[2]), "FAIL stopped")) << summaryLine(err, d[2]);
    EXPECT_TRUE(contains(summaryLine(err, d[2]), "untouched")) << summaryLine(err, d[2]);
    EXPECT_TRUE(contains(err, d[2] + ": stopped (interrupted): nothing was sent that changes the logger")) << err;
    const std::vector<std::string> heard = bench.heard(d[2]);
    EXPECT_FALSE(heard.empty());
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "BOOT 1"), 0);

    // Silent from frame 5: 4 frames got through, then the row says why.
    EXPECT_EQ(results[3]["model"], "JR4471K");
    EXPECT_EQ(results[3]["outcome"], "failed");
    EXPECT_EQ(results[3]["step"], "transfer");
    EXPECT_EQ(results[3]["frames_acknowledged"], 4);
    EXPECT_EQ(results[3]["logger_left"], "part_image");
    EXPECT_TRUE(contains(summaryLine(err, d[3]), "Logger is not responding")) << summaryLine(err, d[3]);
    EXPECT_TRUE(startsWith(bench.verdict(d[3]), "image not received intact")) << bench.verdict(d[3]);

    // No bootloader: nothing sent, the logger as it was.
    EXPECT_EQ(results[4]["outcome"], "failed");
    EXPECT_EQ(results[4]["step"], "bootloader");
    EXPECT_EQ(results[4]["logger_left"], "untouched");
    EXPECT_TRUE(contains(summaryLine(err, d[4]), "no bootloader")) << summaryLine(err, d[4]);
    EXPECT_EQ(bench.verdict(d[4]), "");

    // Held by another program: busy, and nothing reached that logger.
    EXPECT_EQ(results[5]["outcome"], "failed");
    EXPECT_EQ(results[5]["step"], "open");
    EXPECT_TRUE(contains(err, d[5] + ": busy: another program holds it")) << err;
    EXPECT_TRUE(bench.heard(d[5]).empty());

    EXPECT_TRUE(contains(err, "1 of 6 loggers reached the goal")) << err;

    // The single run: updated, the image intact, only the protocol heard.
    EXPECT_EQ(singleStatus, 0) << single->err();
    const std::string sha256 = usbImageSha256("JR4471K");
    const std::string singleVerdict = bench.verdict(d[6]);
    EXPECT_TRUE(startsWith(singleVerdict, "image received intact: ")) << singleVerdict;
    EXPECT_TRUE(singleVerdict.ends_with(" sha256 " + sha256)) << singleVerdict;
    // The wake-up (empty lines) and the identification query: nothing else.
    const std::set<std::string> protocol = {"", "## 20"};
    const std::vector<std::string> singleHeard = bench.heard(d[6]);
    EXPECT_EQ(std::count(singleHeard.begin(), singleHeard.end(), "## 20"), 1);
    for (const std::string& line : singleHeard) {
        EXPECT_EQ(protocol.count(line), 1U) << "the logger heard \"" << line << "\"";
    }
    // Neither program stored anything, not even an empty settings folder.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home_) / "Tarvek Instruments"));

    // Every logger's run is in the history, each as its object says, the
    // single run's too.
    const std::vector<nlohmann::json> records = history();
    ASSERT_EQ(records.size(), 7U);
    std::vector<std::string> recorded;
    for (const nlohmann::json& record : records) {
        recorded.push_back(record["device"]);
        for (const nlohmann::json& result : results) {
            if (result["device"] == record["device"]) {
                EXPECT_EQ(record["outcome"], result["outcome"]) << record.dump();
                EXPECT_EQ(record["bytes_acknowledged"], result["bytes_acknowledged"]) << record.dump();
            }
        }
        if (record["device"] == d[1]) {
            EXPECT_TRUE(
                contains(partVerdict, "after " + std::to_string(record["bytes_acknowledged"].get<int>()) + " of "))
                << partVerdict << "\n"
                << record.dump();
        }
        if (record["device"] == d[6]) {
            EXPECT_EQ(record["front_end"], "cli");
            EXPECT_EQ(record["command"], "download");
            EXPECT_EQ(record["connection_mode"], "usb");
            EXPECT_EQ(record["model"], "JR4471K");
            EXPECT_EQ(record["image_id"], 140);
            EXPECT_EQ(record["image_sha256"], sha256);
            EXPECT_EQ(record["image_version"], "1.03");
            EXPECT_EQ(record["outcome"], "updated");
            EXPECT_EQ(record["step"], "");
            EXPECT_EQ(record["message"], "Logger firmware updated to version 1.03");
            EXPECT_EQ(record["bytes_acknowledged"], record["image_length"]);
            // The logger's own count of what it received is the record's.
            const std::string counts = std::to_string(record["image_length"].get<std::int64_t>()) + " bytes, " +
                                       std::to_string(record["frames_acknowledged"].get<std::int64_t>()) + " frames, ";
            EXPECT_TRUE(startsWith(singleVerdict, "image received intact: " + counts)) << singleVerdict << "\n"
                                                                                       << record.dump();
            EXPECT_GT(record["duration_ms"].get<std::int64_t>(), 8000);
        }
    }
    std::sort(recorded.begin(), recorded.end());
    std::vector<std::string> named(d.begin(), d.end());
    std::sort(named.begin(), named.end());
    EXPECT_EQ(recorded, named);
}

TEST_F(CliFleetTest, AllWithoutAnAdapterSaysSoAsASingleRunDoes)
{
    // Only meaningful where no FTDI adapter is plugged in, as on the build machines.
    bool adapter = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/tty", error)) {
        adapter = adapter || startsWith(entry.path().filename().string(), "ttyUSB");
    }
    if (adapter) {
        GTEST_SKIP() << "a USB serial adapter is attached";
    }
    const std::unique_ptr<Child> cli = startCli({"detect", "--all"});
    EXPECT_EQ(cli->wait(kCommandWaitMs), 1);
    EXPECT_TRUE(contains(cli->err(), "quillon-cli: no FTDI USB serial adapter found")) << cli->err();
}

} // namespace
} // namespace quillon
