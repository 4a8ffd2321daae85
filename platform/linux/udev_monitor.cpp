#include "platform/linux/udev_monitor.h"

#include <libudev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace quillon {

namespace {

constexpr const char* kSubsystem = "tty";

// A flood of announcements is read in rounds of this many, so one call
// cannot hold the event loop for long; what is left keeps the descriptor
// readable, and the next round takes it.
constexpr int kRound = 256;

std::string reasonOf(int error)
{
    return std::system_category().message(error);
}

} // namespace

UdevMonitor::UdevMonitor(std::string udevRunDir)
{
    const std::string control = std::move(udevRunDir) + "/control";
    if (::access(control.c_str(), F_OK) != 0) {
        const int error = errno;
        fail("udev is not running on this system (" + control + ": " + reasonOf(error) +
             "), so nothing announces devices as they come and go.");
        return;
    }
    udev_ = udev_new();
    if (udev_ == nullptr) {
        fail("udev's library could not be started: " + reasonOf(errno) + ".");
        return;
    }
    // "udev": announcements sent once udev's rules have run for the device,
    // not the kernel's own, which may come before sysfs is complete.
    udev_monitor* monitor = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor == nullptr) {
        fail("udev's device announcements cannot be listened to here: " + reasonOf(errno) + ".");
        return;
    }
    int result = udev_monitor_filter_add_match_subsystem_devtype(monitor, kSubsystem, nullptr);
    if (result >= 0) {
        result = udev_monitor_enable_receiving(monitor);
    }
    if (result < 0) {
        // libudev returns a negative error number; some versions -1 with errno.
        const int error = result == -1 && errno != 0 ? errno : -result;
        udev_monitor_unref(monitor);
        fail("udev's device announcements cannot be subscribed to: " + reasonOf(error) + ".");
        return;
    }
    monitor_ = monitor;
    fd_ = udev_monitor_get_fd(monitor_);
}

UdevMonitor::~UdevMonitor()
{
    if (monitor_ != nullptr) {
        udev_monitor_unref(monitor_);
    }
    if (udev_ != nullptr) {
        udev_unref(udev_);
    }
}

void UdevMonitor::fail(std::string why)
{
    error_ = std::move(why);
    if (udev_ != nullptr) {
        udev_unref(udev_);
        udev_ = nullptr;
    }
}

bool UdevMonitor::takeEvents()
{
    if (monitor_ == nullptr) {
        return false;
    }
    bool concerned = false;
    // The socket is non-blocking and libudev only looks whether more waits:
    // a call with nothing to read returns at once with EAGAIN.
    for (int taken = 0; taken < kRound; ++taken) {
        errno = 0;
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (device != nullptr) {
            const char* subsystem = udev_device_get_subsystem(device);
            if (subsystem != nullptr && std::strcmp(subsystem, kSubsystem) == 0) {
                concerned = true;
            }
            udev_device_unref(device);
            continue;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == ENOBUFS) {
            // The socket overflowed and announcements were dropped: one of
            // them may have been a tty's.
            concerned = true;
            continue;
        }
        // EAGAIN: nothing more waits (or what waited was not udev's and was
        // passed over; anything behind it keeps the descriptor readable). A
        // malformed announcement is dropped by libudev the same way.
        break;
    }
    return concerned;
}

} // namespace quillon
