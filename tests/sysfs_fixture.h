#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/sysfs_device_list.h"

namespace quillon {

// A throw-away sysfs tree laid out as the kernel does it: class/tty/<name> is
// a link into devices/, whose device link leads to the port, whose driver
// link leads to the driver under bus/.
class SysfsTree {
public:
    SysfsTree()
    {
        char pattern[] = "/tmp/quillon-sysfs-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            root_ = pattern;
    }
    ~SysfsTree()
    {
        std::error_code ignored;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ignored);
    }
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    bool ok() const { return !root_.empty(); }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path settings() const { return root_ / "settings"; }
    SysfsDeviceList list() const { return SysfsDeviceList(root_.string(), "/dev", settings().string()); }

    void addTty(const std::string& name, const std::string& driver)
    {
        addTtyWithoutDriver(name);
        std::filesystem::create_directories(root_ / "bus" / "drivers" / driver);
        std::filesystem::create_symlink("../../bus/drivers/" + driver, port(name) / "driver");
    }
    // The driver link points at a driver that is gone.
    void addTtyWithDanglingDriver(const std::string& name)
    {
        addTtyWithoutDriver(name);
        std::filesystem::create_symlink("../../bus/drivers/gone", port(name) / "driver");
    }
    // A device but no driver bound to it.
    void addTtyWithoutDriver(const std::string& name)
    {
        addTtyWithoutDevice(name);
        std::filesystem::create_directories(port(name));
        std::filesystem::create_symlink("../" + name + "-port", root_ / "devices" / name / "device");
    }
    // A virtual tty such as a console or a pseudo-terminal.
    void addTtyWithoutDevice(const std::string& name)
    {
        std::filesystem::create_directories(root_ / "devices" / name);
        std::filesystem::create_directories(root_ / "class" / "tty");
        std::filesystem::create_symlink("../../devices/" + name, root_ / "class" / "tty" / name);
    }

    // A tty on a USB adapter, laid out as the kernel does it: the USB device
    // (with its descriptors) under the root hub, its interface, the driver's
    // port (usb-serial drivers; cdc-acm has none), and the tty's class folder.
    struct UsbTty {
        std::string name;      // "ttyUSB0"
        std::string driver;    // "ftdi_sio"
        std::string usbDevice; // the adapter's place on the bus, "1-2"
        std::string vendor;
        std::string product;
        std::string serial; // empty: the adapter has none
        bool portBetween = true;
    };
    void addUsbTty(const UsbTty& tty)
    {
        namespace fs = std::filesystem;
        const fs::path hub = root_ / "devices" / "usb1";
        const fs::path adapter = hub / tty.usbDevice;
        fs::create_directories(adapter);
        std::ofstream(hub / "idVendor") << "1d6b\n"; // the root hub has descriptors too
        std::ofstream(adapter / "idVendor") << tty.vendor << "\n";
        std::ofstream(adapter / "idProduct") << tty.product << "\n";
        if (!tty.serial.empty())
            std::ofstream(adapter / "serial") << tty.serial << "\n";

        const fs::path interface = adapter / (tty.usbDevice + ":1.0");
        const fs::path device = tty.portBetween ? interface / tty.name : interface;
        const fs::path classDir = device / "tty" / tty.name;
        fs::create_directories(classDir);
        fs::create_directories(root_ / "class" / "tty");
        fs::create_symlink(fs::relative(classDir, root_ / "class" / "tty"), root_ / "class" / "tty" / tty.name);
        fs::create_symlink("../..", classDir / "device");
        fs::create_directories(root_ / "bus" / "drivers" / tty.driver);
        fs::create_symlink(fs::relative(root_ / "bus" / "drivers" / tty.driver, device), device / "driver");
    }

private:
    std::filesystem::path port(const std::string& name) const { return root_ / "devices" / (name + "-port"); }

    std::filesystem::path root_;
};

class SysfsFixture : public ::testing::Test, public SysfsTree {
protected:
    void SetUp() override { ASSERT_TRUE(ok()) << "cannot make a temporary folder"; }
};

} // namespace quillon
