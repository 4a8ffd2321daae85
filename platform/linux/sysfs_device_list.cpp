#include "platform/linux/sysfs_device_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <utility>

namespace quillon {

namespace {

// The driver's name is the last part of where <tty>/device/driver points,
// for example .../bus/usb-serial/drivers/ftdi_sio. A tty without a device
// (virtual consoles, pseudo-terminals) or with a link to nowhere has none.
std::string driverOf(const std::string& ttyDir)
{
    const std::string link = ttyDir + "/device/driver";
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
        return {};
    struct stat st {};
    if (::stat(link.c_str(), &st) != 0)
        return {}; // dangling: the driver went away with its device
    std::string_view path(target, static_cast<std::size_t>(n));
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

SysfsDeviceList::SysfsDeviceList(std::string sysfsRoot, std::string devDir, std::string settingsDir)
    : sysfsRoot_(std::move(sysfsRoot)), devDir_(std::move(devDir)), settingsDir_(std::move(settingsDir))
{
}

std::optional<std::vector<TtyEntry>> SysfsDeviceList::activeTtys() const
{
    const std::string classDir = sysfsRoot_ + "/class/tty";
    DIR* dir = ::opendir(classDir.c_str());
    if (dir == nullptr)
        return std::nullopt;

    std::vector<TtyEntry> entries;
    // Entries are symbolic links into /sys/devices; their type is not looked
    // at, only what their device/driver link says.
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        entries.push_back(TtyEntry{name, driverOf(classDir + "/" + name)});
    }
    ::closedir(dir);
    return entries;
}

std::string SysfsDeviceList::usbDevicePath(int port) const
{
    return devDir_ + "/ttyUSB" + std::to_string(port);
}

std::string SysfsDeviceList::comDevicePath(int n) const
{
    if (n < 1)
        return {};
    // Any serial device can stand in for COMn, a USB-RS232 cable for COM1
    // most of all: the operator links it as com<n> in the settings folder.
    // A link to a device that is gone still names the operator's choice, so
    // the open fails instead of quietly using the built-in port.
    if (!settingsDir_.empty()) {
        const std::string link = settingsDir_ + "/com" + std::to_string(n);
        struct stat st {};
        if (::lstat(link.c_str(), &st) == 0)
            return link;
    }
    return devDir_ + "/ttyS" + std::to_string(n - 1);
}

} // namespace quillon
