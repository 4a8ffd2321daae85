#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sim/logger_profile.h"

namespace quillon {

// How a transfer went, judged by the logger's bootloader.
struct TransferVerdict {
    // Every byte of the expected image arrived (and, in the RS232 dialect,
    // the closing frame after it).
    bool complete = false;
    // Complete, and every frame equal to the image where it belongs, with no
    // faulty length prefix on the way.
    bool intact = false;
    std::int32_t bytes = 0;  // image bytes accepted (length prefixes included)
    std::int32_t frames = 0; // image frames accepted (the closing frame not counted)
    std::string problem;     // empty when intact
};

// A logger and its bootloader, as the updater relies on them, as a pure state
// machine on caller-supplied time (ms). It hears the bytes the updater writes
// and schedules the bytes it answers; a front end delivers those bytes when
// their time has come (the simulated serial port on virtual time, the pty
// program on real time).
//
// Firmware running: text is collected up to a CR (LF ignored). An empty line
// is answered with the wake-up line, a line holding "# 20" with the
// identification line, "BOOT" with the bootloader probe answer, "F" with the
// firmware line; "BOOT 1" restarts the logger into its bootloader, which
// announces itself with 0x42 after the restart time.
//
// A logger that holds no firmware answers its text lines the same way (with
// the bootloader marker) until the byte 0x42 arrives at the start of a line:
// the updater's bootloader call, answered 0x42.
//
// Bootloader running: frames arrive as a 2-byte big-endian length L and L
// bytes; each complete frame is answered 0x11 (or as the faults say). Before
// the first frame the byte 0x42 is the updater's bootloader call and is
// answered 0x42. The accepted frames rebuild the image, which is compared
// with the expected one.
class LoggerEmulator {
public:
    static constexpr std::uint8_t kReady = 0x42;
    static constexpr std::uint8_t kAcknowledge = 0x11;
    static constexpr std::string_view kBootloaderPresentReply = "BOOT OK";
    static constexpr std::string_view kNoBootloaderReply = "NO BOOTLOADER";

    explicit LoggerEmulator(LoggerProfile profile);

    // Bytes written by the updater at nowMs (never earlier than a previous call).
    void receive(const std::uint8_t* data, std::size_t n, std::uint64_t nowMs);

    // When the next reply byte is on the line; none when nothing is pending.
    std::optional<std::uint64_t> nextByteTime() const;
    // Pops that byte (0 when nothing is pending).
    std::uint8_t takeByte();

    // The line is dead from this time on (the hang-up fault).
    bool hungUp(std::uint64_t nowMs) const;
    // The line goes dead at atMs, whatever the logger is doing: an adapter
    // pulled out.
    void hangUpAt(std::uint64_t atMs) { hangUpMs_ = atMs; }

    TransferVerdict verdict() const;
    // "<bytes> bytes, <frames> frames" of the image received so far.
    std::string summary() const;
    // The image as rebuilt from the accepted frames (never longer than the
    // expected image).
    const std::vector<std::uint8_t>& receivedImage() const { return image_; }

    // At least one frame has begun to arrive.
    bool transferStarted() const { return transferStarted_; }
    // The bootloader runs and takes frames.
    bool inBootloader(std::uint64_t nowMs) const;

    // Complete frames heard, resends and the closing frame included.
    std::int32_t framesReceived() const { return framesReceived_; }
    std::int32_t refusalsSent() const { return refusalsSent_; }
    // Text lines heard (each ended by a CR).
    std::int32_t linesReceived() const { return linesReceived_; }
    // The last text line heard.
    const std::string& lastLine() const { return lastLine_; }

    const LoggerProfile& profile() const { return profile_; }

private:
    enum class Mode {
        Firmware,          // text commands
        BootloaderWaiting, // bootloader-only logger: text, until the 0x42 call
        Restarting,        // deaf until the restart time has passed
        Frames,            // the bootloader takes frames
    };

    struct Pending {
        std::uint64_t time;
        std::uint8_t byte;
    };

    void advance(std::uint64_t nowMs);
    void receiveText(std::uint8_t byte, std::uint64_t nowMs);
    void handleLine(std::uint64_t nowMs);
    void receiveFrameByte(std::uint8_t byte, std::uint64_t nowMs);
    void checkLengthPrefix();
    void handleFrame(std::uint64_t nowMs);
    void acceptFrame();

    // breakAt: the bytes from there on follow breakMs later.
    void sendLine(const std::string& text, std::uint64_t atMs, std::optional<std::int32_t> breakAt = std::nullopt,
                  std::uint32_t breakMs = 0);
    void sendReady(std::uint64_t atMs);
    void send(std::uint8_t byte, std::uint64_t atMs);
    void startTalking(std::uint64_t atMs);
    void noteProblem(std::string text);
    std::int32_t currentFrameNumber() const { return answeredFrames_ + 1; }

    LoggerProfile profile_;
    Mode mode_;
    std::uint64_t restartDoneMs_ = 0;
    std::optional<std::uint64_t> hangUpMs_;
    std::int32_t hangUpFrame_ = 0;
    bool heardAnything_ = false;
    bool askedToIdentify_ = false;

    std::string line_;
    std::deque<Pending> out_;
    std::uint64_t lastOutMs_ = 0;
    std::optional<std::uint64_t> talkFromMs_;
    std::uint64_t talkIndex_ = 0;

    // The frame on its way in: its bytes so far, length prefix included.
    std::vector<std::uint8_t> frame_;
    std::size_t frameWireLength_ = 0;
    bool transferStarted_ = false;
    std::int32_t answeredFrames_ = 0; // acknowledged frames, the closing frame included
    std::int32_t refusalsOfFrame_ = 0;

    std::vector<std::uint8_t> image_;
    std::int32_t imageFrames_ = 0;
    bool closingFrameReceived_ = false;
    std::string firstProblem_;

    std::int32_t framesReceived_ = 0;
    std::int32_t refusalsSent_ = 0;
    std::int32_t linesReceived_ = 0;
    std::string lastLine_;
};

} // namespace quillon
