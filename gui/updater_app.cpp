#include "gui/updater_app.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <cstdio>
#include <utility>

#include "gui/app_icon.h"
#include "gui/termination_signals.h"
#include "gui/window_lifeline.h"

namespace quillon {

QString UpdaterApp::defaultInstanceDirectory(const QString& fallback)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/'))
        return QString::fromLocal8Bit(runtime);
    return fallback;
}

UpdaterApp::UpdaterApp(const SettingsStore& stored, SettingsStore* saveAtEnd, InstanceOptions options)
    : options_(std::move(options)), stored_(stored), saveAtEnd_(saveAtEnd)
{
}

UpdaterApp::~UpdaterApp()
{
    // The window goes first (its close handling sets what is saved); the
    // settings are saved after it, and only then is the instance lock let go.
    window_.reset();
    if (settings_ && saveAtEnd_ != nullptr)
        settings_->saveTo(*saveAtEnd_);
    settings_.reset();
}

QString UpdaterApp::lockPath() const
{
    return options_.directory + QLatin1Char('/') + options_.name + QStringLiteral(".lock");
}

QString UpdaterApp::socketPath() const
{
    return options_.directory + QLatin1Char('/') + options_.name + QStringLiteral(".socket");
}

bool UpdaterApp::holdsInstanceLock() const
{
    return lock_ != nullptr && lock_->isLocked();
}

bool UpdaterApp::initInstance(PlatformServices services, MainWindow::Options windowOptions,
                              MainWindow::MessageBoxHandler messageBoxHandler)
{
    // The handheld's start-up also registered its shell's extra control
    // classes here; Qt needs nothing of the kind.
    if (!claimInstance())
        return false;

    settings_ = std::make_unique<UpdaterSettings>(stored_);
    window_ = std::make_unique<MainWindow>(std::move(services), *settings_, std::move(windowOptions));
    // The desktop shows the window with the installed icon's artwork, and
    // the boxes it opens with the same.
    QApplication::setWindowIcon(applicationIcon());
    window_->setWindowIcon(QApplication::windowIcon());
    if (messageBoxHandler)
        window_->setMessageBoxHandler(std::move(messageBoxHandler));
    window_->initDialog();
    return true;
}

void UpdaterApp::run()
{
    if (!window_)
        return;
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, window_.get(), &MainWindow::terminate);
    {
        // Let go before the window: it watches the window's native one.
        WindowLifeline lifeline(*window_);
        QObject::connect(&lifeline, &WindowLifeline::cut, window_.get(), &MainWindow::nativeWindowLost);
        QEventLoop loop;
        QObject::connect(window_.get(), &QDialog::finished, &loop, &QEventLoop::quit);
        window_->show();
        loop.exec();
    }
    window_.reset();
}

// One copy at a time: the first takes a lock file and listens on a local
// socket beside it; a later start finds the lock taken, connects to the
// socket (which brings the first copy's window forward) and ends before it
// has opened anything. The lock is an flock held by a live process, so a
// copy that crashed leaves nothing that keeps the next start out.
bool UpdaterApp::claimInstance()
{
    if (!options_.checkSingleInstance || options_.directory.isEmpty())
        return true;
    QDir().mkpath(options_.directory);

    auto lock = std::make_unique<QLockFile>(lockPath());
    // Never break a lock by its age: a copy may run for days.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            // The folder is unusable (rights, full disk): no copy can have
            // announced itself there either.
            std::fprintf(stderr, "quillon: cannot use %s; running without the single-copy check\n",
                         qPrintable(lockPath()));
            return true;
        }
        if (!askRunningCopyForward())
            std::fprintf(stderr, "quillon: another copy is running but does not answer\n");
        return false;
    }
    lock_ = std::move(lock);

    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock: a socket file left here belongs to a copy that died.
    QLocalServer::removeServer(socketPath());
    if (!server_->listen(socketPath())) {
        std::fprintf(stderr, "quillon: cannot listen on %s: %s\n", qPrintable(socketPath()),
                     qPrintable(server_->errorString()));
        server_.reset();
        return true;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { onInstanceConnection(); });
    return true;
}

bool UpdaterApp::askRunningCopyForward() const
{
    // The running copy takes its lock a moment before it listens: a few
    // short tries cover a start at the same time.
    constexpr int kTries = 10;
    constexpr int kTryMs = 300;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(kTryMs)) {
            socket.write("forward\n");
            socket.waitForBytesWritten(kTryMs);
            socket.disconnectFromServer();
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

void UpdaterApp::onInstanceConnection()
{
    // Any connection is the request; nothing else is read from it.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->close();
        socket->deleteLater();
    }
    if (window_)
        window_->bringForward();
}

} // namespace quillon
