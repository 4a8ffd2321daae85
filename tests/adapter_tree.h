#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/linux/adapter_doctor.h"
#include "tests/support/temp_folder.h"

namespace quillon {

// A computer as the adapter doctor reads it, in a temporary folder: sysfs
// laid out as the kernel does it (bus/usb/devices links into devices/, each
// USB device with its interfaces and their driver links, an FTDI port with
// its tty), device files, udev's database and /proc.
class AdapterTree {
public:
    struct Adapter {
        std::string usbDevice = "1-2"; // its place on the bus
        std::string vendor = "0403";
        std::string product = "6001";
        std::string productName = "FT232R USB UART";
        std::string serial = "A10K3X";
        int bus = 1;
        int dev = 5;
        // The interface's driver: "ftdi_sio", "usbfs" (claimed by a program),
        // "" (none bound).
        std::string driver = "ftdi_sio";
        std::string tty = "ttyUSB0"; // "": the driver made none
        int minor = 0;
        bool busAndDevNumbers = true; // busnum and devnum are there
        bool ttyNumber = true;        // the tty's dev attribute is there
    };

    bool ok() const { return folder_.ok(); }
    DoctorRoots roots() const
    {
        const auto at = [this](const char* name) { return (folder_.path() / name).string(); };
        return DoctorRoots{at("sys"), at("proc"), at("udev"), at("dev")};
    }

    void addAdapter(const Adapter& a)
    {
        namespace fs = std::filesystem;
        const fs::path sys = folder_.path() / "sys";
        const fs::path hub = sys / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1";
        const fs::path device = hub / a.usbDevice;
        const fs::path list = sys / "bus" / "usb" / "devices";
        fs::create_directories(device);
        fs::create_directories(list);
        // The root hub is a USB device too, of another maker.
        if (!fs::exists(hub / "idVendor")) {
            write(hub / "idVendor", "1d6b");
            fs::create_symlink(fs::relative(hub, list), list / "usb1");
        }
        write(device / "idVendor", a.vendor);
        write(device / "idProduct", a.product);
        write(device / "product", a.productName);
        write(device / "serial", a.serial);
        if (a.busAndDevNumbers) {
            write(device / "busnum", std::to_string(a.bus));
            write(device / "devnum", std::to_string(a.dev));
        }
        fs::create_symlink(fs::relative(device, list), list / a.usbDevice);

        const std::string interfaceName = a.usbDevice + ":1.0";
        const fs::path interface = device / interfaceName;
        fs::create_directories(interface);
        fs::create_symlink(fs::relative(interface, list), list / interfaceName);
        if (!a.driver.empty()) {
            fs::create_directories(sys / "bus" / "usb" / "drivers" / a.driver);
            fs::create_symlink(fs::relative(sys / "bus" / "usb" / "drivers" / a.driver, interface),
                               interface / "driver");
        }
        if (a.tty.empty()) {
            return;
        }
        const fs::path port = interface / a.tty;
        const fs::path classDir = port / "tty" / a.tty;
        fs::create_directories(classDir);
        fs::create_directories(sys / "bus" / "usb-serial" / "drivers" / "ftdi_sio");
        fs::create_symlink(fs::relative(sys / "bus" / "usb-serial" / "drivers" / "ftdi_sio", port), port / "driver");
        if (a.ttyNumber) {
            write(classDir / "dev", "188:" + std::to_string(a.minor));
        }
        fs::create_directories(sys / "class" / "tty");
        fs::create_symlink(fs::relative(classDir, sys / "class" / "tty"), sys / "class" / "tty" / a.tty);
    }

    // Unplugged: the device, its entries and its tty go, in the kernel's
    // order (the tty first).
    void removeAdapter(const Adapter& a)
    {
        namespace fs = std::filesystem;
        const fs::path sys = folder_.path() / "sys";
        std::error_code ignored;
        if (!a.tty.empty())
            fs::remove(sys / "class" / "tty" / a.tty, ignored);
        fs::remove_all(sys / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1" / a.usbDevice, ignored);
        fs::remove(sys / "bus" / "usb" / "devices" / (a.usbDevice + ":1.0"), ignored);
        fs::remove(sys / "bus" / "usb" / "devices" / a.usbDevice, ignored);
    }

    // An entry of bus/usb/devices whose device is gone.
    void addVanishedUsbEntry(const std::string& name)
    {
        namespace fs = std::filesystem;
        const fs::path list = folder_.path() / "sys" / "bus" / "usb" / "devices";
        fs::create_directories(list);
        fs::create_symlink("../../../devices/pci0000:00/0000:00:14.0/usb1/" + name, list / name);
    }

    // The device file /dev/<name>; false when its owner cannot be set (the
    // tests run as root).
    bool addDeviceFile(const std::string& name, unsigned uid, unsigned gid, unsigned mode)
    {
        const std::filesystem::path file = folder_.path() / "dev" / name;
        std::filesystem::create_directories(file.parent_path());
        write(file, "");
        return ::chown(file.c_str(), uid, gid) == 0 && ::chmod(file.c_str(), mode) == 0;
    }

    // udev's record of the tty ttyUSB<minor>, one line a tag or property.
    void addUdevRecord(int minor, const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        std::filesystem::create_directories(folder_.path() / "udev");
        write(folder_.path() / "udev" / ("c188:" + std::to_string(minor)), text, false);
    }

    // A process with the files it holds open, as the system names them
    // ("/dev/ttyUSB0").
    void addProcess(int pid, const std::string& name, const std::vector<std::string>& openFiles = {})
    {
        namespace fs = std::filesystem;
        const fs::path dir = folder_.path() / "proc" / std::to_string(pid);
        fs::create_directories(dir / "fd");
        if (!name.empty()) {
            write(dir / "comm", name);
        }
        int fd = 3;
        for (const std::string& file : openFiles) {
            fs::create_symlink(file, dir / "fd" / std::to_string(fd++));
        }
    }

    // A process whose descriptors cannot be listed, as another user's are
    // for anyone but root. (Root may read a folder of mode 000, so here fd
    // is no folder at all.)
    void addClosedProcess(int pid, const std::string& name)
    {
        const std::filesystem::path dir = folder_.path() / "proc" / std::to_string(pid);
        std::filesystem::create_directories(dir);
        write(dir / "comm", name);
        write(dir / "fd", "");
    }

private:
    static void write(const std::filesystem::path& file, const std::string& text, bool newline = true)
    {
        std::ofstream(file) << text << (newline && !text.empty() ? "\n" : "");
    }

    TempFolder folder_;
};

} // namespace quillon
