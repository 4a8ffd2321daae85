#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/update_controller.h"
#include "resources/embedded_resources.h"
#include "sim/logger_emulator.h"
#include "tests/support/fake_device_list.h"
#include "tests/support/recording_surface.h"
#include "tests/support/sim_serial_port.h"
#include "tests/support/virtual_clock.h"

namespace quillon {

// The decoded carried image of a resource id, as the logger should receive it.
std::vector<std::uint8_t> carriedImage(int resourceId);

// A profile of a model of the table (by short name) running `version`, that
// expects the image the updater carries for it in `mode`.
LoggerProfile loggerOf(const std::string& shortName, const std::string& version,
                       ConnectionMode mode = ConnectionMode::Usb, bool bootloaderOnly = false);

// What a test may change in the updater's surroundings.
struct HarnessOptions {
    ImageBufferAllocator allocateImage = allocateImageBuffer;
    std::function<ModelInfo(std::int32_t)> modelLookup = lookupModel;
    StopRequest stopRequested = {};
};

// The whole updater in process: an UpdateController on virtual time, wired to one
// emulated logger through simulated serial ports ("COM1:" for RS232 mode,
// "ttyUSB0" for the adapter), with settings in memory and a recording surface.
class DialogHarness {
public:
    explicit DialogHarness(LoggerProfile profile, ConnectionMode mode = ConnectionMode::Usb,
                           HarnessOptions options = {});
    // The dialog holds references into the harness: it stays where it is.
    DialogHarness(const DialogHarness&) = delete;
    DialogHarness& operator=(const DialogHarness&) = delete;

    // Ticks the dialog's 10 ms timer until the transfer is idle again or
    // maxTicks have passed; returns the number of ticks.
    int runTransfer(int maxTicks = 100000);

    // The times (relative to `since`) of the updater's write calls, with
    // their bytes as text.
    std::vector<std::pair<std::uint64_t, std::string>> writesSince(std::uint64_t since) const;

    VirtualClock clock;
    LoggerEmulator logger;
    SimSerialPortApi ports;
    FakeDeviceList devices;
    EmbeddedResources resources;
    UpdaterSettings settings;
    RecordingSurface surface;
    std::unique_ptr<UpdateController> dialog;
};

// The link session has ended: link released, Detect and Download enabled,
// progress bar at 0, no wait cursor, no transfer armed.
void expectLinkSessionEnded(const DialogHarness& h);

} // namespace quillon
