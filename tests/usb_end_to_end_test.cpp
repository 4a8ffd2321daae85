#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "app/update_controller.h"
#include "platform/linux/linux_serial_port.h"
#include "resources/embedded_resources.h"
#include "sim/pty_logger.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/recording_surface.h"
#include "tests/sysfs_fixture.h"

namespace quillon {
namespace {

// USB mode with the real parts: the sysfs list names an FTDI adapter on
// ttyUSB3, whose device node is a pseudo-terminal with an emulated GX485 on
// the other side, and the real Linux serial port talks to it in real time.
TEST(UsbEndToEnd, DetectFindsTheAdapterAndJudgesTheFirmware)
{
    SysfsTree tree;
    ASSERT_TRUE(tree.ok());
    tree.addTty("ttyS0", "serial8250");
    tree.addTty("ttyUSB3", "ftdi_sio");
    const std::filesystem::path devDir = tree.root() / "dev";
    std::filesystem::create_directories(devDir);

    PtyLogger pty;
    std::string error;
    ASSERT_TRUE(pty.open(error)) << error;
    std::filesystem::create_symlink(pty.devicePath(), devDir / "ttyUSB3");

    std::atomic<bool> stop{false};
    std::thread logger([&] {
        pty.serve(
            loggerOf("GX485", "3.40"), [&] { return stop.load(); }, [](const std::string&) {});
    });

    SteadyClock clock;
    LinuxSerialPortApi ports;
    const SysfsDeviceList devices(tree.root().string(), devDir.string(), tree.settings().string());
    EmbeddedResources resources;
    UpdaterSettings settings;
    settings.useUSBPort = 1;
    RecordingSurface surface;
    UpdateController dialog(PlatformServices{clock, ports, devices, resources}, settings, surface);
    dialog.onInitDialog();
    dialog.onDetect();

    stop = true;
    logger.join();

    EXPECT_EQ(dialog.lastDevice(), (devDir / "ttyUSB3").string());
    EXPECT_EQ(surface.modelText, "GX485");
    EXPECT_EQ(surface.statusText, "Outdated firmware 3.40 detected.\nClick \"Download\" button to upgrade to 3.50.");
    EXPECT_EQ(surface.statusBackground, kLightRed);
    EXPECT_FALSE(dialog.hasLink());
    EXPECT_TRUE(surface.detectEnabled);
}

} // namespace
} // namespace quillon
