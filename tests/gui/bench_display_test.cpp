// quillon --bench on a real X server (Xvfb under openbox, started here)
// against a bench of emulated loggers, each on a pseudo-terminal of its own,
// driven by the keyboard as an operator drives it. The loggers' own words
// (what each heard, and whether the image it rebuilt is the carried one)
// are set against the records the window leaves in the history.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTableView>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "gui/bench_window.h"
#include "tests/gui/real_display_rig.h"
#include "tests/gui/x_display.h"

namespace quillon::guitest {
namespace {

const std::string kBenchTitle = "Quillon: bench of loggers";

// Where each row's progress cell stands in the bench window: the same window
// in this process, laid out with the same fonts, tells.
std::vector<QRect> progressCells(int rows)
{
    BenchWindow::Options options;
    for (int i = 0; i < rows; ++i)
        options.ports.push_back("/dev/pts/" + std::to_string(900 + i));
    options.lines = [](const std::string&) -> std::unique_ptr<BenchLine> { return nullptr; };
    BenchWindow window(std::move(options));
    window.show();
    QCoreApplication::processEvents();
    std::vector<QRect> cells;
    for (int row = 0; row < rows; ++row) {
        const QRect cell = window.table()->visualRect(window.rows().index(row, BenchRows::Progress));
        cells.emplace_back(window.table()->viewport()->mapTo(&window, cell.topLeft()), cell.size());
    }
    return cells;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The frames a verdict line counts: "... 983 frames, sha256 ..." or
// "... (99 frames)".
std::optional<std::int64_t> framesIn(const std::string& verdict)
{
    static const std::regex frames("([0-9]+) frames");
    std::smatch match;
    if (!std::regex_search(verdict, match, frames))
        return std::nullopt;
    return std::stoll(match[1].str());
}

std::map<std::string, UpdateRecord> byDevice(const std::vector<UpdateRecord>& records)
{
    std::map<std::string, UpdateRecord> found;
    for (const UpdateRecord& record : records)
        found.emplace(record.device, record);
    return found;
}

// One bench: the emulator with its loggers, and quillon --bench with a port
// for each.
class RealDisplayBench : public RealDisplayRig {
protected:
    // count loggers of the emulator started with arguments (--count is
    // added), the bench window open on them and active.
    void startBench(const QStringList& arguments, int count)
    {
        QStringList all = {QStringLiteral("--count"), QString::number(count), QStringLiteral("--log-lines")};
        all << arguments;
        devices_ = startLoggers(all, count);
        ASSERT_EQ(static_cast<int>(devices_.size()), count);
        QStringList bench = {QStringLiteral("--bench")};
        for (const QString& device : devices_)
            bench << QStringLiteral("--port") << device;
        window_ = startProgram(bench, kBenchTitle);
        ASSERT_NE(window_, 0U);
        cells_ = progressCells(count);
    }

    std::string device(std::size_t i) const { return devices_.at(i).toStdString(); }

    // Everything the emulator has printed so far.
    const std::string& loggersSaid()
    {
        while (sim_->waitForReadyRead(10)) {
        }
        said_ += sim_->readAllStandardOutput().toStdString();
        return said_;
    }

    // The lines of one logger, without its device.
    std::vector<std::string> linesOf(const std::string& device)
    {
        std::vector<std::string> own;
        const std::string prefix = device + ": ";
        for (const std::string& line : splitLines(loggersSaid())) {
            if (line.rfind(prefix, 0) == 0)
                own.push_back(line.substr(prefix.size()));
        }
        return own;
    }

    bool heard(const std::string& device, const std::string& text)
    {
        for (const std::string& line : linesOf(device)) {
            if (line == "heard \"" + text + "\"")
                return true;
        }
        return false;
    }

    // The verdict of the logger's last transfer, "" when it had none.
    std::string verdict(const std::string& device)
    {
        std::string last;
        for (const std::string& line : linesOf(device)) {
            if (line.rfind("image ", 0) == 0)
                last = line;
        }
        return last;
    }

    // Stops the emulator: a transfer still under way is judged as it stands,
    // and every verdict is printed.
    void stopLoggers()
    {
        ::kill(static_cast<pid_t>(sim_->processId()), SIGTERM);
        sim_->waitForFinished(15000);
        loggersSaid();
    }

    // The rows' progress bars have begun to fill: the transfer is under way
    // in each of them.
    bool barsFill(const std::vector<std::size_t>& rows)
    {
        const QRect at = client_->geometryOf(window_);
        const QImage screen = client_->grabScreen();
        for (const std::size_t row : rows) {
            const QRect cell = cells_.at(row);
            const QColor colour = screen.pixelColor(at.topLeft() + cell.topLeft() + QPoint(6, cell.height() / 2));
            if (!(colour.blue() > colour.red() + 40))
                return false;
        }
        return true;
    }

    std::vector<std::size_t> allRows() const
    {
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < devices_.size(); ++i)
            rows.push_back(i);
        return rows;
    }

    // The bench window as the screen shows it.
    QImage windowShot()
    {
        const QImage screen = client_->grabScreen();
        return screen.copy(client_->geometryOf(window_).intersected(screen.rect()));
    }

    std::vector<QString> devices_;
    std::uint32_t window_ = 0;
    std::vector<QRect> cells_;
    std::string said_;
};

// Eight tilt loggers (a small image, so the run is short) updated at once by Update all: the six healthy ones receive
// the carried image intact, the one that falls silent at frame 100 fails in
// the transfer with the 99 frames it took, the one without a bootloader is
// refused before anything changes it. The desktop's pings are answered all
// the while.
TEST_F(RealDisplayBench, UpdateAllOfEightLoggersUpdatesTheHealthyAndFailsTheFaultyWithTheirReasons)
{
    constexpr std::size_t kSilent = 2;
    constexpr std::size_t kNoBootloader = 5;
    startBench({QStringLiteral("--model"), QStringLiteral("JR4471K"), QStringLiteral("--firmware"),
                QStringLiteral("1.00"), QStringLiteral("--silent-from-frame@3"), QStringLiteral("100"),
                QStringLiteral("--no-bootloader@6")},
               8);
    if (HasFatalFailure())
        return;

    Pinger pinger(display_->name(), window_);
    QElapsedTimer clock;
    clock.start();
    key(QStringLiteral("alt+u"));
    // Mid-run, every row with a bootloader shows its bar.
    std::vector<std::size_t> transferring = allRows();
    std::erase(transferring, kNoBootloader);
    ASSERT_TRUE(waitFor([&] { return barsFill(transferring); }, 60000)) << "the transfers did not show";
    const qint64 transferAt = clock.elapsed();
    saveShot(windowShot(), QStringLiteral("bench-eight-loggers-mid-run.png"));

    ASSERT_TRUE(waitFor([&] { return history().size() == 8; }, 90000)) << history().size() << " records";
    const qint64 endAt = clock.elapsed();
    if (!qgetenv("QUILLON_SHOT_DIR").isEmpty()) {
        // The rows with their results.
        QThread::msleep(500);
        saveShot(windowShot(), QStringLiteral("bench-eight-loggers-after-run.png"));
    }
    // The History tab shows the run.
    key(QStringLiteral("alt+h"));
    QThread::msleep(700);
    saveShot(windowShot(), QStringLiteral("bench-history-after-run.png"));
    pinger.finish();
    stopLoggers();

    const std::map<std::string, UpdateRecord> records = byDevice(history());
    ASSERT_EQ(records.size(), 8U);
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        if (i == kSilent || i == kNoBootloader)
            continue;
        SCOPED_TRACE(device(i));
        const UpdateRecord& record = records.at(device(i));
        const std::string said = verdict(device(i));
        EXPECT_EQ(said.rfind("image received intact: ", 0), 0U) << said;
        EXPECT_EQ(record.outcome, "updated") << record.message;
        EXPECT_EQ(record.frontEnd, "window");
        EXPECT_EQ(record.command, "download");
        EXPECT_EQ(record.imageVersion, "1.03");
        // The image the logger rebuilt is the one the record names, frame
        // for frame.
        EXPECT_NE(said.find("sha256 " + record.imageSha256), std::string::npos) << said;
        EXPECT_EQ(framesIn(said), record.framesAcknowledged) << said;
    }

