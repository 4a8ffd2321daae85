#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/command_observer.h"
#include "app/command_outcome.h"
#include "firmware/firmware_image.h"
#include "firmware/frame_sender.h"
#include "firmware/gx110_bootloader_entry.h"
#include "identify/detection.h"
#include "link/connection_mode.h"
#include "link/serial_link.h"
#include "link/usb_serial_finder.h"
#include "platform/clock.h"
#include "platform/resource_store.h"
#include "platform/serial_device_list.h"
#include "platform/serial_port.h"
#include "platform/sleep_inhibitor.h"
#include "platform/stop_request.h"

namespace quillon {

// The SHA-256 of an image, as 64 lower-case hexadecimal digits.
using ImageDigest = std::function<std::string(const std::uint8_t* bytes, std::size_t length)>;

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
    // more, and a transfer ends between two frames. The front end's Clock
    // cuts its pauses short meanwhile.
    StopRequest stopRequested = {};
    // Stand-in images may go to a port that is not held by the logger
    // emulator: the operator vouches for an emulator of their own.
    bool allowStandInImages = false;
    // For the record of the image sent; none: the record has no digest.
    ImageDigest imageDigest = {};
    // Keeps the computer from sleeping while a Download has a logger in
    // hand; none: nothing does.
    SleepInhibitor* inhibitor = nullptr;
};

// One command as the operator asked for it.
struct CommandRequest {
    // The connection mode for this command, fixed for its whole run: a
    // choice made meanwhile counts from the next command on.
    ConnectionMode mode = ConnectionMode::Usb;
    // A device to open instead of the mode's own (a front end's --port).
    std::string port;
};

// Runs the operator's commands from their start to their end, the frames of
// a Download included, paced by the Clock: owns the link for one command,
// calls the units of link/, identify/ and firmware/, tells the observer what
// happens and returns what the command came to.
class UpdateController {
public:
    // Between two frames of a transfer.
    static constexpr std::uint32_t kTransferTickMs = 10;

    UpdateController(PlatformServices services, CommandObserver& observer);
    ~UpdateController();
    UpdateController(const UpdateController&) = delete;
    UpdateController& operator=(const UpdateController&) = delete;

    // The image buffer was obtained; without it no Download can load an image.
    bool hasImageBuffer() const { return image_.hasBuffer(); }

    CommandOutcome detect(const CommandRequest& request);
    CommandOutcome download(const CommandRequest& request);

    // A command runs (a front end's nested event loop could otherwise start
    // a second one on top of it: it is refused).
    bool busy() const { return busy_; }
    bool linkOpen() const { return link_ != nullptr && link_->isOpen(); }
    // The detection of the last command that got that far.
    const DetectedLogger& detected() const { return detected_; }
    // The counts of the last transfer.
    const FrameTransfer& transfer() const { return sender_.transfer(); }

private:
    class Gx110Question;

    void showStatus(const std::string& text, StatusTone tone);
    void showModel(const std::optional<std::string>& shortName);
    void showProgress(const TransferProgress& progress);

    CommandOutcome runCommand(CommandKind command, const CommandRequest& request,
                              void (UpdateController::*steps)(CommandOutcome&));
    // Opens the link for the command's mode; on failure the status says why
    // and the outcome is set.
    bool openLoggerLink(CommandOutcome& outcome);
    // Closes and releases the link; the progress back at its start.
    void endLinkSession();
    // Detection on a fresh link; false (with the outcome set and the link
    // session ended) when no model was found.
    bool detectDevice(CommandOutcome& outcome);
    // Both commands' first steps: a stop asked before them, then the
    // detection. False (the link session ended, the outcome set) when the
    // command ends there.
    bool startWithDetection(CommandOutcome& outcome);
    void runDetect(CommandOutcome& outcome);
    void runDownload(CommandOutcome& outcome);
    bool loadImage(CommandOutcome& outcome);
    bool judgeVersionForDownload(FirmwareVersion version, CommandOutcome& outcome);
    // Shows the stages of a bootloader entry, the first as `communicating`.
    OnEntryStage showEntryStage(const char* communicating);
    void enterUsbBootloader(CommandOutcome& outcome);
    void enterGx110Bootloader(CommandOutcome& outcome);
    // The bootloader is ready: the frames are armed.
    void afterEntry(CommandOutcome& outcome);
    // The frames, one every kTransferTickMs, to the end or a stop.
    void runTransfer(CommandOutcome& outcome);
    void endTransfer(TickResult result, CommandOutcome& outcome);
    void takeTransferCounts(CommandOutcome& outcome) const;
    bool stopRequested() const { return services_.stopRequested && services_.stopRequested(); }
    // Ends the command on a stop request: the link session ends and the
    // status says where the logger is left.
    void stopCommand(CommandOutcome& outcome, LoggerState logger);
    // True (and the command stopped) when a stop was asked.
    bool stopHere(CommandOutcome& outcome, LoggerState logger);
    // A pause of the command's, cut short by a stop, and by a line that
    // hangs up while the logger is in hand.
    void pause(std::uint32_t ms)
    {
        if (link_ && link_->isOpen()) {
            link_->pauseWatchingLine(ms);
        } else {
            services_.clock.sleepMs(ms);
        }
    }

    PlatformServices services_;
    CommandObserver& observer_;
    UsbSerialFinder finder_;

    std::unique_ptr<SerialLink> link_;
    DetectedLogger detected_;
    FirmwareImage image_;
    FrameSender sender_;
    // The command that runs now.
    CommandRequest request_;
    // The status text on the screen.
    std::string status_;
    bool busy_ = false;
};

} // namespace quillon
