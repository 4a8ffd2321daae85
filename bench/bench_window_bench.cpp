// The bench window against a bench of emulated GX485 loggers (firmware
// 3.40, so each Download goes without a question), each on a pseudo-terminal
// of its own: Update all for 16 loggers against one alone, in real time.
// The window runs in this process, wired as quillon --bench wires it (the
// Linux serial port, the stoppable clock, the history in SQLite, as many
// loggers at once as the program serves), on Qt's offscreen platform unless
// QT_QPA_PLATFORM names another.
//
//   make bench-window
//   build/bench/bench/quillon_bench_window [COUNT...]    (default: 1 16)
//
// For each count it prints the wall time of Update all (the click to the end
// of the run), its ratio to the first count's (the goal: 16 loggers within
// 1.1 times one), the largest gap between two ticks of a 5 ms timer on the
// window's event loop during the run (what the operator would feel as the
// window standing still), and what the records and the loggers say came of
// the run. Not part of the test suite: it takes about a minute.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/bench_app.h"
#include "platform/linux/run_limits.h"
#include "platform/linux/sqlite_history.h"
#include "platform/linux/stoppable_clock.h"
#include "platform/linux/usb_identity.h"

namespace quillon {
namespace {

// The timer that watches the event loop.
constexpr int kTickMs = 5;

struct Figures {
    double wallS = 0;
    qint64 largestGapMs = 0;
    long ticks = 0;
    std::size_t atOnce = 0;
    int records = 0;
    int updated = 0;
    int intact = 0;
    std::int64_t shortestRunMs = 0;
    std::int64_t longestRunMs = 0;
};

// The emulator's devices, count of them; empty when it named fewer in 10 s.
std::vector<std::string> startLoggers(QProcess& emulator, int count)
{
    emulator.setProcessChannelMode(QProcess::SeparateChannels);
    emulator.start(QStringLiteral(QUILLON_SIM_PROGRAM),
                   {QStringLiteral("--count"), QString::number(count), QStringLiteral("--model"),
                    QStringLiteral("GX485"), QStringLiteral("--firmware"), QStringLiteral("3.40")});
    std::vector<std::string> devices;
    QElapsedTimer waited;
    waited.start();
    while (static_cast<int>(devices.size()) < count && waited.elapsed() < 10000) {
        if (!emulator.canReadLine()) {
            emulator.waitForReadyRead(100);
            continue;
        }
        devices.push_back(emulator.readLine().trimmed().toStdString());
    }
    if (static_cast<int>(devices.size()) < count)
        devices.clear();
    return devices;
}

bool runBench(int count, const QString& home, Figures& figures)
{
    QProcess emulator;
    const std::vector<std::string> devices = startLoggers(emulator, count);
    if (devices.empty()) {
        std::fprintf(stderr, "bench_window_bench: the emulator did not name %d devices: %s\n", count,
                     emulator.readAllStandardError().constData());
        return false;
    }

    StoppableClock clock;
    SqliteHistory history((home + QStringLiteral("/history-%1.sqlite").arg(count)).toStdString());
    const UsbIdentityReader usb;
    // Wired as quillon --bench wires it.
    BenchWindow::Options options = linuxBenchOptions(clock, usb);
    options.ports = devices;
    options.history = &history;
    // Outdated loggers are asked nothing; a box would be a fault of the run.
    options.messageBoxes = [](const std::string& text, BoxKind kind) {
        std::fprintf(stderr, "bench_window_bench: unexpected box: %s\n", text.c_str());
        return hasYesNo(kind) ? MessageAnswer::No : MessageAnswer::Ok;
    };
    BenchWindow window(std::move(options));
    window.show();
    QApplication::processEvents();

    QElapsedTimer since;
    qint64 lastTick = -1;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(kTickMs);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = since.elapsed();
        if (lastTick >= 0)
            figures.largestGapMs = std::max(figures.largestGapMs, now - lastTick);
        lastTick = now;
        ++figures.ticks;
    });
    QEventLoop loop;
    QObject::connect(&window, &BenchWindow::runEnded, &loop, &QEventLoop::quit);

    QElapsedTimer wall;
    since.start();
    ticker.start();
    wall.start();
    window.updateAllButton()->click();
    if (window.running())
        loop.exec();
    figures.wallS = static_cast<double>(wall.elapsed()) / 1000.0;
    ticker.stop();
    figures.atOnce = loggersAtOnce(devices.size());

    emulator.terminate();
    emulator.waitForFinished(15000);
    const QByteArray said = emulator.readAllStandardOutput();
    figures.intact = static_cast<int>(said.count("image received intact"));
    const std::vector<UpdateRecord> records = history.recent(0, "").records;
    figures.records = static_cast<int>(records.size());
    for (const UpdateRecord& record : records) {
        figures.updated += record.outcome == "updated" ? 1 : 0;
        figures.shortestRunMs =
            figures.shortestRunMs == 0 ? record.durationMs : std::min(figures.shortestRunMs, record.durationMs);
        figures.longestRunMs = std::max(figures.longestRunMs, record.durationMs);
    }
    return true;
}

} // namespace
} // namespace quillon

int main(int argc, char** argv)
{
    using namespace quillon;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const int count = std::atoi(argv[i]);
        if (count < 1 || count > 64) {
            std::fprintf(stderr, "usage: quillon_bench_window [COUNT...]   (each 1 to 64; default: 1 16)\n");
            return 2;
        }
        counts.push_back(count);
    }
    if (counts.empty())
        counts = {1, 16};
    QApplication application(argc, argv);
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "bench_window_bench: no temporary folder\n");
        return 1;
    }

    std::printf("event loop: a %d ms timer in the window's process, on Qt's %s platform\n", kTickMs,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-8s %7s %8s %6s %15s %7s %8s %7s %22s\n", "loggers", "at once", "wall s", "x one", "largest gap ms",
                "ticks", "updated", "intact", "run s/logger (min-max)");
    double firstWall = 0;
    bool allWell = true;
    for (const int count : counts) {
        Figures figures;
        if (!runBench(count, home.path(), figures))
            return 1;
        if (firstWall == 0)
            firstWall = figures.wallS;
        std::printf("%-8d %7zu %8.2f %6.2f %15lld %7ld %5d/%-2d %5d/%-2d %10.2f-%.2f\n", count, figures.atOnce,
                    figures.wallS, figures.wallS / firstWall, static_cast<long long>(figures.largestGapMs),
                    figures.ticks, figures.updated, count, figures.intact, count,
                    static_cast<double>(figures.shortestRunMs) / 1000.0,
                    static_cast<double>(figures.longestRunMs) / 1000.0);
        std::fflush(stdout);
        allWell = allWell && figures.updated == count && figures.intact == count;
    }
    if (!allWell)
        std::printf("not every logger was updated intact: the figures above are not a bench's\n");
    return allWell ? 0 : 1;
}
