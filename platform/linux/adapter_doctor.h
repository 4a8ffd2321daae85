#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon {

// Where the doctor looks. Arguments, so that tests lay out trees of their own.
struct DoctorRoots {
    std::string sysfs = "/sys";
    std::string proc = "/proc";
    // udev's database: one file a device, c<major>:<minor> for a tty.
    std::string udevData = "/run/udev/data";
    // Where the device nodes are. The names the doctor prints and looks for in
    // /proc are the system's own (/dev/ttyUSB0), whatever this root is.
    std::string dev = "/dev";
};

// Whose access to a port is judged: the user the doctor runs as.
struct DoctorUser {
    unsigned uid = 0;
    std::vector<unsigned> groups; // the primary group and every other one
    static DoctorUser current();
};

enum class FindingSeverity {
    Ok,      // as it should be; nothing to do
    Note,    // something the doctor could not see or that may matter
    Problem, // keeps the adapter from being used; its cure says what to do
};

struct AdapterFinding {
    // What it is about: "USB 1-2 (0403:6001 FT232R USB UART)", "/dev/ttyUSB0",
    // or "" for the computer as a whole.
    std::string device;
    std::string what;
    // One line: what to do about it. Empty for what is as it should be.
    std::string cure;
    FindingSeverity severity = FindingSeverity::Ok;
};

// Names, for every FTDI USB device (vendor 0403) on the computer, its tty or
// why there is none (an interface claimed through usbfs by another program,
// brltty most often; ftdi_sio not bound), and for each tty whether it can be
// opened: who holds it open, its owner, group and mode against the user's
// groups, udev's uaccess tag, and ModemManager with its ignore flag.
//
// Reads sysfs, /proc and udev's database only; changes nothing. Whatever it
// cannot read (other users' processes, a device unplugged meanwhile, a
// missing attribute) becomes a finding, never an error.
class AdapterDoctor {
public:
    explicit AdapterDoctor(DoctorRoots roots = {}, DoctorUser user = DoctorUser::current());

    std::vector<AdapterFinding> examine() const;

private:
    DoctorRoots roots_;
    DoctorUser user_;
};

// Whether any finding asks for a cure.
bool needsCure(const std::vector<AdapterFinding>& findings);

// The findings that are not as they should be, as formatFindings() writes
// them: what a run that found no adapter tells the operator.
std::vector<std::string> adapterTrouble(const std::vector<AdapterFinding>& findings);

// The findings as text, one line each, its cure on the line after it:
//   problem  USB 1-2 (0403:6001 FT232R USB UART): ...
//            cure: ...
std::vector<std::string> formatFindings(const std::vector<AdapterFinding>& findings);

std::string_view severityName(FindingSeverity severity);

// What udev's database says of one device: its tags and its properties.
struct UdevRecord {
    std::vector<std::string> tags;
    std::vector<std::pair<std::string, std::string>> properties;

    bool hasTag(std::string_view tag) const;
    // The property's value; "" when it is not there.
    std::string property(std::string_view name) const;
};

// Reads the text of a file of udev's database ("G:uaccess", "E:NAME=value"
// lines; others are skipped). Bounded: at most 1000 lines are looked at.
UdevRecord parseUdevRecord(std::string_view text);

} // namespace quillon
