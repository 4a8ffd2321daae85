#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_observer.h"
#include "app/command_outcome.h"
#include "identify/logger_models.h"
#include "identify/version_query.h"

// Every text the operator reads in the status area and the message boxes,
// as the loggers' users know them.
namespace quillon::texts {

inline constexpr const char* kWebsite = "www.tarvek-instruments.com";
std::string websiteHint();

inline constexpr const char* kNoUsbDevice = "Error: No USB device found.";
std::string portUnavailable(int port);
inline constexpr const char* kCommunicating = "Communicating with the logger";
inline constexpr const char* kNoResponse = "Logger did not respond. Make sure unit is plugged in";
inline constexpr const char* kDetected = "Device detected successfully";
inline constexpr const char* kDetectionError = "Device detection error";
// The identification came in cut short (or a zero byte in it), or a second
// answer named another model: no image may go on what such a line says.
inline constexpr const char* kAnswerCut = "The logger's answer was cut short.\nCheck the cable and try again.";
inline constexpr const char* kModelChanged =
    "The logger named another model when asked again.\nCheck the cable and try again.";
inline constexpr const char* kNoFirmware = "No firmware in device.\nProceed to download.";
inline constexpr const char* kFirmwareDetectionError = "Firmware detection error";
inline constexpr const char* kImageLoadError = "Firmware image load error.";
// Beside kImageLoadError when the cause is the mode: the GX110 in USB mode.
inline constexpr const char* kGx110OnRs232Hint = "The GX110 is updated over its RS232 cable: select RS232 (GX110).";
std::string uploading(FirmwareVersion carried);
// This build carries stand-in images and the port leads to a real logger.
inline constexpr const char* kStandInImage =
    "This build carries stand-in firmware images, made for the logger emulator.\n"
    "Build with the real images to update a real logger (see README).";

// Detect's advice on the version found.
std::string detectAdvice(VersionVerdict verdict, FirmwareVersion found, FirmwareVersion carried, bool updatable);
// Download's status on the version found, and its question when there is one.
std::string downloadStatus(VersionVerdict verdict, FirmwareVersion found, FirmwareVersion carried, bool updatable);
Question reloadQuestion(const std::string& status);
Question downgradeQuestion(const std::string& status, FirmwareVersion carried);

// The USB loggers' bootloader entry.
inline constexpr const char* kCommunicatingWithLogger = "Communicating with Logger";
inline constexpr const char* kLoggerNoResponse = "Logger did not respond. Make sure unit is turned on";
inline constexpr const char* kNoBootloader =
    "Logger has no bootloader installed.\nSend the logger to Tarvek Instruments for firmware update.";
inline constexpr const char* kBootloaderNotResponding = "Bootloader not responding.";

// The GX110's bootloader entry.
inline constexpr const char* kCommunicatingWithGx110 = "Communicating with VW GX110";
inline constexpr const char* kGx110NoResponse = "VW GX110 did not respond. Make sure unit has good batteries.";
inline constexpr const char* kInvalidTarget = "Invalid target device.\r\nVW GX110 can only be updated.";
// RS232 mode carries the GX110's image only; any other model is stopped
// before its bootloader.
std::string updatedInUsbMode(const std::string& model);
Question gx110DowngradeQuestion(FirmwareVersion running, FirmwareVersion carried);
inline constexpr const char* kGx110StoppedResponding = "GX110 stopped responding. Make sure unit is turned on.";
inline constexpr const char* kGx110CannotUpgrade = "Can not upgrade the GX110's firmware with this bootloader.";
// The operator kept the GX110's newer firmware.
inline constexpr const char* kGx110Declined = "Download cancelled. The GX110 keeps its firmware.";
inline constexpr const char* kGx110BootloaderNotResponding = "VW GX110 bootloader not responding.";

// Both entries.
inline constexpr const char* kEnteringBootloader = "Entering bootloader...";
inline constexpr const char* kInitializingBootloader = "Initializing bootloader...";
inline constexpr const char* kDownloading = "Downloading new firmware...";

// The end of a transfer.
std::string updated(FirmwareVersion version);
std::string transferFailed(std::int32_t bytesAcknowledged, std::int32_t framesAcknowledged);
std::string loggerNotResponding(std::int32_t bytesAcknowledged, std::int32_t framesAcknowledged, std::int32_t offset);
inline constexpr const char* kGx110NotResponding = "Firmware update failed.\r\nGX110 is not responding.";
// The line never fell quiet before a frame: no answer could be trusted.
std::string noisyLine(std::int32_t bytesAcknowledged, std::int32_t framesAcknowledged);
// A refusal or noise came between frames: an answer was taken from the wrong
// frame.
std::string strayAnswer(std::int32_t bytesAcknowledged, std::int32_t framesAcknowledged);
// Beside the end of a transfer that met bytes nobody asked for.
std::string unexpectedBytesNote(std::int32_t bytes);
// Beside a command whose port failed after it was opened (a pulled cable, an
// adapter gone), with the system's word for it; "" when it did not.
std::string portErrorNote(const CommandOutcome& outcome);

// A stop request ended the command; where the logger is left.
std::string stopped(LoggerState logger, std::int32_t bytesAcknowledged, std::int32_t imageLength);

// The close request during a transfer, and the start-up's buffer failure.
std::string exitDuringTransferWarning();
inline constexpr const char* kNoImageBuffer = "Cannot initialize data buffer";

// The lines of a status or message text: the updater breaks them with
// "\r\n", "\n" or a lone "\r".
std::vector<std::string> splitLines(std::string_view text);

} // namespace quillon::texts
