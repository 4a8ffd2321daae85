#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_outcome.h"
#include "app/update_controller.h"
#include "gui/forwarding_observer.h"
#include "platform/history_log.h"
#include "platform/linux/adapter_doctor.h"
#include "platform/usb_identity.h"

namespace quillon {

class StoppableClock;

// What the window learns when a command has ended.
struct CommandReport {
    CommandOutcome outcome;
    // For the history; none when the command never reached a port.
    std::optional<UpdateRecord> record;
    // The device the command used, or why it could not be opened, and the
    // run's notes: the status area's tool tip.
    QString deviceTip;
};

// The commands on a thread of their own, so that the window keeps painting
// and answering the desktop through every pause and read of a command. The
// window asks for a command with run() (on this object's thread, one after
// the other) and hears back through its observer and commandEnded. The
// worker only runs the command; the engine runs it to its end.
class CommandWorker final : public QObject {
    Q_OBJECT

public:
    // window is told what the command shows, on the thread of
    // windowContext. pauses, when given, is the services' clock: a stop cuts
    // its pauses short.
    // doctorRoots: where the adapter doctor looks when no adapter is found.
    CommandWorker(PlatformServices services, CommandObserver& window, QObject& windowContext, StoppableClock* pauses,
                  DoctorRoots doctorRoots = {});
    ~CommandWorker() override;

    // Set once, before the worker's thread starts.
    bool hasImageBuffer() const { return controller_->hasImageBuffer(); }

    // From any thread: the running command stops at its next step (a pause
    // it is in ends at once) and sends nothing more; a transfer stops between
    // two frames. Cleared when the next command starts.
    void requestStop();

    // On this object's thread (queued by the window).
    void run(CommandKind command, const CommandRequest& request);
    // The last call: the thread's loop ends.
    void windDown();

signals:
    void commandEnded(const quillon::CommandReport& report);

private:
    QString deviceTip(const CommandOutcome& outcome, const UsbIdentity& usb,
                      const std::vector<std::string>& notes) const;

    Clock& clock_;
    StoppableClock* pauses_;
    DoctorRoots doctorRoots_;
    std::unique_ptr<ForwardingObserver> observer_;
    std::unique_ptr<UpdateController> controller_;
    std::atomic<bool> stopAsked_{false};
};

} // namespace quillon
