#include "tests/udev/usb_testbed.h"

#include <umockdev.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quillon {

namespace {

// A file only the test bed's sysfs has.
constexpr const char* kMark = "quillon-test-bed";

std::string usbDevicePath(const UsbTestbed::Device& d)
{
    return "/devices/pci0000:00/0000:00:14.0/usb1/" + d.usbPort;
}

// A relative link's way from a device folder back to the sysfs root.
std::string upTo(const std::string& devicePath)
{
    std::string up;
    for (const char c : devicePath) {
        if (c == '/') {
            up += "../";
        }
    }
    return up;
}

} // namespace

struct UsbTestbed::Bed {
    UMockdevTestbed* testbed = umockdev_testbed_new();
    ~Bed() { g_object_unref(testbed); }
};

bool UsbTestbed::redirected() const
{
    return ::access(("/sys/" + std::string(kMark)).c_str(), F_OK) == 0;
}

UsbTestbed::UsbTestbed() : bed_(std::make_unique<Bed>())
{
    gchar* root = umockdev_testbed_get_root_dir(bed_->testbed);
    root_ = root;
    g_free(root);
    // A running udev's control socket; the drivers, so that the devices'
    // driver links lead somewhere, as the kernel's do.
    std::filesystem::create_directories(udevRunDir());
    std::ofstream(udevRunDir() + "/control").put('\n');
    for (const char* bus : {"usb", "usb-serial"}) {
        for (const char* driver : {"ftdi_sio", "pl2303", "cdc_acm", "usbhid"}) {
            std::filesystem::create_directories(root_ + "/sys/bus/" + bus + "/drivers/" + driver);
        }
    }
    std::ofstream(root_ + "/sys/" + kMark).put('\n');
}

UsbTestbed::~UsbTestbed() = default;

std::string UsbTestbed::plug(const Device& d)
{
    // The chain as the kernel lays it out, in umockdev's record format: the
    // USB device with its descriptors, its interface bound to the driver,
    // the driver's usb-serial port where it has one, the tty.
    const std::string usb = usbDevicePath(d);
    const std::string interface = usb + "/" + d.usbPort + ":1.0";
    std::string record = "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + d.vendor +
                         "\nA: idProduct=" + d.product + "\n";
    if (!d.serial.empty()) {
        record += "A: serial=" + d.serial + "\n";
    }
    record += "\nP: " + interface + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=" + d.driver +
              "\nL: driver=" + upTo(interface) + "bus/usb/drivers/" + d.driver + "\n\n";
    std::string tty;
    if (!d.tty.empty() && d.usbSerialPort) {
        const std::string port = interface + "/" + d.tty;
        record += "P: " + port + "\nE: SUBSYSTEM=usb-serial\nE: DRIVER=" + d.driver + "\nL: driver=" + upTo(port) +
                  "bus/usb-serial/drivers/" + d.driver + "\n\n";
        tty = port + "/tty/" + d.tty;
        record +=
            "P: " + tty + "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + d.tty + "\nL: device=../../../" + d.tty + "\n\n";
    } else if (!d.tty.empty()) {
        tty = interface + "/tty/" + d.tty;
        record += "P: " + tty + "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + d.tty + "\nL: device=../../../" + d.usbPort +
                  ":1.0\n\n";
    }
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(bed_->testbed, record.c_str(), &error)) {
        lastError_ = error != nullptr ? error->message : "umockdev refused the device";
        g_clear_error(&error);
        return {};
    }
    return "/sys" + (tty.empty() ? interface : tty);
}

void UsbTestbed::pull(const Device& d, const std::string& ttySyspath)
{
    umockdev_testbed_uevent(bed_->testbed, ttySyspath.c_str(), "remove");
    umockdev_testbed_remove_device(bed_->testbed, ("/sys" + usbDevicePath(d)).c_str());
}

void UsbTestbed::announce(const std::string& syspath, const char* action)
{
    umockdev_testbed_uevent(bed_->testbed, syspath.c_str(), action);
}

} // namespace quillon
