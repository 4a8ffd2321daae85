/*
 * Checks SysfsDeviceList against a fake sysfs tree and settings folder from SysfsFixture, and
 * defaultSettingsDir against the environment. The cases cover which ttys are listed and with what
 * driver, and how USB and COM numbers become device paths. They also cover how a settings link
 * overrides a COM port and which variable picks the settings folder.
 */
#include "platform/linux/settings_dir.h"
#include "platform/linux/sysfs_device_list.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/sysfs_fixture.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

using SysfsDeviceListTest = SysfsFixture;

TEST_F(SysfsDeviceListTest, ListsEveryTtyWithItsDriver)
{
    addTty("ttyUSB0", "ftdi_sio");
    addTty("ttyS0", "serial8250");
    addTty("ttyUSB3", "pl2303");
    // A tty whose driver link points nowhere, one without a driver link and one without a device
    // are all still listed, with an empty driver.
    addTtyWithDanglingDriver("ttyUSB7");
    addTtyWithoutDriver("ttyACM0");
    addTtyWithoutDevice("tty1");

    const auto ttys = list().activeTtys();
    ASSERT_TRUE(ttys.has_value());
    std::vector<std::pair<std::string, std::string>> seen;
    for (const TtyEntry& entry : *ttys)
        seen.emplace_back(entry.name, entry.driver);
    // Sorted, since the order the listing returns is not asserted.
    std::sort(seen.begin(), seen.end());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"tty1", ""},          {"ttyACM0", ""}, {"ttyS0", "serial8250"}, {"ttyUSB0", "ftdi_sio"},
        {"ttyUSB3", "pl2303"}, {"ttyUSB7", ""},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(SysfsDeviceListTest, EmptyClassIsAnEmptyListAndAMissingOneIsNone)
{
    ASSERT_TRUE(fs::create_directories(root() / "class" / "tty"));
    const auto empty = list().activeTtys();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    fs::remove_all(root() / "class");
    // With no class folder at all the listing is none, which stays distinct from an empty class.
    EXPECT_FALSE(list().activeTtys().has_value());
}

TEST_F(SysfsDeviceListTest, DevicePaths)
{
    const SysfsDeviceList devices(root().string(), "/devx", settings().string());
    EXPECT_EQ(devices.usbDevicePath(0), "/devx/ttyUSB0");
    EXPECT_EQ(devices.usbDevicePath(123), "/devx/ttyUSB123");

    const struct {
        int port;
        const char* path;
    } cases[] = {{1, "/devx/ttyS0"}, {9, "/devx/ttyS8"}, {10, "/devx/ttyS9"}, {0, ""}, {-1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(devices.comDevicePath(c.port), c.path);
    }
}

TEST_F(SysfsDeviceListTest, OperatorsComLinkStandsInForTheBuiltInPort)
{
    ASSERT_TRUE(fs::create_directories(settings()));
    // The path given back is the link itself, not where it points.
    fs::create_symlink("/dev/ttyUSB4", settings() / "com1"); // need not exist
    fs::create_symlink("/dev/ttyACM0", settings() / "com10");

    const SysfsDeviceList devices(root().string(), "/devx", settings().string());
    EXPECT_EQ(devices.comDevicePath(1), (settings() / "com1").string());
    EXPECT_EQ(devices.comDevicePath(10), (settings() / "com10").string());
    EXPECT_EQ(devices.comDevicePath(2), "/devx/ttyS1");

    // An empty settings folder turns the links off, so COM1 falls back to ttyS0.
    const SysfsDeviceList noSettings(root().string(), "/devx", "");
    EXPECT_EQ(noSettings.comDevicePath(1), "/devx/ttyS0");
}

TEST(SettingsDir, XdgConfigHomeThenHomeConfig)
{
    ScopedEnv xdg("XDG_CONFIG_HOME");
    // Both variables are put back when the test ends, whatever it set.
    ScopedEnv home("HOME");
    ::setenv("HOME", "/home/operator", 1);

    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(defaultSettingsDir(), "/cfg/Tarvek Instruments");

    ::setenv("XDG_CONFIG_HOME", "", 1);
    // An empty XDG_CONFIG_HOME counts as unset, so the folder goes under HOME's .config.
    EXPECT_EQ(defaultSettingsDir(), "/home/operator/.config/Tarvek Instruments");

    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1); // ignored, as XDG says
    EXPECT_EQ(defaultSettingsDir(), "/home/operator/.config/Tarvek Instruments");

    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(defaultSettingsDir(), "/home/operator/.config/Tarvek Instruments");
}

} // namespace
} // namespace quillon
