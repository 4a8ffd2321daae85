// The USB adapter search over a sysfs tree built from the input. The device
// list must report every tty of the tree with the driver its links lead to
// ("" when there is none or it is gone), and the search must give the lowest
// port of the ttyUSB devices served by ftdi_sio, or -1. The COM names map to
// the operator's link or to the built-in port of that number.
//
// Input: byte 0 the number of ttys (0 to 6). Each tty is a byte of kind
// (bits 0-1 how much of the device is there, bits 2-3 its driver, bits 4-5
// the form of its name) followed by the bytes its name and driver take. The
// rest is a COM name to map.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "link/usb_serial_finder.h"
#include "platform/linux/sysfs_device_list.h"

namespace {

using namespace quillon;
enum class Device { Full, DriverGone, NoDriver, NoDevice };

struct Tty {
    std::string name;
    Device device = Device::Full;
    std::string driver;         // the driver folder's name
    bool trailingSlash = false; // the driver link ends in '/'
};

// A file name made of the bytes: no '/', no zero, not "." or "..".
std::string fileName(std::string_view bytes)
{
    std::string name(bytes);
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    if (name == "." || name == "..") {
        name += '_';
    }
    return name;
}

Tty readTty(quillon::fuzz::InputReader& input)
{
    const std::uint8_t kind = input.byte();
    Tty tty;
    tty.device = static_cast<Device>(kind & 3);
    switch ((kind >> 2) & 3) {
    case 0:
        tty.driver = "ftdi_sio";
        break;
    case 1:
        tty.driver = "pl2303";
        break;
    case 2:
        tty.driver = "ftdi_sio";
        tty.trailingSlash = true;
        break;
    default:
        tty.driver = fileName(input.take(input.byte() % 12));
        break;
    }
    if (tty.driver.empty()) {
        tty.driver = "x";
    }
    switch ((kind >> 4) & 3) {
    case 0:
        tty.name = "ttyUSB" + std::to_string(input.byte());
        break;
    case 1:
        tty.name = "ttyUSB" + fileName(input.take(input.byte() % 6));
        break;
    case 2:
        tty.name = fileName(input.take(input.byte() % 12));
        break;
    default:
        tty.name = "ttyS" + std::to_string(input.byte() % 8);
        break;
    }
    return tty;
}

// A tree built by hand and taken down again in reverse, so that a run costs
// a few system calls and no path juggling.
class Tree {
public:
    explicit Tree(std::string root) : root_(std::move(root)) {}
    ~Tree()
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            if (::unlink(it->c_str()) != 0) {
                ::rmdir(it->c_str());
            }
        }
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    void folder(const std::string& path)
    {
        const std::string full = root_ + "/" + path;
        FUZZ_CHECK(::mkdir(full.c_str(), 0755) == 0 || errno == EEXIST, full);
        made_.push_back(full);
    }
    void link(const std::string& target, const std::string& path)
    {
        const std::string full = root_ + "/" + path;
        FUZZ_CHECK(::symlink(target.c_str(), full.c_str()) == 0, full);
        made_.push_back(full);
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
    std::vector<std::string> made_;
};

// Laid out as the kernel does: class/tty/<name> leads into devices/, whose
// device link leads to the port, whose driver link leads under bus/.
void build(Tree& tree, const std::vector<Tty>& ttys)
{
    for (const char* folder : {"class", "class/tty", "devices", "bus", "bus/drivers"}) {
        tree.folder(folder);
    }
    for (std::size_t i = 0; i < ttys.size(); ++i) {
        const Tty& tty = ttys[i];
        const std::string id = std::to_string(i);
        tree.folder("devices/" + id);
        tree.link("../../devices/" + id, "class/tty/" + tty.name);
        if (tty.device == Device::NoDevice) {
            continue;
        }
        tree.folder("devices/" + id + "-port");
        tree.link("../" + id + "-port", "devices/" + id + "/device");
        if (tty.device == Device::NoDriver) {
            continue;
        }
        if (tty.device == Device::Full) {
            tree.folder("bus/drivers/" + tty.driver);
        }
        const std::string link = "../../bus/drivers/" + (tty.device == Device::Full ? tty.driver : "gone");
        tree.link(tty.trailingSlash ? link + "/" : link, "devices/" + id + "-port/driver");
    }
    tree.folder("settings");
    tree.link("/dev/null", "settings/com2");
}

// The number a ttyUSB name carries: at most three characters after the
// prefix, read as strtol reads (blanks, a sign, digits); -1 without the prefix.
int portOf(const std::string& name)
{
    const std::string_view prefix = "ttyUSB";
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return -1;
    }
    const std::string_view window = std::string_view(name).substr(prefix.size(), 3);
    std::size_t i = window.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string_view::npos) {
        return 0;
    }
    int sign = 1;
    if (window[i] == '+' || window[i] == '-') {
        sign = window[i] == '-' ? -1 : 1;
        ++i;
    }
    int value = 0;
    for (; i < window.size() && window[i] >= '0' && window[i] <= '9'; ++i) {
        value = value * 10 + (window[i] - '0');
    }
    return sign * value;
}

// COMn is the operator's link com<n> in the settings folder when there is
// one, else /dev/ttyS<n-1>; nothing for a number below 1.
void checkComPort(const SysfsDeviceList& list, const std::string& settings, int port)
{
    const std::string path = list.comDevicePath(port);
    if (port < 1) {
        FUZZ_CHECK(path.empty(), path);
        return;
    }
    const std::string link = settings + "/com" + std::to_string(port);
    struct stat info {};
    if (::lstat(link.c_str(), &info) == 0) {
        FUZZ_CHECK(path == link, path);
    } else {
        FUZZ_CHECK(path == "/dev/ttyS" + std::to_string(port - 1), path);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quillon::fuzz::InputReader input(data, size);
    std::vector<Tty> ttys;
    std::set<std::string> names;
    const int count = input.byte() % 7;
    for (int i = 0; i < count; ++i) {
        Tty tty = readTty(input);
        if (!tty.name.empty() && names.insert(tty.name).second) {
            ttys.push_back(std::move(tty));
        }
    }

    Tree tree(quillon::fuzz::scratchFolder());
    build(tree, ttys);
    const std::string settings = tree.root() + "/settings";
    const SysfsDeviceList list(tree.root(), "/dev", settings);
    const auto listed = list.activeTtys();
    FUZZ_CHECK(listed.has_value());
    FUZZ_CHECK(listed->size() == ttys.size(), std::to_string(listed->size()));
    int expected = -1;
    for (const Tty& tty : ttys) {
        const auto entry =
            std::find_if(listed->begin(), listed->end(), [&tty](const TtyEntry& e) { return e.name == tty.name; });
        FUZZ_CHECK(entry != listed->end(), tty.name);
        const std::string driver = tty.device == Device::Full ? tty.driver : "";
        FUZZ_CHECK(entry->driver == driver, tty.name + ": " + entry->driver);
        const int port = portOf(tty.name);
        if (driver == "ftdi_sio" && port >= 0 && (expected < 0 || port < expected)) {
            expected = port;
        }
    }
    const int found = UsbSerialFinder(list).findPort();
    FUZZ_CHECK(found == expected, std::to_string(found) + " instead of " + std::to_string(expected));
    if (found >= 0) {
        FUZZ_CHECK(list.usbDevicePath(found) == "/dev/ttyUSB" + std::to_string(found));
    }

    checkComPort(list, settings, static_cast<int>(static_cast<std::int8_t>(input.byte())));
    return 0;
}
