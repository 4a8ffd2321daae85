#pragma once

#include <QString>

#include <memory>

#include "app/update_controller.h"
#include "app/updater_settings.h"
#include "gui/main_window.h"
#include "platform/settings_store.h"

class QLocalServer;
class QLockFile;

namespace quillon {

// The application object: the settings for the whole run and the one window.
// The settings are loaded once this copy knows it is the only one (before
// any window) and saved when it is destroyed (after the window has gone); a
// second start, which only brings the first copy forward, neither loads nor
// saves them.
class UpdaterApp {
public:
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

    // The settings are loaded from stored and, unless saveAtEnd is null (a
    // run that must leave them as they are: the screenshot), saved to it.
    UpdaterApp(const SettingsStore& stored, SettingsStore* saveAtEnd, InstanceOptions options);
    ~UpdaterApp();
    UpdaterApp(const UpdaterApp&) = delete;
    UpdaterApp& operator=(const UpdaterApp&) = delete;

    // Program start. When another copy is running, asks it to come forward
    // and returns false: no window is made and no serial device is touched.
    // Otherwise builds the window, runs its start-up and returns true; the
    // window is not shown yet (run() shows it; tests show it themselves).
    // The message box handler, when set, goes to the window before its
    // start-up can show a box.
    bool initInstance(PlatformServices services, MainWindow::Options windowOptions = {},
                      MainWindow::MessageBoxHandler messageBoxHandler = {});

    // Shows the window and runs until it has closed (its own close handling
    // said so), then destroys it. SIGTERM, SIGHUP and SIGINT close it
    // meanwhile as a Yes to the exit warning would, and so does the end of
    // its native window when something outside destroys it.
    void run();

    // The settings, once initInstance() has loaded them.
    UpdaterSettings* settings() { return settings_.get(); }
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
    const SettingsStore& stored_;
    SettingsStore* saveAtEnd_;
    std::unique_ptr<UpdaterSettings> settings_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace quillon