    const UpdateRecord& silent = records.at(device(kSilent));
    EXPECT_EQ(silent.outcome, "failed") << silent.message;
    EXPECT_EQ(silent.step, "transfer");
    EXPECT_EQ(silent.framesAcknowledged, 99);
    const std::string silentSaid = verdict(device(kSilent));
    EXPECT_EQ(silentSaid.rfind("image not received intact: ", 0), 0U) << silentSaid;
    EXPECT_EQ(framesIn(silentSaid), 99) << silentSaid;

    // Refused at the bootloader: no restart was sent and no frame went.
    const UpdateRecord& refused = records.at(device(kNoBootloader));
    EXPECT_EQ(refused.outcome, "failed") << refused.message;
    EXPECT_EQ(refused.step, "bootloader");
    EXPECT_EQ(refused.framesAcknowledged, 0);
    EXPECT_EQ(refused.bytesAcknowledged, 0);
    EXPECT_FALSE(heard(device(kNoBootloader), "BOOT 1"));
    EXPECT_EQ(verdict(device(kNoBootloader)), "");

    std::fprintf(stderr,
                 "event loop: %d pings over %lld ms (bars from %lld ms, last record at %lld ms), slowest answer %d "
                 "ms, %d lost\n",
                 pinger.pings(), static_cast<long long>(clock.elapsed()), static_cast<long long>(transferAt),
                 static_cast<long long>(endAt), pinger.slowest(), pinger.lost());
    std::fprintf(stderr, "answers of 50 ms and more (ms@ms since the first ping):%s\n", pinger.slowAnswers().c_str());
    RecordProperty("slowest_ping_ms", pinger.slowest());
    EXPECT_EQ(pinger.lost(), 0);
    // The same bound as the single window's: room for the single slow
    // answers a sanitized build on a shared two-core machine gives at any
    // moment, none for a wait the window would sit out.
    EXPECT_LT(pinger.slowest(), 250);
    EXPECT_GT(pinger.pings(), 200);
}

// Stop (Alt+S) in the middle of the frames: every row ends between two
// frames, its record counts the frames its logger took, and no logger has
// a whole image.
TEST_F(RealDisplayBench, StopEndsEveryRowBetweenFramesAndEachRecordCountsWhatItsLoggerTook)
{
    startBench(
        {QStringLiteral("--model"), QStringLiteral("JR4471K"), QStringLiteral("--firmware"), QStringLiteral("1.00")},
        3);
    if (HasFatalFailure())
        return;
    key(QStringLiteral("alt+u"));
    ASSERT_TRUE(waitFor([&] { return barsFill(allRows()); }, 60000)) << "the transfers did not show";
    key(QStringLiteral("alt+s"));
    ASSERT_TRUE(waitFor([&] { return history().size() == 3; }, 30000)) << history().size() << " records";
    stopLoggers();

    const std::map<std::string, UpdateRecord> records = byDevice(history());
    ASSERT_EQ(records.size(), 3U);
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        SCOPED_TRACE(device(i));
        const UpdateRecord& record = records.at(device(i));
        const std::string said = verdict(device(i));
        EXPECT_EQ(record.outcome, "stopped") << record.message;
        EXPECT_EQ(record.step, "transfer");
        EXPECT_GT(record.framesAcknowledged, 0);
        EXPECT_LT(record.bytesAcknowledged, record.imageLength);
        EXPECT_EQ(said.rfind("image not received intact: ", 0), 0U) << said;
        EXPECT_EQ(framesIn(said), record.framesAcknowledged) << said;
    }
}

