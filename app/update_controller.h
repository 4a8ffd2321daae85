#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/command_outcome.h"
#include "app/dialog_surface.h"
#include "app/updater_settings.h"
#include "firmware/firmware_image.h"
#include "firmware/frame_sender.h"
#include "firmware/gx110_bootloader_entry.h"
#include "identify/detection.h"
#include "link/serial_link.h"
#include "link/usb_serial_finder.h"
#include "platform/clock.h"
#include "platform/resource_store.h"
#include "platform/serial_device_list.h"
#include "platform/serial_port.h"
#include "platform/stop_request.h"

namespace quillon {

// What the updater reaches outside itself.
struct PlatformServices {
    Clock& clock;
    SerialPortApi& ports;
    const SerialDeviceList& devices;
    const ResourceStore& resources;
    ImageBufferAllocator allocateImage = allocateImageBuffer;
    ModelLookup modelLookup = lookupModel;
    // The operator's stop (Ctrl-C, closing the window): checked before every
    // step that changes the logger; once it says yes the link sends nothing
    // more. The front end's Clock cuts its pauses short meanwhile.
    StopRequest stopRequested = {};
    // Stand-in images may go to a port that is not held by the logger
    // emulator: the operator vouches for an emulator of their own.
    bool allowStandInImages = false;
};

// Runs the operator's commands as their steps: owns the link for one command
// and the transfer that a Download leaves running, calls the units of
// link/, identify/ and firmware/, shows each result on the DialogSurface
// (texts, colours, questions, buttons) and returns what the command came
// to. Each handler runs to its end on the caller's thread; the transfer then
// goes on one frame per onTransferTick, every kTransferTimerPeriodMs.
class UpdateController {
public:
    static constexpr std::uint32_t kTransferTimerPeriodMs = 10;

    UpdateController(PlatformServices services, UpdaterSettings& settings, DialogSurface& surface);
    ~UpdateController();
    UpdateController(const UpdateController&) = delete;
    UpdateController& operator=(const UpdateController&) = delete;

    // The window's start-up: colours, texts, the stored mode's radio button,
    // the image buffer and the transfer timer.
    bool onInitDialog();
    CommandOutcome onDetect();
    // TransferStarted when the frames go on at the ticks.
    CommandOutcome onDownload();
    // One tick of the transfer timer; the Download's outcome when the
    // transfer ended at this tick.
    std::optional<CommandOutcome> onTransferTick();
    void onSelectRs232();
    void onSelectUsb();
    // True when the updater may end (the operator did not say No).
    bool onClose();

    // Ends a running transfer between two frames, for a stop request; the
    // outcome says where the logger is left.
    CommandOutcome stopTransfer();
    // Closes and releases the link: Detect and Download enabled, the bar at
    // 0, no transfer armed.
    void endLinkSession();

    // Opens this device instead of the connection mode's own (front ends'
    // --port). Empty: the mode's own device.
    void setPortOverride(std::string device) { portOverride_ = std::move(device); }

    const DetectedLogger& detected() const { return detected_; }
    const FrameTransfer& transfer() const { return sender_.transfer(); }
    const FirmwareImage& image() const { return image_; }
    bool hasLink() const { return link_ != nullptr; }
    bool linkOpen() const { return link_ != nullptr && link_->isOpen(); }
    // A command or a transfer report is under way.
    bool busy() const { return busy_; }
    // The device the last open tried, and why it failed (None when it worked).
    const std::string& lastDevice() const { return lastDevice_; }
    OpenFailure lastOpenFailure() const { return lastOpenFailure_; }
    ConnectionMode mode() const { return settings_.mode(); }
    // The identification line of the last detection, as it arrived.
    const std::string& lastIdentification() const { return lastIdentification_; }
    // The version the last Download found on the logger (0: none read).
    FirmwareVersion lastVersionFound() const { return lastVersionFound_; }
    // The image the last Download loaded (or would have sent): its resource
    // id (0: none), its bytes, its version.
    int imageResource() const;
    FirmwareVersion imageVersion() const { return imageVersion_; }

private:
    class Gx110Question;

    void showStatus(const std::string& text);
    void showStatus(const std::string& text, Rgb background);
    void showStatus(const std::string& text, Rgb background, Rgb textColour);

    void ensureLink();
    void disableCommandButtons();
    // Opens the link for the connection mode; on failure the status says why
    // and the outcome is set.
    bool openLoggerLink(CommandOutcome& outcome);
    // Detection on a fresh link; false (with the outcome set and the link
    // session ended) when no model was found.
    bool detectDevice(CommandOutcome& outcome);
    // Both commands' first steps: a stop asked before them, then the
    // detection. False (the link session ended, the outcome set) when the
    // command ends there.
    bool startWithDetection(CommandOutcome& outcome);
    void runDetect(CommandOutcome& outcome);
    void runDownload(CommandOutcome& outcome);
    bool judgeVersionForDownload(FirmwareVersion version, CommandOutcome& outcome);
    void enterBootloaderAndStart(CommandOutcome& outcome);
    void enterUsbBootloader(CommandOutcome& outcome);
    void enterGx110Bootloader(CommandOutcome& outcome);
    CommandOutcome endTransfer(TickResult result);
    // Runs a command's steps unless a command or a transfer holds the link.
    CommandOutcome runCommand(CommandKind command, void (UpdateController::*steps)(CommandOutcome&));
    bool stopRequested() const { return services_.stopRequested && services_.stopRequested(); }
    // Ends the command on a stop request: the link session ends and the
    // status says where the logger is left.
    void stopCommand(CommandOutcome& outcome, LoggerState logger);
    // True (and the command stopped) when a stop was asked.
    bool stopHere(CommandOutcome& outcome, LoggerState logger);
    bool refuseCommand() const { return busy_ || sender_.transfer().running(); }

    PlatformServices services_;
    UpdaterSettings& settings_;
    DialogSurface& surface_;
    UsbSerialFinder finder_;

    std::unique_ptr<SerialLink> link_;
    DetectedLogger detected_;
    FirmwareImage image_;
    FrameSender sender_;
    // The version of the image the transfer sends.
    FirmwareVersion imageVersion_ = 0.0F;
    // The status text on the screen.
    std::string status_;
    bool timerRunning_ = false;
    // A command or a transfer report is under way. A front end with nested
    // event loops (a message box) could otherwise start a second command on
    // top of it.
    bool busy_ = false;

    std::string portOverride_;
    std::string lastDevice_;
    OpenFailure lastOpenFailure_ = OpenFailure::None;
    std::string lastIdentification_;
    FirmwareVersion lastVersionFound_ = 0.0F;
};

} // namespace quillon
