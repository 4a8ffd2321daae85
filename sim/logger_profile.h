#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identify/logger_models.h"

namespace quillon {

// When a logger that never stops talking starts its endless stream of
// non-CR bytes (one per ms).
enum class EndlessTalk {
    Off,
    FromFirstByte,      // from the first byte it hears
    FromIdentification, // in place of its answer to "# 20"
    FromRestart,        // in place of the bootloader's ready byte after "BOOT 1"
    AfterReady,         // right after the bootloader's ready byte, for ever
};

// One logger as the emulator plays it: what it answers, how fast, and which
// faults it shows. Reply lines go out as their text followed by "\r\n".
struct LoggerProfile {
    // ---- What it says ----
    // The answer to a line holding "# 20".
    std::string identification = "TARVEK LOGGER GX485 V3.50";
    // The answer to an empty line (a lone CR, or "\r\n"); unset: the
    // identification line, as a real logger does.
    std::optional<std::string> wakeUpReply;
    // False: empty lines get no answer at all.
    bool answersWakeUp = true;
    // Empty lines get no answer until the logger has been asked to identify
    // itself: a logger that sleeps through the first line ends.
    bool asleepUntilIdentified = false;
    // The answer to "F"; unset: silence.
    std::optional<std::string> firmwareReply = std::string("F,3.50");
    // Whether "BOOT" is answered with a line free of "NO BOOTLOADER", and
    // "BOOT 1" restarts the logger into its bootloader.
    bool bootloaderPresent = true;
    // The logger holds no firmware and already runs its bootloader: its
    // identification and wake-up lines carry "BOOTLOADER" after their first
    // character (added when the texts above lack it), it knows neither "F"
    // nor "BOOT", and the byte 0x42 makes it answer 0x42 and take frames.
    bool bootloaderOnly = false;
    // The GX110 on its RS232 cable: after the image's last frame its
    // bootloader expects the closing frame 00 00.
    bool rs232Dialect = false;

    // ---- Timing (ms) ----
    // From the end of a command (its CR) to the first byte of the reply.
    std::uint32_t replyLatencyMs = 10;
    // From the CR of "BOOT 1" to the bootloader's ready byte 0x42. The logger
    // hears nothing while it restarts.
    std::uint32_t restartMs = 1200;
    // From the last byte of a frame to its answer byte.
    std::uint32_t frameAnswerLatencyMs = 2;
    // The identification line breaks off after this many bytes, and the
    // rest follows identificationBreakMs later: a line the updater's
    // deadline cuts ("TARVEK LOGGER GX155" of a GX155B).
    std::optional<std::int32_t> identificationBreakAt;
    std::uint32_t identificationBreakMs = 3000;

    // The image the updater should deliver; every arriving frame is compared
    // with it byte for byte.
    std::vector<std::uint8_t> expectedImage;

    // ---- Faults ----
    bool silent = false;           // answers nothing at all
    bool lowerCaseReplies = false; // reply lines in lower case
    // Every reply line is padded to this many characters before its CR (0: off).
    std::int32_t longLineLength = 0;
    // A zero byte stands at this position of every reply line.
    std::optional<std::int32_t> zeroByteAt;
    EndlessTalk endlessTalk = EndlessTalk::Off;
    // The byte of the endless stream; unset: lower-case letters in turn.
    std::optional<std::uint8_t> talkByte;
    // Every acknowledgement 0x11 comes a second time this many ms later.
    std::optional<std::uint32_t> secondAcknowledgeMs;
    // Every refuseEvery-th frame (numbered from 1 in image order; a resend
    // keeps its number) is refused refuseRun times in a row with refusalByte;
    // refuseEvery = 1 refuses every frame.
    std::int32_t refuseEvery = 0;
    std::int32_t refuseRun = 0;
    std::uint8_t refusalByte = 0x13;
    // No answer to this frame and every later one.
    std::optional<std::int32_t> silentFromFrame;
    // The line goes dead when this frame has arrived: no answer, and the port
    // fails every call from then on.
    std::optional<std::int32_t> hangUpAtFrame;
    // Junk bytes before each reply line and before each ready byte 0x42 (not
    // before frame answers).
    std::int32_t noiseBeforeAnswer = 0;
    std::uint8_t noiseByte = 0x7E;

    // The line the logger answers "# 20" with, bootloader marker included.
    std::string identificationLine() const;
    // The line it answers an empty line with.
    std::string wakeUpLine() const;
};

// The model code of the VW GX110, the one logger that speaks the RS232 dialect.
inline constexpr std::int32_t kGx110ModelCode = 8;

// A logger of a model of the table running firmware `version` (for example
// "3.50"): the identification line carries the model's first identification
// text and the version, the answer to "F" is "F,<version>". The GX110 speaks
// its RS232 dialect: "VW GX110 VER <version>". A logger that holds no
// firmware says only its model and "BOOTLOADER" ("LOGGER GX485 BOOTLOADER")
// and has no answer to "F". The expected image is left empty.
LoggerProfile profileForModel(const LoggerModel& model, std::string_view version, bool bootloaderOnly = false);

} // namespace quillon
