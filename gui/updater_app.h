#pragma once

#include <QString>

#include <memory>

#include "app/update_controller.h"
#include "app/updater_settings.h"
#include "gui/main_window.h"
#include "platform/registry.h"

class QLocalServer;
class QLockFile;

namespace quillon {

// The application object: the settings for the whole run and the one window.
// The settings are loaded when it is constructed (before any window) and
// saved when it is destroyed (after the window has gone).
class UpdaterApp {
public:
    // The caption of every message box, and what a second start looks for.
    static constexpr const char* kApplicationName = "Quillon";

    // Where a running copy announces itself: the lock file
    // <directory>/<name>.lock and the local socket <directory>/<name>.socket.
    struct InstanceOptions {
        QString directory;
        QString name = QStringLiteral("quillon");
        // Off for a run that must not meet a running copy at all (the
        // screenshot): it neither looks for one nor announces itself.
        bool checkSingleInstance = true;
    };

    // The folder a desktop session gives running programs for their sockets
    // and locks ($XDG_RUNTIME_DIR), else fallback.
    static QString defaultInstanceDirectory(const QString& fallback);

    UpdaterApp(Registry& registry, InstanceOptions options);
    ~UpdaterApp();
    UpdaterApp(const UpdaterApp&) = delete;
    UpdaterApp& operator=(const UpdaterApp&) = delete;

    // Program start. When another copy is running, asks it to come forward
    // and returns false: no window is made and no serial device is touched.
    // Otherwise builds the window, runs its start-up and returns true; the
    // window is not shown yet (run() shows it; tests show it themselves).
    // The message box handler, when set, goes to the window before its
    // start-up can show a box.
    bool initInstance(PlatformServices services, MainWindow::MessageBoxHandler messageBoxHandler = {});

    // Runs the window as a modal dialog until it ends, then destroys it.
    void run();

    UpdaterSettings& settings() { return settings_; }
    // The window while it exists.
    MainWindow* mainWindow() { return window_.get(); }
    // Set when this copy holds the instance lock.
    bool holdsInstanceLock() const;

private:
    // True when this copy may run; false when another one is running (it
    // has been asked to come forward).
    bool claimInstance();
    bool askRunningCopyForward() const;
    void onInstanceConnection();
    QString lockPath() const;
    QString socketPath() const;

    InstanceOptions options_;
    // Declared before the settings: the lock is let go only after the
    // settings are saved, so a copy started at that moment reads them saved.
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    UpdaterSettings settings_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace quillon
