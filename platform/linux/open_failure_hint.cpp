/*
 * Turns a failed open's category into one line for the operator, looking up the device's owning
 * group to suggest a fix when permission was denied.
 */
#include "platform/linux/open_failure_hint.h"

#include <grp.h>
#include <sys/stat.h>

namespace quillon {

namespace {

// The name of the group that owns the device, "" when it cannot be told.
std::string owningGroup(const std::string& device)
{
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        return {};
    }
    // A group without an entry in the group database is named by its number, such as "1001".
    if (const group* owner = ::getgrgid(st.st_gid)) {
        return owner->gr_name;
    }
    return std::to_string(st.st_gid);
}

} // namespace

std::string openFailureHint(OpenFailure why, const std::string& device, std::error_code error)
{
    const std::string name = device.empty() ? "the device" : device;
    switch (why) {
    case OpenFailure::None:
        return {};
    case OpenFailure::NoSuchDevice:
        return name + ": no such device (is the cable plugged in?)";
    case OpenFailure::PermissionDenied: {
        const std::string group = owningGroup(device);
        // No advice to join a group when the group is unknown or is root.
        if (group.empty() || group == "root") {
            return name + ": permission denied";
        }
        return name + ": permission denied; the device belongs to the group " + group +
               ": join it with `sudo usermod -aG " + group + " $USER`, then log out and in again";
    }
    case OpenFailure::Busy:
        return name + ": busy: another program holds it; close that program and try again";
    case OpenFailure::NotASerialDevice:
        return name + ": not a serial device";
    case OpenFailure::TooManyOpenFiles:
        return name + ": no file descriptor was left to open it: update fewer loggers at once or raise `ulimit -n`";
    case OpenFailure::Other:
        break;
    }
    // Other falls out of the switch to here; the system's message is added only when error is set,
    // for example " (Input/output error)".
    return name + ": cannot be opened as a serial device" + (error ? " (" + error.message() + ")" : std::string());
}

} // namespace quillon
