/*
 * Examines the attached FTDI USB adapters and tells the operator what stands between them and a
 * usable port. sysfs gives the devices, their interfaces, drivers and ttys; /proc gives the
 * processes holding those files open; udev's record and the device file's owner and mode decide
 * whether this user may open each tty. AdapterDoctor::examine runs one Examination. Its run
 * collects the devices first, then scans the processes for just the files those devices name, then
 * judges each device in turn, appending findings in that order. formatFindings and adapterTrouble
 * turn the findings into lines for the operator.
 */
#include "platform/linux/adapter_doctor.h"

#include "platform/linux/usb_identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/printable_line.h"

namespace quillon {

namespace {

namespace fs = std::filesystem;

// Compared as text with the first line of idVendor, so the case must match.
constexpr std::string_view kFtdiVendor = "0403";
constexpr std::string_view kFtdiDriver = "ftdi_sio";
// A USB interface a program has claimed through /dev/bus/usb shows this
// driver in sysfs.
constexpr std::string_view kUsbfsDriver = "usbfs";
// The bound passed to firstLineOf and printableLine for every sysfs attribute, name or driver read
// here.
constexpr std::size_t kAttributeMax = 64;
// A file of udev's database is a few hundred bytes.
constexpr std::size_t kUdevRecordMax = 64 * 1024;
// parseUdevRecord looks at no more lines than this, skipped lines included.
constexpr std::size_t kUdevLinesMax = 1000;

// The cure that access and ModemManager findings share; judgeAccess and examineTty add to it.
constexpr const char* kUdevRuleCure = "install the package's udev rule (70-quillon-ftdi.rules) and replug the adapter";

// ---- Reading files that may be missing, unreadable or gone ----

// A file's first line, printable and bounded; empty when it cannot be read.
std::string firstLine(const fs::path& file, std::size_t max = kAttributeMax)
{
    return firstLineOf(file, max);
}

// nullopt only when the file cannot be opened. An empty file gives an empty string, and a file
// longer than max is cut to max bytes rather than refused.
std::optional<std::string> wholeFile(const fs::path& file, std::size_t max)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text(max, '\0');
    in.read(text.data(), static_cast<std::streamsize>(max));
    // A short file sets failbit, but gcount still tells how many bytes arrived, and the string
    // shrinks to that.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// The last part of where a link points ("ftdi_sio" for .../drivers/ftdi_sio);
// empty when there is no link or it leads nowhere.
std::string linkName(const fs::path& link)
{
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    // read_symlink alone succeeds for a dangling link. exists follows the link, so a target that
    // is gone also gives an empty name.
    if (error || !fs::exists(link, error)) {
        return {};
    }
    std::string name = target.lexically_normal().filename().string();
    // After lexically_normal a target ending in a separator has an empty filename, so the name
    // before the separator is taken.
    if (name.empty()) {
        name = target.lexically_normal().parent_path().filename().string();
    }
    return printableLine(name, kAttributeMax);
}

// Names of the entries of a folder, sorted, so the findings come in the same
// order every time; empty when it cannot be read.
std::vector<std::string> entriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // An error when opening or while stepping ends the listing; the names read so far are kept and
    // still sorted.
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool isDirectory(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

bool allDigits(std::string_view text)
{
    // An empty text is not all digits, so a missing attribute fails this test.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string groupName(unsigned gid)
{
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    // With the fixed 16 KiB buffer, an entry that does not fit, or a gid with no entry, falls back
    // to the number.
    if (::getgrgid_r(static_cast<gid_t>(gid), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return printableLine(found->gr_name, kAttributeMax);
    }
    return std::to_string(gid);
}

std::string userName(unsigned uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return printableLine(found->pw_name, kAttributeMax);
    }
    return std::to_string(uid);
}

std::string octalMode(unsigned mode)
{
    char text[8];
    // Only the permission, setuid, setgid and sticky bits are kept, as four octal digits: a
    // character device with mode 0660 prints "0660".
    std::snprintf(text, sizeof text, "%04o", mode & 07777U);
    return text;
}

// ---- The processes ----

struct Process {
    int pid = 0;
    std::string name; // its comm; "" when it could not be read
};

std::string describe(const Process& process)
{
    // "ModemManager (pid 812)"; a process whose comm could not be read gives "a program (pid
    // 812)".
    return (process.name.empty() ? std::string("a program") : process.name) + " (pid " + std::to_string(process.pid) +
           ")";
}

// Every process /proc shows, and which of the files asked about each holds
// open. A process that ends meanwhile is simply not there; one whose
// descriptors this user may not look at is counted.
struct ProcessScan {
    std::vector<Process> processes;
    // Keyed by the path exactly as the descriptor link reads, e.g. "/dev/ttyUSB0" or a usbfs node;
    // each holds its processes in pid order.
    std::map<std::string, std::vector<Process>> holders; // by the file's name
    int unreadable = 0;

    // Matches the comm exactly, from every process listed, including those whose descriptors could
    // not be read.
    std::vector<Process> named(std::string_view name) const
    {
        std::vector<Process> found;
        std::copy_if(processes.begin(), processes.end(), std::back_inserter(found),
                     [name](const Process& p) { return p.name == name; });
        return found;
    }
};

ProcessScan scanProcesses(const fs::path& proc, const std::vector<std::string>& wanted)
{
    ProcessScan scan;
    std::vector<std::pair<int, std::string>> pids;
    for (const std::string& entry : entriesOf(proc)) {
        // Only names made of digits are pids. Fewer than ten digits keeps std::stoi within int
        // range.
        if (allDigits(entry) && entry.size() < 10) {
            pids.emplace_back(std::stoi(entry), entry);
        }
    }
    // Sorted by number, not by name, so pid 99 comes before pid 100.
    std::sort(pids.begin(), pids.end());
    for (const auto& [pid, entry] : pids) {
        const fs::path dir = proc / entry;
        if (!isDirectory(dir)) {
            continue; // gone since the listing
        }
        const Process process{pid, firstLine(dir / "comm", 32)};
        // The process is kept even when its descriptors turn out unreadable, so named() still
        // finds, for example, a running brltty.
        scan.processes.push_back(process);

        std::error_code error;
        fs::directory_iterator it(dir / "fd", error);
        if (error) {
            // Gone: nothing to say. Anything else (another user's process,
            // a kernel that says no): it may hold a port unseen.
            if (error != std::errc::no_such_file_or_directory && error.value() != ESRCH) {
                ++scan.unreadable;
            }
            continue;
        }
        for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(it->path(), linkError).string();
            if (linkError) {
                continue;
            }
            // Only descriptors pointing at a wanted file are kept; all others are passed over.
            if (std::find(wanted.begin(), wanted.end(), target) != wanted.end()) {
                std::vector<Process>& holders = scan.holders[target];
                // A process holding one file through several descriptors is listed once. All of a
                // process's descriptors are read before the next process, so its duplicates always
                // follow one another.
                if (holders.empty() || holders.back().pid != pid) {
                    holders.push_back(process);
                }
            }
        }
    }
    return scan;
}

// ---- The USB devices ----

struct UsbInterface {
    std::string name;   // "1-2:1.0"
    std::string driver; // "" when none is bound
    std::vector<std::string> ttys;
};

struct UsbDevice {
    std::string name; // "1-2"
    fs::path dir;
    std::string vendor;
    std::string product;
    std::string productName;
    std::string serial;
    std::string usbfsNode; // "/dev/bus/usb/001/005"; "" when not told
    std::vector<UsbInterface> interfaces;

    // "USB 1-2 (0403:6001, serial X)", with "?" for an unknown product id; a product name, when
    // known, follows the id.
    std::string label() const
    {
        std::string text = "USB " + name + " (" + vendor + ":" + (product.empty() ? "?" : product);
        if (!productName.empty()) {
            text += " " + productName;
        }
        if (!serial.empty()) {
            text += ", serial " + serial;
        }
        return text + ")";
    }
};

std::string usbfsNodeOf(const fs::path& device)
{
    const std::string bus = firstLine(device / "busnum");
    const std::string dev = firstLine(device / "devnum");
    // Each number may have at most three digits, so the %03d padding gives the usual names: bus 1
    // and device 5 make /dev/bus/usb/001/005. A missing or non-numeric attribute gives an empty
    // node, and run then leaves it out of the process scan.
    if (!allDigits(bus) || !allDigits(dev) || bus.size() > 3 || dev.size() > 3) {
        return {};
    }
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", std::stoi(bus), std::stoi(dev));
    return node;
}

// The ttys a USB interface carries: <port>/tty/<name> for the usb-serial
// drivers, tty/<name> for cdc-acm.
std::vector<std::string> ttysOf(const fs::path& interface)
{
    std::vector<std::string> ttys;
    for (const std::string& name : entriesOf(interface / "tty")) {
        ttys.push_back(name);
    }
    for (const std::string& child : entriesOf(interface)) {
        // The interface's own "tty" folder was listed above; any other child that has a tty folder
        // is a port of a usb-serial driver.
        if (child == "tty" || !isDirectory(interface / child / "tty")) {
            continue;
        }
        for (const std::string& name : entriesOf(interface / child / "tty")) {
            ttys.push_back(name);
        }
    }
    return ttys;
}

// ---- The judgements ----

struct PortAccess {
    bool allowed = false;
    // Owner, group and mode as judged, with the reason access was granted appended.
    std::string facts; // "root:dialout 0660"
};

// One use only: run fills processes_ before any device is judged, and the examine methods read it.
// The references to roots and user live only as long as AdapterDoctor::examine's call.
class Examination {
public:
    Examination(const DoctorRoots& roots, const DoctorUser& user) : roots_(roots), user_(user) {}

    std::vector<AdapterFinding> run();

private:
    // Findings are kept in the order added, and that is the order the operator reads them.
    void add(std::string device, std::string what, std::string cure, FindingSeverity severity)
    {
        findings_.push_back(AdapterFinding{std::move(device), std::move(what), std::move(cure), severity});
    }

    std::vector<UsbDevice> ftdiDevices();
    void examineInterfaces(const UsbDevice& device);
    void examineClaimedInterface(const UsbDevice& device, const UsbInterface& interface);
    void examineTty(const UsbDevice& device, const UsbInterface& interface, const std::string& tty);
    PortAccess judgeAccess(const struct stat& st, const std::string& node, const UdevRecord& udev);
    bool inGroup(unsigned gid) const
    {
        return std::find(user_.groups.begin(), user_.groups.end(), gid) != user_.groups.end();
    }

    const DoctorRoots& roots_;
    const DoctorUser& user_;
    ProcessScan processes_;
    std::vector<AdapterFinding> findings_;
};

std::vector<UsbDevice> Examination::ftdiDevices()
{
    const fs::path list = fs::path(roots_.sysfs) / "bus" / "usb" / "devices";
    std::vector<UsbDevice> devices;
    // An unreadable bus gives one Problem and no devices. run sees that Problem and adds no second
    // one.
    if (!isDirectory(list)) {
        add("", "no USB bus is seen: " + list.string() + " cannot be read",
            "run the doctor on the computer the adapter is plugged into (a container or virtual machine must be "
            "given the USB device)",
            FindingSeverity::Problem);
        return devices;
    }
    for (const std::string& name : entriesOf(list)) {
        // Interfaces ("1-2:1.0") are listed beside the devices.
        if (name.find(':') != std::string::npos) {
            continue;
        }
        std::error_code error;
        // Entries in the list are links into the device tree. Resolving them gives a real folder,
        // which run later checks again to see whether the device is still there.
        const fs::path dir = fs::canonical(list / name, error);
        if (error) {
            add("USB " + printableLine(name, kAttributeMax),
                "its entry in sysfs leads nowhere (unplugged while it was read?)", {}, FindingSeverity::Note);
            continue;
        }
        UsbDevice device;
        device.vendor = firstLine(dir / "idVendor");
        // Only the vendor is checked, so every FTDI product id is examined.
        if (device.vendor != kFtdiVendor) {
            continue;
        }
        device.name = printableLine(name, kAttributeMax);
        device.dir = dir;
        device.product = firstLine(dir / "idProduct");
        device.productName = firstLine(dir / "product");
        device.serial = firstLine(dir / "serial");
        device.usbfsNode = usbfsNodeOf(dir);
        for (const std::string& child : entriesOf(dir)) {
            // Interfaces are subfolders named after the device and a colon ("1-2:1.0" under
            // "1-2"). rfind at position 0 is a prefix test.
            if (child.rfind(name + ":", 0) == 0 && isDirectory(dir / child)) {
                device.interfaces.push_back(UsbInterface{printableLine(child, kAttributeMax),
                                                         linkName(dir / child / "driver"), ttysOf(dir / child)});
            }
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

std::vector<AdapterFinding> Examination::run()
{
    const std::vector<UsbDevice> devices = ftdiDevices();
    if (devices.empty()) {
        // A bus that cannot be read has already been reported as a Problem, so the generic "no
        // adapter" Problem is added only when that did not happen.
        if (findings_.empty() || findings_.back().severity != FindingSeverity::Problem) {
            add("", "no FTDI USB adapter (vendor 0403) is attached",
                "plug the adapter in; `lsusb` lists what the computer sees (an adapter of another maker is not "
                "used in USB mode)",
                FindingSeverity::Problem);
        }
        // Moves the findings out; the Examination is not used after this.
        return std::move(findings_);
    }

    // Names in the same form the descriptor links take, so scanProcesses can compare them as text.
    std::vector<std::string> wanted;
    for (const UsbDevice& device : devices) {
        if (!device.usbfsNode.empty()) {
            wanted.push_back(device.usbfsNode);
        }
        for (const UsbInterface& interface : device.interfaces) {
            for (const std::string& tty : interface.ttys) {
                wanted.push_back("/dev/" + tty);
            }
        }
    }
    processes_ = scanProcesses(roots_.proc, wanted);

    if (user_.uid == 0) {
        add("", "the doctor runs as root: whether your own user may open the ports is not judged",
            "run it without sudo to see that", FindingSeverity::Note);
    }
    for (const UsbDevice& device : devices) {
        // Findings for a device that vanished during its examination are cut back to the count
        // before it. One Note replaces them, since they may rest on half-read facts.
        const std::size_t before = findings_.size();
        examineInterfaces(device);
        // Unplugged while it was read: what was read of it may be half.
        std::error_code error;
        if (!fs::exists(device.dir, error)) {
            findings_.resize(before);
            add(device.label(), "went away while it was read (unplugged?)", "plug it in and run the doctor again",
                FindingSeverity::Note);
        }
    }
    if (processes_.unreadable > 0) {
        const bool one = processes_.unreadable == 1;
        // One gives "1 process ... it may hold a port unseen"; three give "3 processes ... one of
        // them may hold a port unseen".
        add("",
            std::to_string(processes_.unreadable) + (one ? " process" : " processes") +
                " could not be looked into (other users'): " + (one ? "it" : "one of them") + " may hold a port unseen",
            "run `sudo quillon-cli doctor` to see every process", FindingSeverity::Note);
    }
    return std::move(findings_);
}

void Examination::examineInterfaces(const UsbDevice& device)
{
    if (device.interfaces.empty()) {
        add(device.label(), "no tty: the device shows no interface (not configured, or still starting)",
            "replug the adapter; if it stays so, try another USB port or cable", FindingSeverity::Problem);
        return;
    }
    // Each tty of an interface is judged on its own. An interface with no tty is judged by its
    // driver instead: usbfs, none, ftdi_sio, or another driver. "PPPP" stands in the suggested
    // command when the product id is unknown.
    for (const UsbInterface& interface : device.interfaces) {
        for (const std::string& tty : interface.ttys) {
            examineTty(device, interface, tty);
        }
        if (!interface.ttys.empty()) {
            continue;
        }
        if (interface.driver == kUsbfsDriver) {
            examineClaimedInterface(device, interface);
        } else if (interface.driver.empty()) {
            add(device.label(), "no tty: the ftdi_sio driver is not bound to interface " + interface.name,
                "load it and replug the adapter: sudo modprobe ftdi_sio (a product ID it does not know: echo 0403 " +
                    (device.product.empty() ? std::string("PPPP") : device.product) +
                    " | sudo tee /sys/bus/usb-serial/drivers/ftdi_sio/new_id)",
                FindingSeverity::Problem);
        } else if (interface.driver == kFtdiDriver) {
            add(device.label(), "no tty: ftdi_sio serves interface " + interface.name + " but made no tty",
                "replug the adapter; `sudo dmesg | grep -i ftdi` says what went wrong", FindingSeverity::Problem);
        } else {
            add(device.label(),
                "no tty: interface " + interface.name + " is served by the driver " + interface.driver +
                    ", not by ftdi_sio",
                "free it for ftdi_sio: echo " + interface.name + " | sudo tee /sys/bus/usb/drivers/" +
                    interface.driver + "/unbind, then replug the adapter",
                FindingSeverity::Problem);
        }
    }
}

void Examination::examineClaimedInterface(const UsbDevice& device, const UsbInterface& interface)
{
    const std::string cure = "brltty (a braille display daemon) is the usual one: when no braille display is used, "
                             "remove it (sudo apt remove brltty) or mask its udev rule (sudo ln -s /dev/null "
                             "/etc/udev/rules.d/85-brltty.rules), then replug the adapter";
    std::string what = "no tty: interface " + interface.name + " is claimed through usbfs by ";
    // An empty usbfsNode finds nothing, because empty nodes are never put into the wanted list.
    const auto held = processes_.holders.find(device.usbfsNode);
    if (held != processes_.holders.end()) {
        std::string names;
        for (const Process& process : held->second) {
            names += (names.empty() ? "" : ", ") + describe(process);
        }
        add(device.label(), what + names + ", which holds " + device.usbfsNode, cure, FindingSeverity::Problem);
        return;
    }
    what += "another program";
    // With no holder seen, a running brltty is named. Failing that, the finding notes when
    // unreadable processes may hide the one that holds it.
    const std::vector<Process> brltty = processes_.named("brltty");
    if (!brltty.empty()) {
        what += "; brltty runs (pid " + std::to_string(brltty.front().pid) + ")";
    } else if (processes_.unreadable > 0) {
        what += " (which one is not seen without root)";
    }
    add(device.label(), what, cure, FindingSeverity::Problem);
}

PortAccess Examination::judgeAccess(const struct stat& st, const std::string& node, const UdevRecord& udev)
{
    const unsigned mode = st.st_mode & 07777U;
    const unsigned owner = st.st_uid;
    const unsigned gid = st.st_gid;
    const std::string group = groupName(gid);
    PortAccess access;
    access.facts = userName(owner) + ":" + group + " " + octalMode(mode);
    const bool uaccess = udev.hasTag("uaccess");

    // Read and write bits must both be set for the user's class; a read-only 0644 does not count.
    // Root passes whatever the mode.
    if (user_.uid == 0 || (owner == user_.uid && (mode & 0600U) == 0600U) || (mode & 0006U) == 0006U) {
        access.allowed = true;
        return access;
    }
    // For example, root:dialout 0660 with the user in dialout is allowed, and the facts gain ",
    // you are in dialout".
    if ((mode & 0060U) == 0060U && inGroup(gid)) {
        access.allowed = true;
        access.facts += ", you are in " + group;
        return access;
    }
    // The tag comes from udev's record. An empty record has no tags, so it never grants access
    // here.
    if (uaccess) {
        // logind gives the port to the user at the seat; not over ssh.
        access.allowed = true;
        access.facts += ", given to the user at the seat (uaccess)";
        return access;
    }
    // Owned by root with no group or other bits at all, as in 0600, only root can open it.
    if (owner == 0 && (mode & 0077U) == 0) {
        add(node, "belongs to root with mode " + octalMode(mode) + ": only root can open it",
            std::string(kUdevRuleCure) + "; until then: sudo chgrp dialout " + node + " && sudo chmod 0660 " + node,
            FindingSeverity::Problem);
        return access;
    }
    // The group may read and write, but the user is not a member, as in root:dialout 0660 for a
    // user outside dialout.
    if ((mode & 0060U) == 0060U) {
        add(node, "belongs to the group " + group + ", which you are not in, and has no uaccess tag",
            "join the group: sudo usermod -aG " + group + " $USER, then log out and in again (or " + kUdevRuleCure +
                ")",
            FindingSeverity::Problem);
        return access;
    }
    // Every other refusal, such as 0640, gets the generic finding with the facts.
    add(node, "cannot be opened for reading and writing by you (" + access.facts + ")", kUdevRuleCure,
        FindingSeverity::Problem);
    // Each refusal above has already added its Problem; examineTty only counts it.
    return access;
}

void Examination::examineTty(const UsbDevice& device, const UsbInterface& interface, const std::string& tty)
{
    const std::string node = "/dev/" + printableLine(tty, kAttributeMax);
    // Counts this tty's Problems, whether added by the lambda or by a refusal from judgeAccess;
    // Notes are not counted. The final "ready" finding needs a count of zero.
    std::size_t problems = 0;
    const auto problem = [&](std::string what, std::string cure) {
        add(node, std::move(what), std::move(cure), FindingSeverity::Problem);
        ++problems;
    };

    // No driver at all is left unmentioned here.
    if (interface.driver != kFtdiDriver && !interface.driver.empty()) {
        add(node, "is served by the driver " + interface.driver + ", not ftdi_sio: USB mode does not pick it",
            "open it with --port " + node, FindingSeverity::Note);
    }

    // udev's record of the tty, found by its device number.
    const fs::path classDir = fs::path(roots_.sysfs) / "class" / "tty" / tty;
    // sysfs gives "major:minor", e.g. "188:0", and udev's data file for it is named "c188:0".
    const std::string number = firstLine(classDir / "dev");
    std::optional<UdevRecord> udev;
    if (number.empty()) {
        add(node, "sysfs does not give its device number, so udev's record of it is not read", {},
            FindingSeverity::Note);
    } else if (const auto text = wholeFile(fs::path(roots_.udevData) / ("c" + number), kUdevRecordMax)) {
        udev = parseUdevRecord(*text);
    } else {
        add(node, "udev has no record of it: its rules were not applied",
            "is systemd-udevd running? replug the adapter", FindingSeverity::Note);
    }
    // A missing record acts as one with no tags and no properties: no uaccess, and no
    // ID_MM_DEVICE_IGNORE.
    const UdevRecord record = udev.value_or(UdevRecord{});

    bool probing = false;
    const auto holders = processes_.holders.find(node);
    if (holders != processes_.holders.end()) {
        for (const Process& holder : holders->second) {
            // A ModemManager found holding the port sets probing, so the general ModemManager
            // warning below is not given as well.
            if (holder.name == "ModemManager") {
                probing = true;
                problem("is held open by " + describe(holder) + ", which probes it with AT commands",
                        std::string(kUdevRuleCure) + " (it sets ID_MM_DEVICE_IGNORE), or: sudo systemctl stop "
                                                     "ModemManager");
            } else {
                problem("is held open by " + describe(holder) + ": only one program can use the port",
                        "close " + (holder.name.empty() ? std::string("it") : holder.name) +
                            " and try again (or end it: kill " + std::to_string(holder.pid) + ")");
            }
        }
    }

    const std::vector<Process> modemManager = processes_.named("ModemManager");
    const bool ignored = record.property("ID_MM_DEVICE_IGNORE") == "1";
    // Without a udev record, whether the ignore flag is set is unknown, so no warning is given.
    if (!modemManager.empty() && !ignored && udev && !probing) {
        problem("ModemManager runs (pid " + std::to_string(modemManager.front().pid) +
                    ") and may probe the port with AT commands: udev does not set ID_MM_DEVICE_IGNORE for it",
                std::string(kUdevRuleCure) + ", or stop ModemManager: sudo systemctl stop ModemManager");
    }

    struct stat st {};
    const std::string file = (fs::path(roots_.dev) / printableLine(tty, kAttributeMax)).string();
    // Without the device file there is nothing to judge access on, so the tty's examination ends
    // here.
    if (::stat(file.c_str(), &st) != 0) {
        problem("the kernel has the tty but the device file is missing",
                "replug the adapter, or: sudo udevadm trigger --subsystem-match=tty");
        return;
    }
    const PortAccess access = judgeAccess(st, node, record);
    if (!access.allowed) {
        ++problems;
    }
    // Any Problem for this tty withholds the Ok finding; Notes do not.
    if (problems > 0) {
        return;
    }
    std::string what = "ready, on " + device.label() + "; " + access.facts;
    if (!modemManager.empty()) {
        what += "; ModemManager runs and leaves it alone";
    }
    add(node, what, {}, FindingSeverity::Ok);
}

} // namespace

DoctorUser DoctorUser::current()
{
    DoctorUser user;
    // Effective ids, the ones an open is checked against. The effective gid comes first and may
    // appear again among the supplementary groups, which does no harm to inGroup.
    user.uid = ::geteuid();
    user.groups.push_back(::getegid());
    // The first call asks only for the count and the second fills the list. Only the entries the
    // second call reports are taken, so a result of -1 adds none.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, groups.data());
        for (int i = 0; i < got; ++i) {
            user.groups.push_back(groups[static_cast<std::size_t>(i)]);
        }
    }
    return user;
}

AdapterDoctor::AdapterDoctor(DoctorRoots roots, DoctorUser user) : roots_(std::move(roots)), user_(std::move(user))
{
}

std::vector<AdapterFinding> AdapterDoctor::examine() const
{
    return Examination(roots_, user_).run();
}

std::vector<std::string> adapterTrouble(const std::vector<AdapterFinding>& findings)
{
    std::vector<AdapterFinding> trouble;
    for (const AdapterFinding& finding : findings) {
        // Notes and Problems both pass; only Ok findings are left out.
        if (finding.severity != FindingSeverity::Ok) {
            trouble.push_back(finding);
        }
    }
    return formatFindings(trouble);
}

bool needsCure(const std::vector<AdapterFinding>& findings)
{
    // Only a Problem counts; a Note never asks for a cure.
    return std::any_of(findings.begin(), findings.end(),
                       [](const AdapterFinding& f) { return f.severity == FindingSeverity::Problem; });
}

std::string_view severityName(FindingSeverity severity)
{
    switch (severity) {
    case FindingSeverity::Ok:
        return "ok";
    case FindingSeverity::Note:
        return "note";
    case FindingSeverity::Problem:
        return "problem";
    }
    // Reached only by a value outside the three enumerators.
    return "problem";
}

std::vector<std::string> formatFindings(const std::vector<AdapterFinding>& findings)
{
    std::vector<std::string> lines;
    for (const AdapterFinding& finding : findings) {
        std::string line(severityName(finding.severity));
        // The severity is padded to nine columns, "problem" to "problem  ", so texts line up. Cure
        // lines are indented by the same nine spaces.
        line.resize(9, ' ');
        line += finding.device.empty() ? finding.what : finding.device + ": " + finding.what;
        lines.push_back(std::move(line));
        if (!finding.cure.empty()) {
            lines.push_back("         cure: " + finding.cure);
        }
    }
    return lines;
}

bool UdevRecord::hasTag(std::string_view tag) const
{
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

std::string UdevRecord::property(std::string_view name) const
{
    // The first property of that name wins. An absent property and an empty value both give an
    // empty string.
    for (const auto& [key, value] : properties) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

UdevRecord parseUdevRecord(std::string_view text)
{
    UdevRecord record;
    std::size_t lines = 0;
    // Each line is "X:value". G and Q lines give tags, each kept once, and E lines give
    // "key=value" properties; any other line is skipped. "E:ID_MM_DEVICE_IGNORE=1" yields that
    // property, and "G:uaccess" the tag.
    while (!text.empty() && lines++ < kUdevLinesMax) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is still read, and then the text is empty.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.size() < 2 || line[1] != ':') {
            continue;
        }
        const std::string_view value = line.substr(2);
        // G: the device's tags; Q: those still current (newer udev).
        if (line[0] == 'G' || line[0] == 'Q') {
            if (!value.empty() && !record.hasTag(value)) {
                record.tags.emplace_back(value);
            }
        } else if (line[0] == 'E') {
            const std::size_t equals = value.find('=');
            // "E:=x" has an empty key and is dropped; "E:KEY=" keeps KEY with an empty value.
            if (equals != std::string_view::npos && equals > 0) {
                record.properties.emplace_back(value.substr(0, equals), value.substr(equals + 1));
            }
        }
    }
    return record;
}

} // namespace quillon
