/*
 * Runs each command the window asks for on the worker's thread and tells the window of its end
 * through commandEnded. The constructor wraps the services' stop test, so a requestStop from any
 * thread reaches the controller alongside the outer test. run clears that flag, runs the command
 * and builds the report. Any exception still ends in a report, so the window is never left
 * waiting. deviceTip turns the outcome, the adapter's USB identity and the run's notes into the
 * status area's tool tip.
 */
#include "gui/command_worker.h"

#include <QThread>

#include <utility>

#include "app/port_run.h"
#include "platform/linux/adapter_doctor.h"
#include "platform/linux/open_failure_hint.h"
#include "platform/linux/stoppable_clock.h"
#include "platform/linux/usb_identity.h"

namespace quillon {

CommandWorker::CommandWorker(PlatformServices services, CommandObserver& window, QObject& windowContext,
                             StoppableClock* pauses, DoctorRoots doctorRoots)
    : clock_(services.clock), pauses_(pauses), doctorRoots_(std::move(doctorRoots)),
      observer_(std::make_unique<ForwardingObserver>(window, windowContext))
{
    // The wrapped test captures this, which is safe because the worker owns the controller that
    // calls it. A missing outer test counts as no stop.
    services.stopRequested = [this, outer = std::move(services.stopRequested)] {
        return stopAsked_.load(std::memory_order_acquire) || (outer && outer());
    };
    // services is moved only after its stop test has been replaced, so the controller sees the
    // combined test.
    controller_ = std::make_unique<UpdateController>(std::move(services), *observer_);
}

CommandWorker::~CommandWorker() = default;

void CommandWorker::requestStop()
{
    // Release here pairs with the acquire in the wrapped stop test.
    stopAsked_.store(true, std::memory_order_release);
    // With no stoppable clock, only the flag stops the command, at its next check.
    if (pauses_ != nullptr) {
        pauses_->requestStop();
    }
}

void CommandWorker::run(CommandKind command, const CommandRequest& request)
{
    // A stop asked between commands is forgotten here. One that lands after this line applies to
    // this run.
    stopAsked_.store(false, std::memory_order_release);
    if (pauses_ != nullptr) {
        pauses_->clearStop();
    }
    const UsbIdentityReader usb;
    PortRunServices services;
    services.frontEnd = "window";
    // The lambda holds usb by reference, so it is valid only while run is on the stack.
    services.usbIdentity = [&usb](const std::string& device) { return usb.identityOf(device); };
    CommandReport report;
    try {
        // The window keeps the record in its history itself.
        PortRun run = runOnPort(*controller_, command, request, clock_, services);
        report.outcome = std::move(run.outcome);
        report.record = std::move(run.record);
        report.deviceTip = deviceTip(report.outcome, run.usb, run.notes);
    } catch (const std::exception& e) {
        // Whatever went wrong inside this program, the window hears that
        // the command has ended and stays usable.
        report.outcome.command = command;
        // The report carries no record, so nothing of this failure reaches the history.
        report.outcome.kind = OutcomeKind::Refused;
        report.deviceTip = QStringLiteral("The command failed inside the program: %1").arg(QString::fromUtf8(e.what()));
    }
    emit commandEnded(report);
}

QString CommandWorker::deviceTip(const CommandOutcome& outcome, const UsbIdentity& usb,
                                 const std::vector<std::string>& notes) const
{
    std::string tip;
    if (outcome.kind == OutcomeKind::NoAdapter) {
        tip = "No FTDI USB serial adapter found (/sys/class/tty has no ttyUSB device of the ftdi_sio driver): plug "
              "the adapter in and try again.";
        // What keeps an adapter that is there from being used, and the cure.
        for (const std::string& line : adapterTrouble(AdapterDoctor(doctorRoots_).examine())) {
            tip += "\n" + line;
        }
    } else if (outcome.kind == OutcomeKind::OpenFailed) {
        // For example, device "/dev/ttyUSB0", vendor "1234", product "5678" and serial "A1" give
        // "/dev/ttyUSB0 (USB 1234:5678, serial A1)" in the last branch. A failed open gets its
        // hint instead.
        tip = openFailureHint(outcome.openFailure, outcome.device, outcome.error);
    } else if (!outcome.device.empty()) {
        tip = outcome.device;
        if (!usb.vendor.empty()) {
            tip += " (USB " + usb.vendor + ":" + usb.product;
            if (!usb.serial.empty()) {
                tip += ", serial " + usb.serial;
            }
            tip += ")";
        }
    }
    for (const std::string& note : notes) {
        // With no tip yet, the first note starts the text without a leading line break.
        tip += (tip.empty() ? "" : "\n") + note;
    }
    return QString::fromStdString(tip);
}

void CommandWorker::windDown()
{
    // This quits the event loop of the thread the worker lives on, so it is queued last.
    thread()->quit();
}

} // namespace quillon
