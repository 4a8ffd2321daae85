#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/settings_dir.h"
#include "platform/serial_device_list.h"

namespace quillon {

// The kernel's tty class in sysfs: each tty with the driver that serves it.
// The roots are arguments so that tests can point them at fixture trees.
class SysfsDeviceList final : public SerialDeviceList {
public:
    explicit SysfsDeviceList(std::string sysfsRoot = "/sys", std::string devDir = "/dev",
                             std::string settingsDir = defaultSettingsDir());

    std::optional<std::vector<TtyEntry>> activeTtys() const override;
    std::string usbDevicePath(int port) const override;
    // COMn is the operator's link "com<n>" in the settings folder when there
    // is one, else /dev/ttyS<n-1>; "" for a number below 1.
    std::string comDevicePath(int port) const override;

private:
    std::string sysfsRoot_;
    std::string devDir_;
    std::string settingsDir_;
};

} // namespace quillon
