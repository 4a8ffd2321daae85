#pragma once

#include <QString>

#include <string>
#include <vector>

#include "gui/adapter_source.h"
#include "platform/linux/sysfs_device_list.h"
#include "platform/linux/udev_monitor.h"
#include "platform/linux/usb_identity.h"

class QSocketNotifier;

namespace quillon {

// The adapters as sysfs lists them, followed through udev's announcements:
// the event loop watches the monitor's socket, and every announcement about
// a tty raises changed(), so a row comes as the adapter is plugged in and
// goes as it is pulled out. Nothing polls and no timer runs.
class UdevAdapterSource final : public AdapterSource {
    Q_OBJECT

public:
    // The roots are arguments so that tests can point them elsewhere;
    // udevRunDir is where a running udev keeps its control socket.
    explicit UdevAdapterSource(std::string sysfsRoot = "/sys", std::string devDir = "/dev",
                               std::string udevRunDir = "/run/udev", QObject* parent = nullptr);
    ~UdevAdapterSource() override;

    std::vector<SeenAdapter> present() const override;
    QString trouble() const override;

private:
    void takeEvents();

    SysfsDeviceList devices_;
    UsbIdentityReader identities_;
    UdevMonitor monitor_;
    QSocketNotifier* notifier_ = nullptr; // a child; none without a monitor
};

} // namespace quillon
