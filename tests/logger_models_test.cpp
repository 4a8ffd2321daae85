/*
 * Checks the logger identification table and the message text helpers. identifyLogger maps a reply
 * line to a model code and raises a no-firmware flag when it finds a bootloader marker.
 * lookupModel turns that code into its table entry, and firmwareResourceFor picks an image
 * resource from the code and the connection mode. formatMessage, formatVersion and toUpperAscii
 * are checked against the updater's own message templates.
 */
#include <gtest/gtest.h>

#include "identify/firmware_version.h"
#include "identify/logger_models.h"
#include "link/serial_link.h"
#include "link/text_format.h"

namespace quillon {
namespace {

TEST(LoggerModels, IdentificationFollowsTheTestOrder)
{
    struct Case {
        const char* reply;
        std::int32_t code;
        const char* shortName;
    };
    // The tests run in a fixed order, so a reply holding several names resolves to whichever test
    // comes first: "GX110 AND LOGGER GX420" gives 8, not 18. Matching is case-sensitive, so
    // "logger gx485" gives 0. An empty reply or a bare "BOOTLOADER" falls through to the Unknown
    // entry.
    const Case cases[] = {
        {"LOGGER GX110B", 12, "GX110B"},
        {"LOGGER GX110", 8, "GX110"},
        {"UNIT GX110 V1", 8, "GX110"},
        {"LOGGER GX155B", 15, "GX155B"},
        {"LOGGER GX155", 6, "GX155"},
        {"TILT LOGGER GXT21B", 19, "GXT21B"},
        {"TILT LOGGER", 11, "JR4471K"},
        {"LOGGER GX140 V3", 7, "GX140"},
        {"GX110 AND LOGGER GX420", 8, "GX110"},
        {"QCM MONITOR LOGGER", 13, "QCM G"},
        {"QCM GRAPHING LOGGER", 13, "QCM G"},
        {"QCM CLOSURE STATION", 16, "QCM C"},
        {"TARVEK LOGGER GX485 V3.50", 23, "GX485"},
        {"LOGGER GX420", 18, "GX420"},
        {"TARVEK RTU ZEMAR", 17, "RTU"},
        {"GX350", 26, "GX350"},
        {"ACOUSTIC LOGGER", 27, "HBQ5530"},
        {"logger gx485", 0, "Unknown"},
        {"", 0, "Unknown"},
        {"BOOTLOADER", 0, "Unknown"},
    };
    for (const Case& c : cases) {
        bool noFirmware = false;
        EXPECT_EQ(identifyLogger(c.reply, noFirmware), c.code) << c.reply;
        EXPECT_EQ(lookupModel(c.code).shortName, c.shortName) << c.reply;
        // None of these replies raises the flag, not even "BOOTLOADER" on its own, because there
        // the marker starts at the first character.
        EXPECT_FALSE(noFirmware) << c.reply;
    }
}

TEST(LoggerModels, BootloaderMarkerCountsOnlyAfterTheFirstCharacter)
{
    bool noFirmware = false;
    // The marker after the first character sets the flag, and the model is still recognised as 23.
    EXPECT_EQ(identifyLogger("LOGGER GX485 BOOTLOADER", noFirmware), 23);
    EXPECT_TRUE(noFirmware);

    noFirmware = false;
    // With the marker at position zero the flag stays false.
    EXPECT_EQ(identifyLogger("BOOTLOADER LOGGER GX485", noFirmware), 23);
    EXPECT_FALSE(noFirmware);

    // Never cleared by a reply without the marker.
    noFirmware = true;
    identifyLogger("LOGGER GX485", noFirmware);
    EXPECT_TRUE(noFirmware);
}

TEST(LoggerModels, LookupAndImageResources)
{
    // Codes with no entry (a gap like 9, a negative or a large value) all give the Unknown entry,
    // with version 0, not updatable, and no USB image.
    for (std::int32_t unknown : {0, 9, -1, 1000}) {
        const ModelInfo info = lookupModel(unknown);
        EXPECT_EQ(info.shortName, "Unknown");
        EXPECT_EQ(info.carriedVersion, 0.0F);
        EXPECT_FALSE(info.updatable);
        EXPECT_FALSE(firmwareResourceFor(unknown, ConnectionMode::Usb).has_value());
    }
    // The image depends on both code and mode: code 8 has none over USB, yet over RS-232 it shares
    // resource 130 with code 27.
    EXPECT_FALSE(firmwareResourceFor(8, ConnectionMode::Usb).has_value());
    EXPECT_EQ(firmwareResourceFor(8, ConnectionMode::Rs232), 130);
    EXPECT_EQ(firmwareResourceFor(27, ConnectionMode::Rs232), 130);
    EXPECT_EQ(firmwareResourceFor(27, ConnectionMode::Usb), 153);
    EXPECT_EQ(firmwareResourceFor(23, ConnectionMode::Usb), 148);

    const ModelInfo gx485 = lookupModel(23);
    EXPECT_EQ(gx485.carriedVersion, 3.50F);
    EXPECT_TRUE(gx485.updatable);
    // Held in single precision: the carried 3.04 equals what 'F,3.04' reads.
    EXPECT_EQ(lookupModel(13).carriedVersion, parseFirmwareVersion("F,3.04"));
    EXPECT_EQ(lookupModel(16).carriedVersion, parseFirmwareVersion("F,3.04"));
    // ASSERT rather than EXPECT, so the dereference on the next line never runs on a null result.
    ASSERT_NE(findModelByShortName("GX110"), nullptr);
    EXPECT_EQ(findModelByShortName("GX110")->modelCode, 8);
    EXPECT_EQ(findModelByShortName("nothing"), nullptr);
}

TEST(TextFormat, Messages)
{
    EXPECT_EQ(formatMessage("Error: COM%d in use or does not exist.", {7}), "Error: COM7 in use or does not exist.");
    EXPECT_EQ(formatMessage("Firmware update failed %d %d %d.\r\nLogger is not responding.", {148, 1, 148}),
              "Firmware update failed 148 1 148.\r\nLogger is not responding.");
    EXPECT_EQ(formatMessage("Outdated firmware %.2f detected.\nClick \"Download\" button to upgrade to %.2f.",
                            {double{3.4F}, double{3.48F}}),
              "Outdated firmware 3.40 detected.\nClick \"Download\" button to upgrade to 3.48.");
    // formatVersion always prints two decimals, so 3.5F gives "3.50", and 1.73F widened to double
    // still rounds to "1.73".
    EXPECT_EQ(formatVersion(double{3.5F}), "3.50");
    EXPECT_EQ(formatVersion(double{1.73F}), "1.73");
    // A field without an argument is left as it stands.
    EXPECT_EQ(formatMessage("%d and %d", {1}), "1 and %d");
    // Only ASCII letters are raised; the byte 0xE9 passes through unchanged.
    EXPECT_EQ(toUpperAscii("f,3.46 \xe9"), "F,3.46 \xe9");
}

} // namespace
} // namespace quillon
