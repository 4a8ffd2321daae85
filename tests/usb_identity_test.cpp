#include "platform/linux/usb_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sysfs_fixture.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

using UsbIdentityTest = SysfsFixture;

std::string shown(const UsbIdentity& id)
{
    return id.vendor + "/" + id.product + "/" + id.serial;
}

TEST_F(UsbIdentityTest, ReadsTheAdapterAboveTheTtyWhateverPathLeadsToIt)
{
    addUsbTty({"ttyUSB0", "ftdi_sio", "1-2", "0403", "6001", "FT5X1ABC"});
    addUsbTty({"ttyUSB1", "pl2303", "1-3", "067b", "2303", ""});
    addUsbTty({"ttyACM0", "cdc_acm", "1-4", "2341", "0043", "7563331", false});
    addTty("ttyS0", "serial8250");
    addTtyWithoutDevice("tty1");

    // The operator's links and udev's by-id names lead to the tty.
    const fs::path links = root() / "links";
    fs::create_directories(links);
    fs::create_symlink("/dev/ttyUSB0", links / "com1"); // the device itself need not exist here
    fs::create_symlink("com1", links / "by-id");

    const UsbIdentityReader reader(root().string());
    const struct {
        std::string device;
        std::string identity;
    } cases[] = {
        {"/dev/ttyUSB0", "0403/6001/FT5X1ABC"},
        {(links / "by-id").string(), "0403/6001/FT5X1ABC"},
        {"/dev/ttyUSB1", "067b/2303/"},        // no serial number
        {"/dev/ttyACM0", "2341/0043/7563331"}, // no port between tty and interface
        {"/dev/ttyS0", "//"},                  // a built-in port
        {"/dev/tty1", "//"},                   // a console: no device
        {"/dev/pts/5", "//"},                  // a pseudo-terminal: not in the tty class
        {"/dev/ttyUSB9", "//"},                // gone
        {"", "//"},
        {"/", "//"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(shown(reader.identityOf(c.device)), c.identity);
    }
}

TEST_F(UsbIdentityTest, DescriptorTextIsPrintableAndBounded)
{
    addUsbTty({"ttyUSB0", "ftdi_sio", "1-2", "0403", "6001", "A\x1b[2J" + std::string(300, 'S')});
    const UsbIdentity id = UsbIdentityReader(root().string()).identityOf("/dev/ttyUSB0");
    EXPECT_EQ(id.serial.rfind("A\\x1B[2JSSS", 0), 0U) << id.serial;
    EXPECT_LE(id.serial.size(), 126U);
}

} // namespace
} // namespace quillon
