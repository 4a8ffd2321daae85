#pragma once

#include <memory>
#include <string>

namespace quillon {

// A computer's USB serial devices as umockdev fakes them: sysfs laid out as
// the kernel does it, and udev's announcements of them sent to every udev
// monitor of this process. The process runs under umockdev-wrapper, so /sys
// and udev's netlink socket lead into the test bed.
class UsbTestbed {
public:
    // Where the tty sits below its USB interface: an FTDI or Prolific
    // adapter has a usb-serial port between them, a cdc-acm device none.
    struct Device {
        std::string usbPort; // its place on the bus: "1-2"
        std::string vendor;  // "0403"
        std::string product; // "6001"
        std::string serial;  // "" when the device has none
        std::string driver;  // the interface's driver: "ftdi_sio", "pl2303", "cdc_acm"
        std::string tty;     // "ttyUSB0"; "" for a device without one (a mouse)
        bool usbSerialPort;  // a usb-serial port between interface and tty
    };

    static Device ft232r(const std::string& usbPort, const std::string& tty, const std::string& serial)
    {
        return Device{usbPort, "0403", "6001", serial, "ftdi_sio", tty, true};
    }

    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // Whether /sys leads into this test bed: umockdev-wrapper's library is
    // preloaded. Without it the real machine would be read.
    bool redirected() const;

    // Where the test bed's udev keeps its control socket.
    std::string udevRunDir() const { return root_ + "/run/udev"; }

    // Plugs the device in: umockdev announces each device of the chain as
    // added, the USB device first and the tty last. Returns the tty's
    // syspath (the interface's without a tty), "" when umockdev refused.
    std::string plug(const Device& d);
    // Pulls the device out: the tty is announced as removed, and its sysfs
    // folders are gone.
    void pull(const Device& d, const std::string& ttySyspath);
    // udev's announcement of an action on a device already there.
    void announce(const std::string& syspath, const char* action);

    const std::string& lastError() const { return lastError_; }

private:
    struct Bed; // umockdev's test bed: glib's headers stay out of Qt's way
    std::unique_ptr<Bed> bed_;
    std::string root_;
    std::string lastError_;
};

} // namespace quillon
