#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/dialog_surface.h"
#include "app/updater_settings.h"
#include "firmware/firmware_image.h"
#include "firmware/frame_transfer.h"
#include "identify/logger_models.h"
#include "link/serial_link.h"
#include "link/usb_serial_finder.h"
#include "platform/clock.h"
#include "platform/resource_store.h"
#include "platform/serial_device_list.h"
#include "platform/serial_port.h"

namespace quillon {

// The result of the last detection.
struct DetectedLogger {
    std::int32_t modelCode = 0;
    std::string shortName = "Unknown";
    FirmwareVersion carriedVersion = 0.0F;
    bool updatable = false;
    bool noFirmware = false;
};

// What the updater reaches outside itself.
struct PlatformServices {
    Clock& clock;
    SerialPortApi& ports;
    const SerialDeviceList& devices;
    const ResourceStore& resources;
    ImageBufferAllocator allocateImage = allocateImageBuffer;
    // The model table's lookup; a test may stand in a row that is not
    // updatable without changing the shipped table.
    std::function<ModelInfo(std::int32_t)> modelLookup = lookupModel;
};

// The updater's hub: owns its state and reaches the screen only through the
// DialogSurface. Each handler runs to its end on the caller's thread.
class MainDialog {
public:
    static constexpr int kTransferTimerId = 1;
    static constexpr std::uint32_t kTransferTimerPeriodMs = 10;
    static constexpr const char* kWebsite = "www.tarvek-instruments.com";

    MainDialog(PlatformServices services, UpdaterSettings& settings, DialogSurface& surface);
    ~MainDialog();
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;

    // Events.
    bool onInitDialog();
    void onDetect();
    void onDownload();
    void onTransferTick(int timerId);
    void onSelectRs232();
    void onSelectUsb();
    // True when the dialog may end (the operator did not say No).
    bool onClose();

    // Steps shared by the commands.
    bool openLoggerLink();
    void endLinkSession();
    bool detectDevice();
    void runLoggerBootloaderSession();
    void runSingleModelBootloaderSession();
    bool probeBootloader();
    bool awaitBootloaderReady();
    bool checkSingleModelVersion(const std::string& reply);
    // Decodes the image for the detected model and the mode into the image
    // buffer and makes it the transfer's image; its length, 0 when none.
    std::int32_t loadCarriedImage();

    // Opens this device instead of the connection mode's own (front ends'
    // --port). Empty: the mode's own device.
    void setPortOverride(std::string device) { portOverride_ = std::move(device); }

    // Read-only views for front ends and tests.
    const DetectedLogger& detected() const { return detected_; }
    const FrameTransfer& transfer() const { return transfer_; }
    const FirmwareImage& image() const { return image_; }
    bool hasLink() const { return link_ != nullptr; }
    bool linkOpen() const { return link_ != nullptr && link_->isOpen(); }
    // The device the last open tried, and why it failed (None when it worked).
    const std::string& lastDevice() const { return lastDevice_; }
    OpenFailure lastOpenFailure() const { return lastOpenFailure_; }
    ConnectionMode mode() const { return settings_.mode(); }

private:
    // Status area helpers: each change reaches the screen at once.
    void showStatus(const std::string& text);
    void showStatus(const std::string& text, Rgb background);
    void showStatus(const std::string& text, Rgb background, Rgb textColour);

    void ensureLink();
    bool readReplyLine(std::string& text);
    // A carriage return and its reply line, tried twice unless the first
    // reply is long enough.
    std::string wakeUpReply();
    void disableCommandButtons();
    void reportTransferSuccess();
    void reportTransferFailure(const std::string& text);
    void tickUsb();
    void tickRs232();
    void sendCurrentFrame(std::int32_t pieceSize);
    bool judgeVersionForDownload(FirmwareVersion version);
    bool refuseCommand() const { return busy_ || transfer_.running(); }

    PlatformServices services_;
    UpdaterSettings& settings_;
    DialogSurface& surface_;
    UsbSerialFinder finder_;

    std::unique_ptr<SerialLink> link_;
    DetectedLogger detected_;
    FirmwareImage image_;
    FrameTransfer transfer_;
    bool timerRunning_ = false;
    // A command or a transfer report is under way. A front end with nested
    // event loops (a message box) could otherwise start a second command on
    // top of it.
    bool busy_ = false;

    std::string portOverride_;
    std::string lastDevice_;
    OpenFailure lastOpenFailure_ = OpenFailure::None;
};

} // namespace quillon
