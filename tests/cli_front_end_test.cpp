// quillon-cli's front end around whole Downloads, in process on virtual
// time: what the operator and a script see and what the history keeps when
// the logger takes the image, falls silent, is cut short, when the trace
// reader pauses, when the history is damaged or cannot be written, and when
// two commands run at once. The real programs on a pseudo-terminal are
// tested in cli_end_to_end_test.cpp.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/history_json.h"
#include "platform/linux/sha256_digest.h"
#include "platform/linux/sqlite_history.h"
#include "tests/support/cli_harness.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_lines.h"

namespace quillon {
namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string sha256Of(const std::vector<std::uint8_t>& bytes)
{
    return sha256Hex(bytes.data(), bytes.size());
}

TEST(CliFrontEnd, Rs232DownloadDeliversTheGx110ImageIntactAndRecordsIt)
{
    CliHarness h(loggerOf("GX110", "1.73", ConnectionMode::Rs232));
    EXPECT_EQ(h.run({"download", "--rs232", "--yes"}), 0) << h.err.text();

    const std::vector<std::string> out = linesOf(h.out.text());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "Logger firmware updated to version 1.73");
    EXPECT_TRUE(h.logger.verdict().intact) << h.logger.verdict().problem;

    const std::vector<std::uint8_t> image = carriedImage(kRs232ImageResource);
    ASSERT_EQ(image.size(), 37416U);
    ASSERT_EQ(h.history.records.size(), 1U);
    const UpdateRecord& record = h.history.records.front();
    EXPECT_EQ(record.command, "download");
    EXPECT_EQ(record.connectionMode, "rs232");
    EXPECT_EQ(record.device, "COM1:");
    EXPECT_EQ(record.model, "GX110");
    EXPECT_EQ(record.imageId, kRs232ImageResource);
    EXPECT_EQ(record.imageSha256, sha256Of(image));
    EXPECT_EQ(record.imageVersion, "1.73");
    EXPECT_EQ(record.outcome, "updated");
    EXPECT_EQ(record.step, "");
    EXPECT_EQ(record.bytesAcknowledged, 37416);
    EXPECT_EQ(record.imageLength, 37416);
    EXPECT_EQ(record.message, "Logger firmware updated to version 1.73");
    // The whole run on virtual time, its fixed pauses included.
    EXPECT_EQ(record.durationMs, static_cast<std::int64_t>(h.clock.nowMs() - VirtualClock::kStartMs));
    EXPECT_GT(record.durationMs, 8000);
}

// The bootloader falls silent from frame 5: four frames acknowledged, the
// counts on the failure line, the logger's fault on the last, and the record
// says where it failed.
TEST(CliFrontEnd, DownloadThatMeetsASilentBootloaderFailsWithTheLoggersFault)
{
    LoggerProfile profile = loggerOf("GX485", "3.40");
    profile.silentFromFrame = 5;
    CliHarness h(profile);
    EXPECT_EQ(h.run({"download", "--usb", "--yes"}), 1) << h.err.text();

    const std::vector<std::string> out = linesOf(h.out.text());
    ASSERT_GE(out.size(), 2U);
    // "Firmware update failed <bytes> 4 <bytes>."
    const std::string& failed = out[out.size() - 2];
    EXPECT_TRUE(failed.starts_with("Firmware update failed ")) << failed;
    std::istringstream numbers(failed.substr(std::string("Firmware update failed ").size()));
    long bytes = -1;
    long frames = -1;
    long offset = -1;
    numbers >> bytes >> frames >> offset;
    EXPECT_EQ(frames, 4);
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(bytes, offset);
    EXPECT_EQ(out.back(), "Logger is not responding.");
    EXPECT_FALSE(h.logger.verdict().intact);
    EXPECT_EQ(h.logger.verdict().frames, 4);

    ASSERT_EQ(h.history.records.size(), 1U);
    const UpdateRecord& record = h.history.records.front();
    EXPECT_EQ(record.outcome, "failed");
    EXPECT_EQ(record.step, "transfer");
    EXPECT_EQ(record.framesAcknowledged, 4);
    EXPECT_EQ(record.bytesAcknowledged, bytes);
    EXPECT_EQ(record.message, failed + "\r\nLogger is not responding.");
}

