#pragma once

// What the tests of the programs on a real X server share: the server itself
// (Xvfb under openbox, started once for a suite), a home of folders for each
// test, the programs started with that home and display, synthetic input,
// and a desktop that pings the window the way a real one checks that it is
// alive.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/history_log.h"
#include "platform/linux/sqlite_history.h"
#include "tests/gui/x_display.h"

namespace quillon::guitest {

class RealDisplayRig : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new XDisplay; }
    static void TearDownTestSuite()
    {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override
    {
        if (!display_->ok())
            GTEST_SKIP() << "no X server for the window's tests: " << display_->error();
        client_ = std::make_unique<XClient>(display_->name());
        ASSERT_TRUE(client_->ok());
        ASSERT_TRUE(home_.isValid());
    }

    void TearDown() override
    {
        if (HasFailure() && quillon_ != nullptr)
            std::fprintf(stderr, "quillon said:\n%s\n", quillon_->readAllStandardError().constData());
        for (auto& process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // A folder of the test's home; under names a home of its own inside it,
    // for a window that runs beside others.
    QString folder(const char* name, const QString& under = {}) const
    {
        const QString relative = QString::fromLatin1(name);
        return home_.filePath(under.isEmpty() ? relative : under + QLatin1Char('/') + relative);
    }

    QProcessEnvironment environment(const QString& scale = {}, const QString& under = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_->name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder("config", under));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder("runtime", under));
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder("state", under));
        env.remove(QStringLiteral("SESSION_MANAGER"));
        if (!scale.isEmpty())
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        // Qt's X11 platform looks for the desktop's D-Bus, and libdbus keeps
        // a buffer until the process ends: not a leak of ours.
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions());
        return env;
    }

    QString suppressions() const
    {
        const QString path = folder("lsan-suppressions");
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write("leak:libdbus-1.so\n");
        return path;
    }

    QProcess& launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
    {
        const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(program, arguments);
        process->waitForStarted(10000);
        processes_.push_back(std::move(process));
        return *processes_.back();
    }

    // Emulated loggers on pseudo-terminals, count of them; their devices, in
    // the emulator's order (fewer when it did not name them all in time).
    std::vector<QString> startLoggers(const QStringList& arguments, int count)
    {
        QProcess& sim = launch(QStringLiteral(QUILLON_SIM_PROGRAM), arguments, environment());
        sim_ = &sim;
        std::vector<QString> devices;
        QElapsedTimer timer;
        timer.start();
        while (static_cast<int>(devices.size()) < count && timer.elapsed() < 10000) {
            if (!sim.canReadLine()) {
                sim.waitForReadyRead(100);
                continue;
            }
            devices.push_back(QString::fromLatin1(sim.readLine().trimmed()));
        }
        return devices;
    }

    // An emulated logger on a pseudo-terminal; its device.
    QString startLogger(const QStringList& arguments)
    {
        const std::vector<QString> devices = startLoggers(arguments, 1);
        return devices.empty() ? QString() : devices.front();
    }

    // The program's window titled title, shown, managed and active; its X
    // window.
    std::uint32_t startProgram(const QStringList& arguments, const std::string& title, const QString& scale = {},
                               const QString& under = {})
    {
        QProcess& quillon = launch(QStringLiteral(QUILLON_PROGRAM), arguments, environment(scale, under));
        quillon_ = &quillon;
        std::uint32_t window = 0;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000 && quillon.state() != QProcess::NotRunning) {
            window = client_->mainWindowOf(quillon.processId(), title);
            if (window != 0 && client_->isViewable(window))
                break;
            QThread::msleep(50);
        }
        if (window != 0)
            activate(window);
        return window;
    }

    static QString id(std::uint32_t window) { return QString::number(window); }

    void activate(std::uint32_t window)
    {
        xdotool(display_->name(), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id(window)});
    }

    void click(std::uint32_t window, QPoint at)
    {
        xdotool(display_->name(),
                {QStringLiteral("mousemove"), QStringLiteral("--window"), id(window), QString::number(at.x()),
                 QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }

    void key(const QString& keys) { xdotool(display_->name(), {QStringLiteral("key"), keys}); }

    std::vector<UpdateRecord> history(const QString& under = {}) const
    {
        const SqliteHistory store(folder("state", under).toStdString() + "/quillon/history.sqlite");
        return store.recent(0, "").records;
    }

    bool waitFor(const std::function<bool()>& done, int limitMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > limitMs)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    void saveShot(const QImage& image, const QString& name)
    {
        const QByteArray dir = qgetenv("QUILLON_SHOT_DIR");
        if (!dir.isEmpty())
            image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
    }

    inline static XDisplay* display_ = nullptr;
    std::unique_ptr<XClient> client_;
    QTemporaryDir home_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    QProcess* sim_ = nullptr;
    QProcess* quillon_ = nullptr;
};

// Pings the window as the desktop does, every 20 ms, on a connection of its
// own, and keeps the slowest answer of each phase (the command's waits, then
// the transfer and its success box).
class Pinger {
public:
    Pinger(const QString& display, std::uint32_t window)
        : thread_([this, display, window] {
              XClient client(display);
              QElapsedTimer since;
              since.start();
              while (!stop_) {
                  const qint64 sentAt = since.elapsed();
                  const int ms = client.ping(window, 5000);
                  if (ms >= 50) {
                      const std::lock_guard<std::mutex> lock(slowMutex_);
                      slow_ += " " + std::to_string(ms) + "@" + std::to_string(sentAt);
                  }
                  std::atomic<int>& slowest = transferPhase_ ? slowestInTransfer_ : slowest_;
                  if (ms < 0)
                      ++lost_;
                  else
                      slowest = std::max(slowest.load(), ms);
                  ++answered_;
                  QThread::msleep(20);
              }
          })
    {
    }
    ~Pinger() { finish(); }
    void finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // From now on the answers count for the transfer.
    void transferBegins() { transferPhase_ = true; }
    int slowest() const { return slowest_; }
    int slowestInTransfer() const { return slowestInTransfer_; }
    int lost() const { return lost_; }
    int pings() const { return answered_; }
    // The answers of 50 ms and more, as "ms@when".
    std::string slowAnswers()
    {
        const std::lock_guard<std::mutex> lock(slowMutex_);
        return slow_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> transferPhase_{false};
    std::atomic<int> slowest_{0};
    std::atomic<int> slowestInTransfer_{0};
    std::atomic<int> lost_{0};
    std::atomic<int> answered_{0};
    std::mutex slowMutex_;
    std::string slow_;
    std::thread thread_;
};

} // namespace quillon::guitest