// Two loggers that already run the carried version: with both boxes
// unticked, Update all declines them before the bootloader; with "Reload
// the same version" ticked (Alt+R), the next Update all loads it again.
TEST_F(RealDisplayBench, LoggersAtTheCarriedVersionAreDeclinedUntilReloadIsTicked)
{
    startBench(
        {QStringLiteral("--model"), QStringLiteral("JR4471K"), QStringLiteral("--firmware"), QStringLiteral("1.03")},
        2);
    if (HasFatalFailure())
        return;
    key(QStringLiteral("alt+u"));
    ASSERT_TRUE(waitFor([&] { return history().size() == 2; }, 60000)) << history().size() << " records";
    for (const UpdateRecord& record : history()) {
        SCOPED_TRACE(record.device);
        EXPECT_EQ(record.outcome, "declined") << record.message;
        EXPECT_EQ(record.step, "question");
        EXPECT_EQ(record.versionFound, "1.03");
        EXPECT_FALSE(heard(record.device, "BOOT 1"));
    }

    key(QStringLiteral("alt+r"));
    key(QStringLiteral("alt+u"));
    ASSERT_TRUE(waitFor([&] { return history().size() == 4; }, 90000)) << history().size() << " records";
    stopLoggers();
    const std::vector<UpdateRecord> records = history();
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        SCOPED_TRACE(device(i));
        // The newest records first.
        const UpdateRecord& again = records[0].device == device(i) ? records[0] : records[1];
        ASSERT_EQ(again.device, device(i));
        EXPECT_EQ(again.outcome, "updated") << again.message;
        EXPECT_TRUE(heard(device(i), "BOOT 1"));
        const std::string said = verdict(device(i));
        EXPECT_EQ(said.rfind("image received intact: ", 0), 0U) << said;
        EXPECT_NE(said.find("sha256 " + again.imageSha256), std::string::npos) << said;
    }
}

