#pragma once

#include <string>

struct udev;
struct udev_monitor;

namespace quillon {

// udev's announcements of tty devices coming, going and changing, read from
// its netlink socket: the descriptor is for an event loop to watch, and
// takeEvents() empties it without ever waiting.
//
// udev announces a device only once its rules have run, so a tty announced
// as added can be looked up in sysfs at once. Without a running udev daemon
// (a container, a sandbox, a system without udev) nothing would ever be
// announced: the monitor is then not made, and error() says why. Nothing
// here throws.
class UdevMonitor {
public:
    // udevRunDir is where the running daemon keeps its control socket
    // ("control"): its absence means no daemon announces anything.
    explicit UdevMonitor(std::string udevRunDir = "/run/udev");
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    bool ok() const { return monitor_ != nullptr; }
    // Why the monitor could not be made, as a sentence; empty when ok().
    const std::string& error() const { return error_; }
    // Readable when announcements wait; -1 when !ok().
    int fd() const { return fd_; }
    // Reads every announcement waiting, never blocking; true when any
    // concerned a tty (added, removed, changed, bound...) or some were lost
    // because the socket overflowed, so the list of ttys must be read again.
    bool takeEvents();

private:
    void fail(std::string why);

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int fd_ = -1;
    std::string error_;
};

} // namespace quillon