// A GX155B whose identification line breaks off past the reply deadline:
// its name is cut to "GX155", a model whose image it must never get.
TEST(CliFrontEnd, ASlowGx155bIsNeverPutIntoItsBootloader)
{
    LoggerProfile profile = loggerOf("GX155B", "1.10");
    profile.asleepUntilIdentified = true;
    profile.identificationBreakAt = 19;
    CliHarness h(profile);
    EXPECT_EQ(h.run({"download", "--usb", "--yes"}), 1) << h.err.text();

    EXPECT_FALSE(contains(h.sentSoFar(), "BOOT 1")) << h.sentSoFar();
    EXPECT_EQ(h.logger.framesReceived(), 0);
    const std::string out = h.out.text();
    EXPECT_FALSE(contains(out, "Model: GX155\n")) << out;
    EXPECT_TRUE(contains(out, "The logger's answer was cut short.")) << out;
}

// A trace reader that takes nothing while the logger takes the image (a
// pager waiting for its operator) does not hold the transfer: the command
// gets to its end and its record while the trace waits, and once read the
// trace is complete. --json answers with the record the history keeps.
TEST(CliFrontEnd, TraceReaderThatPausesDoesNotHoldTheTransfer)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const int pipeSize = ::fcntl(pipeFds[1], F_GETPIPE_SZ);
    ASSERT_GT(pipeSize, 0);
    cli::TerminalStream errPipe(pipeFds[1]);

    CliHarness h(loggerOf("GX485", "3.40"));
    h.errOverride = &errPipe;
    std::mutex mutex;
    std::condition_variable changed;
    bool recorded = false;
    bool runEnded = false;
    h.history.onAppend = [&](const UpdateRecord&) {
        const std::lock_guard<std::mutex> lock(mutex);
        recorded = true;
        changed.notify_all();
    };

    bool recordedBeforeReading = false;
    std::string trace;
    std::thread reader([&] {
        {
            // The reader pauses until the command has left its record. Should
            // the command wait for the reader instead, it never does: after
            // a long while the reader reads after all, so the test fails
            // rather than hangs.
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return recorded || runEnded; });
            recordedBeforeReading = recorded;
        }
        char buffer[65536];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            trace.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const int status = h.run({"download", "--usb", "--yes", "--trace", "--json"});
    {
        const std::lock_guard<std::mutex> lock(mutex);
        runEnded = true;
        changed.notify_all();
    }
    ::close(pipeFds[1]);
    reader.join();
    ::close(pipeFds[0]);

    EXPECT_TRUE(recordedBeforeReading) << "the command waited for the trace reader";
    EXPECT_EQ(status, 0) << trace.substr(trace.size() > 2000 ? trace.size() - 2000 : 0);
    EXPECT_TRUE(h.logger.verdict().intact) << h.logger.verdict().problem;
    EXPECT_EQ(h.logger.verdict().frames, 983);
    // Far more than the pipe holds: the reader's pause was felt.
    EXPECT_GT(trace.size(), 4 * static_cast<std::size_t>(pipeSize));
    // Every frame's answer is in the trace, and no line was lost.
    const std::vector<std::string> lines = linesOf(trace);
    const std::string answer = "] <- 11";
    const auto answers = std::count_if(lines.begin(), lines.end(), [&answer](const std::string& line) {
        return line.size() > answer.size() && line.ends_with(answer);
    });
    EXPECT_EQ(answers, 983);
    EXPECT_FALSE(contains(trace, "trace lines")) << "trace lines were lost";

    // Standard output holds the one object: the record and the program's
    // own two fields.
    ASSERT_EQ(h.history.records.size(), 1U);
    const UpdateRecord& record = h.history.records.front();
    EXPECT_EQ(record.outcome, "updated");
    EXPECT_EQ(h.out.text(), cli::outcomeJsonLine(record, "updated", 0) + "\n");
    const nlohmann::json object = nlohmann::json::parse(h.out.text());
    EXPECT_EQ(object["logger_left"], "updated");
    EXPECT_EQ(object["exit_status"], 0);
}

