/*
 * Builds and runs the bench window on this computer. linuxBenchOptions gives every row a
 * LinuxBenchLine on one shared StoppableClock, hashes images with SHA-256 and reads adapter
 * identities through a UsbIdentityReader. runBenchWindow then adds the udev adapter source, the
 * history and the logind inhibitor, and either saves one screenshot or runs the event loop until
 * the window finishes. The clock, reader, inhibitor, history and adapter source are declared
 * before the window, so they are destroyed after it; the options keep references and pointers to
 * them.
 */
#include "gui/bench_app.h"

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <memory>

#include "gui/termination_signals.h"
#include "gui/udev_adapter_source.h"
#include "gui/window_lifeline.h"
#include "platform/linux/linux_serial_port.h"
#include "platform/linux/logind_inhibitor.h"
#include "platform/linux/run_limits.h"
#include "platform/linux/sha256_digest.h"
#include "platform/linux/sqlite_history.h"
#include "platform/linux/stoppable_clock.h"
#include "platform/linux/sysfs_device_list.h"
#include "platform/linux/usb_identity.h"
#include "resources/embedded_resources.h"

namespace quillon {

namespace {

// One logger's line on this computer: a port of its own, the shared clock
// (a stop cuts every row's pauses short at once).
class LinuxBenchLine final : public BenchLine {
public:
    explicit LinuxBenchLine(StoppableClock& clock) : clock_(clock) {}
    // The services combine the shared clock with this line's own port API, device list and
    // resources, so no two rows share a port API.
    PlatformServices services() override { return {clock_, ports_, devices_, resources_}; }

private:
    StoppableClock& clock_;
    LinuxSerialPortApi ports_;
    SysfsDeviceList devices_;
    EmbeddedResources resources_;
};

} // namespace

BenchWindow::Options linuxBenchOptions(StoppableClock& clock, const UsbIdentityReader& usb)
{
    BenchWindow::Options options;
    // The device name is ignored, and every row gets a new line on the same clock. The clock is
    // captured by reference, so it must outlive the window.
    options.lines = [&clock](const std::string&) { return std::make_unique<LinuxBenchLine>(clock); };
    options.imageDigest = [](const std::uint8_t* bytes, std::size_t length) { return sha256Hex(bytes, length); };
    options.usbIdentity = [&usb](const std::string& device) { return usb.identityOf(device); };
    options.pauses = &clock;
    options.mostAtOnce = loggersAtOnce;
    return options;
}

int runBenchWindow(const BenchStart& start)
{
    const bool screenshot = !start.screenshot.isEmpty();
    StoppableClock clock;
    LogindInhibitor inhibitor;
    const UsbIdentityReader usb;
    std::unique_ptr<SqliteHistory> history;
    // Without a default history path no history is made, and options.history below becomes null.
    if (!defaultHistoryPath().empty()) {
        history = std::make_unique<SqliteHistory>();
    }
    UdevAdapterSource adapters;

    BenchWindow::Options options = linuxBenchOptions(clock, usb);
    options.adapters = &adapters;
    options.ports = start.ports;
    options.history = history.get();
    options.inhibitor = &inhibitor;
    BenchWindow window(std::move(options));

    if (screenshot) {
        window.show();
        // One pass of the event loop lets the window lay out and paint before it is grabbed. This
        // path never enters exec and installs no signal handling.
        QApplication::processEvents();
        const bool saved = window.grab().toImage().save(start.screenshot, "PNG");
        if (!saved) {
            std::fprintf(stderr, "quillon: cannot write %s\n", qPrintable(start.screenshot));
        }
        return saved ? 0 : 1;
    }

    TerminationSignals termination;
    // A termination signal and a cut lifeline both close the window as a Yes to the close question
    // would, without asking.
    QObject::connect(&termination, &TerminationSignals::received, &window, [&window] { window.closeWithoutAsking(); });
    WindowLifeline lifeline(window);
    QObject::connect(&lifeline, &WindowLifeline::cut, &window, [&window] { window.closeWithoutAsking(); });
    // Queued, so quit runs from the event loop after the finished emission has returned, not
    // inside it.
    QObject::connect(&window, &BenchWindow::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    // The loop's own return value is dropped, so this path always reports 0.
    QApplication::exec();
    return 0;
}

} // namespace quillon
