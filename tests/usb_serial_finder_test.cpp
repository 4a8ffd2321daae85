/*
 * Checks how UsbSerialFinder picks the serial adapter's port. portNumberFromName reads a number
 * from at most three characters after an exact prefix, and gives -1 when the prefix does not
 * match. Only the ftdi_sio driver counts as the adapter. Over a device list taken from a
 * fixture-built tty tree, findPort gives the lowest adapter port or -1, and findPorts gives every
 * adapter port in ascending order.
 */
#include "link/usb_serial_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/sysfs_fixture.h"

namespace quillon {
namespace {

using namespace std::string_view_literals;

TEST(UsbSerialFinderName, PortNumberFromName)
{
    // Each case pairs a name and prefix with the expected number: -1 means the name does not start
    // with the prefix, while a name with no digits gives 0.
    const struct {
        std::string_view name;
        std::string_view prefix;
        int port;
    } cases[] = {
        {"ttyUSB0", "ttyUSB", 0},
        {"ttyUSB5", "ttyUSB", 5},
        {"ttyUSB10", "ttyUSB", 10},
        {"ttyUSB123", "ttyUSB", 123},
        {"ttyUSB1234", "ttyUSB", 123}, // only three characters are read
        {"ttyUSB007", "ttyUSB", 7},
        {"ttyUSB", "ttyUSB", 0},   // no digits
        {"ttyUSBx", "ttyUSB", 0},  // no digits
        {"ttyUSB4x", "ttyUSB", 4}, // digits up to the first non-digit
        {"ttyUSB-1", "ttyUSB", -1},
        {"ttyUSB-12", "ttyUSB", -12}, // below 0 all the same: no port
        {"ttyUSB+7", "ttyUSB", 7},
        {"ttyUSB 9", "ttyUSB", 9},
        {"ttyUSB  9", "ttyUSB", 9},
        {"ttyUSB   9", "ttyUSB", 0}, // the digit lies outside the window
        {"ttyUSB\0"
         "5"sv,
         "ttyUSB", 0},           // a zero character ends the name
        {"ttyUS", "ttyUSB", -1}, // shorter than the prefix
        {"", "ttyUSB", -1},
        {"ttyS0", "ttyUSB", -1},
        {"ttyACM0", "ttyUSB", -1},
        {"TTYUSB0", "ttyUSB", -1},
        {"xttyUSB0", "ttyUSB", -1},
        {"COM5:", "COM", 5},
        {"COM10:", "COM", 10},
        {"COMX:", "COM", 0},
    };
    for (const auto& c : cases) {
        // All cases share one loop, so each failure is labelled with its name.
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(UsbSerialFinder::portNumberFromName(c.name, c.prefix), c.port);
    }
}

TEST(UsbSerialFinderName, OnlyTheFtdiDriverIsTheAdapter)
{
    std::string prefix = "unchanged";
    EXPECT_TRUE(UsbSerialFinder::isAdapterEntry({"ttyUSB0", "ftdi_sio"}));
    EXPECT_TRUE(UsbSerialFinder::readDriverPrefix({"ttyUSB0", "ftdi_sio"}, prefix));
    EXPECT_EQ(prefix, "ttyUSB");

    // Near misses: another USB serial driver, an empty driver, a built-in port and a driver whose
    // name only begins with ftdi_sio.
    for (const TtyEntry& entry : {TtyEntry{"ttyUSB1", "pl2303"}, TtyEntry{"ttyUSB2", ""},
                                  TtyEntry{"ttyS0", "serial8250"}, TtyEntry{"ttyUSB3", "ftdi_sio2"}}) {
        SCOPED_TRACE(entry.driver);
        // Reset on each pass, so the check below shows that a rejected entry leaves the prefix
        // untouched.
        prefix = "unchanged";
        EXPECT_FALSE(UsbSerialFinder::isAdapterEntry(entry));
        EXPECT_FALSE(UsbSerialFinder::readDriverPrefix(entry, prefix));
        EXPECT_EQ(prefix, "unchanged");
    }
}

using UsbSerialFinderTest = SysfsFixture;

// Other drivers, including one on a ttyUSB name, and a tty without a device link leave no adapter,
// so -1 is expected.
TEST_F(UsbSerialFinderTest, NoAdapterIsMinusOne)
{
    addTty("ttyS0", "serial8250");
    addTty("ttyUSB3", "pl2303");
    addTty("ttyACM0", "cdc_acm");
    addTtyWithoutDevice("tty1");
    const SysfsDeviceList devices = list();
    EXPECT_EQ(UsbSerialFinder(devices).findPort(), -1);
}

// An empty tree is expected to give -1 rather than fail.
TEST_F(UsbSerialFinderTest, MissingTtyClassIsMinusOne)
{
    const SysfsDeviceList devices = list();
    EXPECT_EQ(UsbSerialFinder(devices).findPort(), -1);
}

TEST_F(UsbSerialFinderTest, TheAdapterAmongOtherTtysIsFound)
{
    addTty("ttyS0", "serial8250");
    addTty("ttyUSB0", "pl2303"); // a lower number, but not the adapter's driver
    addTty("ttyUSB2", "ftdi_sio");
    addTtyWithoutDevice("tty1");
    const SysfsDeviceList devices = list();
    EXPECT_EQ(UsbSerialFinder(devices).findPort(), 2);
}

// Each order gets a fresh tree holding only its three adapters, and 3 must win each time, not the
// first or last one created.
TEST(UsbSerialFinderOrder, LowestNumberWinsWhateverTheCreationOrder)
{
    const std::vector<std::vector<std::string>> orders = {
        {"ttyUSB12", "ttyUSB3", "ttyUSB7"},
        {"ttyUSB3", "ttyUSB7", "ttyUSB12"},
        {"ttyUSB7", "ttyUSB12", "ttyUSB3"},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.front());
        SysfsTree tree;
        // An ASSERT failure here ends the whole test, not just this pass.
        ASSERT_TRUE(tree.ok());
        for (const std::string& name : order)
            tree.addTty(name, "ftdi_sio");
        const SysfsDeviceList devices = tree.list();
        EXPECT_EQ(UsbSerialFinder(devices).findPort(), 3);
    }
}

// The entries with a dangling driver link, no driver or no device are skipped. ttyUSB-1 gives -1,
// which is no port, and ttyUSB9999 reads as 999, so 4 is the lowest.
TEST_F(UsbSerialFinderTest, OddEntriesArePassedOverOrReadByTheNameRules)
{
    addTtyWithDanglingDriver("ttyUSB0");
    addTtyWithoutDriver("ttyUSB1");
    addTtyWithoutDevice("ttyUSB2");
    addTty("ttyUSB-1", "ftdi_sio");   // -1: no port
    addTty("ttyUSB9999", "ftdi_sio"); // read as 999
    addTty("ttyUSB4", "ftdi_sio");
    const SysfsDeviceList devices = list();
    EXPECT_EQ(UsbSerialFinder(devices).findPort(), 4);
}

TEST_F(UsbSerialFinderTest, NamesBeyondThreeDigitsAndWithoutDigits)
{
    addTty("ttyUSB1234", "ftdi_sio");
    const SysfsDeviceList devices = list();
    EXPECT_EQ(UsbSerialFinder(devices).findPort(), 123);

    addTty("ttyUSBx", "ftdi_sio"); // no digits: port 0, which is a port
    // Port 0 from ttyUSBx is below 123, so it is expected to win.
    EXPECT_EQ(UsbSerialFinder(devices).findPort(), 0);
}

TEST_F(UsbSerialFinderTest, EveryAdapterInNumberOrderForTheWholeBench)
{
    // An empty tree gives an empty list, not one holding -1.
    EXPECT_TRUE(UsbSerialFinder(list()).findPorts().empty());
    addTty("ttyUSB12", "ftdi_sio");
    addTty("ttyS0", "serial8250");
    addTty("ttyUSB3", "ftdi_sio");
    addTty("ttyUSB0", "pl2303"); // not the adapter's driver
    addTty("ttyUSB-1", "ftdi_sio");
    addTty("ttyUSB7", "ftdi_sio");
    addTty("ttyUSB0007", "ftdi_sio"); // read as 0 within the name window
    const SysfsDeviceList devices = list();
    const UsbSerialFinder finder(devices);
    // The pl2303 ttyUSB0 and ttyUSB-1 are left out. The 0 comes from ttyUSB0007, whose
    // three-character window 000 reads as 0.
    EXPECT_EQ(finder.findPorts(), (std::vector<int>{0, 3, 7, 12}));
    // The single run still takes the lowest.
    EXPECT_EQ(finder.findPort(), 0);
}

} // namespace
} // namespace quillon
