#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/command_outcome.h"
#include "app/update_controller.h"
#include "app/updater_settings.h"
#include "gui/forwarding_surface.h"
#include "platform/history_log.h"

namespace quillon {

class StoppableClock;

// What the window learns when a command (or the transfer a Download left
// running) has ended.
struct CommandReport {
    CommandOutcome outcome;
    // For the history; none when the command never reached a port.
    std::optional<UpdateRecord> record;
    // The device the command used, or why it could not be opened: the status
    // area's tool tip.
    QString deviceTip;
};

// The controller on a thread of its own, so that the window keeps painting
// and answering the desktop through every pause and read of a command. The
// window asks for commands with the run... calls (each runs on this object's
// thread, one after the other) and hears back through the signals; the
// controller reaches the screen through a ForwardingSurface. The transfer
// goes on at this thread's 10 ms timer.
class CommandWorker final : public QObject {
    Q_OBJECT

public:
    // pauses, when given, is the services' clock: a stop cuts its pauses
    // short.
    CommandWorker(PlatformServices services, UpdaterSettings& settings, DialogSurface& window, QObject& windowContext,
                  StoppableClock* pauses);
    ~CommandWorker() override;

    // Before the thread starts, on the window's thread.
    UpdateController& controller() { return *controller_; }

    // From any thread: the running command stops at its next step (a pause
    // it is in ends at once) and sends nothing more; a running transfer stops
    // between two frames. Cleared when the next command starts.
    void requestStop();
    // The transfer timer runs (readable from any thread).
    bool ticking() const { return ticking_.load(std::memory_order_acquire); }

    // On this object's thread (queued by the window).
    void runDetect();
    void runDownload();
    void selectRs232();
    void selectUsb();
    // Stops a running transfer between two frames, then the controller's
    // close: the mode stored from the radio buttons, the link released.
    void closeDown();
    // The last call: the timer stops and the thread's loop ends.
    void windDown();

signals:
    void transferStarted();
    void commandEnded(const quillon::CommandReport& report);
    void closedDown();

private:
    void beginCommand();
    void endCommand(const CommandOutcome& outcome);
    void onTick();
    void setTicking(bool on);
    bool stopTransferIfAsked();
    QString deviceTip(const CommandOutcome& outcome) const;

    UpdaterSettings& settings_;
    StoppableClock* pauses_;
    QTimer* transferTimer_;
    std::unique_ptr<ForwardingSurface> surface_;
    std::unique_ptr<UpdateController> controller_;

    // The stop: asked by the window; the controller hears it (and the link
    // goes quiet) only outside a transfer, whose frames are stopped whole,
    // between two ticks.
    std::mutex stopMutex_;
    bool inTransfer_ = false;
    std::atomic<bool> stopAsked_{false};
    std::atomic<bool> commandStop_{false};
    std::atomic<bool> ticking_{false};

    std::string startedUtc_;
    QElapsedTimer elapsed_;
};

} // namespace quillon
