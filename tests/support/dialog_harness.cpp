/*
 * Builds the whole updater in process for dialog tests. carriedImage decodes an embedded firmware
 * image through the updater's own loader, and loggerOf turns a model's short name into an emulator
 * profile that expects that image. DialogHarness wires the emulator, simulated ports, clock and
 * resources into an UpdateController, and expectLinkSessionEnded checks the state a finished
 * session leaves. Members are built in declaration order, so the emulator and ports exist before
 * the controller takes references to them.
 */
#include "tests/support/dialog_harness.h"

#include <gtest/gtest.h>

#include "firmware/firmware_image.h"

namespace quillon {

std::vector<std::uint8_t> carriedImage(int resourceId)
{
    // Decode through the loader with a model whose image is the one asked
    // for: every carried image belongs to some row, 130 to the RS232 mode.
    FirmwareImage image;
    image.bytes = allocateImageBuffer();
    EmbeddedResources resources;
    std::int32_t length = 0;
    // The RS232 image is loaded with model code 0. Any other id is matched against each model's
    // USB image id, and an id that no model carries leaves length at 0, so the result is empty.
    if (resourceId == kRs232ImageResource) {
        length = loadFirmwareImage(0, ConnectionMode::Rs232, image, resources);
    } else {
        for (const LoggerModel* m = loggerModelsBegin(); m != loggerModelsEnd(); ++m) {
            if (m->usbImageResource == resourceId) {
                length = loadFirmwareImage(m->modelCode, ConnectionMode::Usb, image, resources);
                break;
            }
        }
    }
    return {image.bytes.get(), image.bytes.get() + length};
}

LoggerProfile loggerOf(const std::string& shortName, const std::string& version, ConnectionMode mode,
                       bool bootloaderOnly)
{
    const LoggerModel* model = findModelByShortName(shortName);
    LoggerProfile profile = profileForModel(*model, version, bootloaderOnly);
    const std::optional<int> resource = firmwareResourceFor(model->modelCode, mode);
    // With no resource for this model and mode, expectedImage stays as profileForModel made it.
    if (resource) {
        profile.expectedImage = carriedImage(*resource);
    }
    return profile;
}

DialogHarness::DialogHarness(LoggerProfile profile, ConnectionMode mode_, HarnessOptions options)
    : logger(std::move(profile)), ports(logger, clock), mode(mode_)
{
    ports.addDevice("COM1:");
    ports.addDevice("ttyUSB0");
    PlatformServices services{clock,
                              ports,
                              devices,
                              resources,
                              std::move(options.allocateImage),
                              std::move(options.modelLookup),
                              std::move(options.stopRequested)};
    services.allowStandInImages = options.allowStandInImages;
    services.inhibitor = options.inhibitor;
    services.imageDigest = std::move(options.imageDigest);
    dialog = std::make_unique<UpdateController>(services, observer);
}

std::vector<std::pair<std::uint64_t, std::string>> DialogHarness::writesSince(std::uint64_t since) const
{
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const WireEvent& e : ports.writes()) {
        // A write at exactly `since` is kept with relative time 0, and each event's bytes become
        // one string. For example, a write of "AB" at 1250 ms with since 1000 gives {250, "AB"}.
        if (e.timeMs >= since) {
            out.emplace_back(e.timeMs - since, std::string(e.bytes.begin(), e.bytes.end()));
        }
    }
    return out;
}

void expectLinkSessionEnded(const DialogHarness& h)
{
    EXPECT_FALSE(h.dialog->linkOpen());
    EXPECT_FALSE(h.ports.isOpen());
    EXPECT_EQ(h.observer.barPosition, 0);
    EXPECT_EQ(h.dialog->transfer().state, TransferState::Idle);
}

} // namespace quillon
