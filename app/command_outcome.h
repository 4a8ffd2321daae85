#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "firmware/frame_sender.h"
#include "identify/logger_models.h"
#include "identify/version_query.h"
#include "link/connection_mode.h"
#include "platform/serial_port.h"

namespace quillon {

enum class CommandKind { Detect, Download };

// What a command came to. Front ends decide success and failure from this,
// never from the status text.
enum class OutcomeKind {
    Refused,        // a command or a transfer held the link: nothing was done
    NoAdapter,      // USB mode found no FTDI adapter
    OpenFailed,     // the port could not be opened (see openFailure)
    NoReply,        // the logger did not answer
    NotIdentified,  // an answer that names no model
    AnswerCut,      // the logger's answer was cut short: it names no model for sure
    ModelChanged,   // asked again, the logger named another model than the one detected
    NoFirmware,     // Detect: the logger runs only its bootloader
    VersionUnread,  // no version in the logger's answer
    VersionJudged,  // Detect: the version was read and judged (see verdict)
    ImageLoadError, // the carried image cannot be sent
    StandInImage,   // a stand-in image would go to a real logger
    NotUpdated,     // Download: the model may not be updated from here (see verdict)
    Declined,       // the operator said No to a reload or a downgrade
    WrongModel,     // the bootloader entry met another model than its own
    NoBootloader,   // the logger has no bootloader
    CannotUpgrade,  // the GX110's firmware is too old for its bootloader
    StoppedResponding,
    BootloaderNotReady,
    Updated,        // Download: every frame was acknowledged
    TransferFailed, // see transferFailure
    Stopped,        // a stop request ended the command
};

// The step a command had reached when it ended.
enum class CommandStep {
    Open,       // choosing and opening the port
    Detect,     // waking and identifying the logger
    Image,      // loading the carried image
    Version,    // asking the logger's version
    Question,   // the operator's answer to a reload or downgrade
    Bootloader, // entering the logger's bootloader
    Transfer,   // sending the frames
};

// Where the command left the logger.
enum class LoggerState {
    Untouched,           // running its firmware (or its bootloader) as before
    InBootloaderNoImage, // in its bootloader, no frame acknowledged yet
    PartImage,           // in its bootloader with part of the image
    Updated,             // the whole image acknowledged
};

// What a command came to, with the facts it gathered on its way: everything
// a front end shows and the history records comes from here, never from a
// front end's own state at the end.
struct CommandOutcome {
    CommandKind command = CommandKind::Detect;
    OutcomeKind kind = OutcomeKind::Refused;
    CommandStep step = CommandStep::Open;
    LoggerState logger = LoggerState::Untouched;
    // The status text the operator was left with.
    std::string status;

    // ---- The port ----
    // The connection mode the command ran in, fixed when it started.
    ConnectionMode mode = ConnectionMode::Usb;
    // The device it opened, or tried to open; empty when it never got that far.
    std::string device;
    OpenFailure openFailure = OpenFailure::None;
    // Why the port failed, as the system said (opening it, or later: an
    // adapter pulled out); empty when it did not.
    std::error_code error;

    // ---- The logger ----
    // The identification line as it arrived (upper-cased); empty before.
    std::string identification;
    // The model's short name; empty when none was identified.
    std::string model;
    // Set for VersionJudged, NotUpdated and a Download that read one: the
    // version found and how it compares.
    FirmwareVersion versionFound = 0.0F;
    VersionVerdict verdict = VersionVerdict::Current;

    // ---- The image (a Download that loaded one) ----
    int imageId = 0; // its resource id; 0: none was loaded
    std::string imageSha256;
    FirmwareVersion imageVersion = 0.0F;
    std::int32_t imageLength = 0;

    // ---- The transfer ----
    std::int32_t bytesAcknowledged = 0;
    std::int32_t framesAcknowledged = 0;
    TransferFailure transferFailure = TransferFailure::None;
    // Bytes the line carried between frames that nobody asked for.
    std::int32_t unexpectedBytes = 0;

    // Why the computer was not kept awake during the Download (no logind);
    // empty when it was, or for a Detect.
    std::string sleepNote;

    // The command reached the operator's goal: Detect read and judged the
    // version, Download put the whole image on the logger.
    bool reachedGoal() const
    {
        return command == CommandKind::Detect ? kind == OutcomeKind::VersionJudged : kind == OutcomeKind::Updated;
    }
};

} // namespace quillon