// SIGTERM in the middle of the frames is a Yes to the close question: every
// row stops between two frames, standard error says where each logger is
// left (nobody may be at the screen), every record is written, and the
// program ends with status 0.
TEST_F(RealDisplayBench, SigtermDuringARunStopsEveryRowSaysWhereEachLoggerIsAndEndsCleanly)
{
    startBench(
        {QStringLiteral("--model"), QStringLiteral("JR4471K"), QStringLiteral("--firmware"), QStringLiteral("1.00")},
        2);
    if (HasFatalFailure())
        return;
    key(QStringLiteral("alt+u"));
    ASSERT_TRUE(waitFor([&] { return barsFill(allRows()); }, 60000)) << "the transfers did not show";
    ::kill(static_cast<pid_t>(quillon_->processId()), SIGTERM);
    ASSERT_TRUE(quillon_->waitForFinished(20000)) << "the program outlived SIGTERM";
    EXPECT_EQ(quillon_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quillon_->exitCode(), 0);
    const std::string said = quillon_->readAllStandardError().toStdString();
    EXPECT_NE(said.find("quillon: Stopped. Where each logger is left:\n"), std::string::npos) << said;
    stopLoggers();

    const std::map<std::string, UpdateRecord> records = byDevice(history());
    ASSERT_EQ(records.size(), 2U);
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        SCOPED_TRACE(device(i));
        const UpdateRecord& record = records.at(device(i));
        EXPECT_EQ(record.outcome, "stopped") << record.message;
        EXPECT_GT(record.framesAcknowledged, 0);
        EXPECT_EQ(framesIn(verdict(device(i))), record.framesAcknowledged) << verdict(device(i));
        EXPECT_NE(said.find(device(i) + ": in its bootloader with part of the image\n"), std::string::npos) << said;
    }
}

} // namespace
} // namespace quillon::guitest