// A damaged history file is set aside and a new one started; one that cannot
// be written costs one warning line. Neither changes what the command does,
// shows or returns. The Download here stops at the reload question.
TEST(CliFrontEnd, DamagedOrUnwritableHistoryChangesNothing)
{
    TempFolder home;
    ASSERT_TRUE(home.ok());
    const std::filesystem::path file = home.path() / "quillon/history.sqlite";
    const std::string words = "not a database: notes a technician left in the wrong file\n";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << words;
    SqliteHistory damaged(file.string());
    {
        CliHarness h(loggerOf("GX485", "3.50"));
        h.historyLog = &damaged;
        EXPECT_EQ(h.run({"download", "--usb", "--no"}), 1) << h.err.text();
        const std::vector<std::string> out = linesOf(h.out.text());
        ASSERT_GE(out.size(), 3U);
        EXPECT_EQ(out[out.size() - 3], "Current firmware 3.50 detected.");
        EXPECT_EQ(out.back(), "Do you want to reload the firmware? No (--no)");
        const std::string err = h.err.text();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(err.starts_with("quillon-cli: ")) << err;
    }
    // The damaged file is kept for inspection, as it was.
    int setAside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with("history.sqlite.corrupt-")) {
            ++setAside;
            std::ifstream kept(entry.path());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), words);
        }
    }
    EXPECT_EQ(setAside, 1);
    const HistoryReading reading = damaged.recent(0, "");
    EXPECT_EQ(reading.warning, "");
    ASSERT_EQ(reading.records.size(), 1U);
    EXPECT_EQ(reading.records.front().outcome, "declined");
    EXPECT_EQ(reading.records.front().step, "question");
    EXPECT_EQ(reading.records.front().versionFound, "3.50");
    EXPECT_EQ(reading.records.front().imageId, 148);

    SqliteHistory unwritable("/dev/null/state/quillon/history.sqlite");
    CliHarness h(loggerOf("GX485", "3.50"));
    h.historyLog = &unwritable;
    EXPECT_EQ(h.run({"detect", "--usb"}), 0) << h.err.text();
    const std::vector<std::string> out = linesOf(h.out.text());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "Upgrade not required.");
    const std::string err = h.err.text();
    EXPECT_TRUE(err.starts_with("quillon-cli: history not written: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Two commands at once, each with its own logger, write one history file:
// both records are kept. (Two processes writing one file at once are
// tested in sqlite_history_test.cpp.)
TEST(CliFrontEnd, TwoCommandsAtOnceEachKeepTheirRecord)
{
    TempFolder home;
    ASSERT_TRUE(home.ok());
    const std::string file = (home.path() / "history.sqlite").string();
    SqliteHistory firstHistory(file);
    SqliteHistory secondHistory(file);
    CliHarness first(loggerOf("GX485", "3.50"));
    CliHarness second(loggerOf("GX420", "3.48"));
    first.historyLog = &firstHistory;
    second.historyLog = &secondHistory;
    second.ports.addDevice("/dev/pts/7");

    int firstStatus = -1;
    std::thread other([&first, &firstStatus] { firstStatus = first.run({"detect", "--usb"}); });
    const int secondStatus = second.run({"detect", "--usb", "--port", "/dev/pts/7"});
    other.join();
    EXPECT_EQ(firstStatus, 0) << first.err.text();
    EXPECT_EQ(secondStatus, 0) << second.err.text();

    std::set<std::pair<std::string, std::string>> recorded;
    for (const UpdateRecord& record : firstHistory.recent(0, "").records) {
        recorded.emplace(record.device, record.model);
    }
    const std::set<std::pair<std::string, std::string>> expected = {{"ttyUSB0", "GX485"}, {"/dev/pts/7", "GX420"}};
    EXPECT_EQ(recorded, expected);
}

} // namespace
} // namespace quillon
