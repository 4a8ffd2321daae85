#include "identify/detection.h"

#include "link/wake_up.h"
#include "platform/ascii.h"

namespace quillon {

namespace {

constexpr std::size_t kShortestIdentification = 5;
// After each of the two line ends that wake the logger.
constexpr std::uint32_t kWakeLinePauseMs = 100;
// After the lone "#", so the logger takes "# 20" as a command of its own.
constexpr std::uint32_t kHashPauseMs = 100;
// The logger composes its identification line after "# 20".
constexpr std::uint32_t kIdentifyAnswerMs = 500;
// After the reply to "BOOT\r\n", before the next step talks to the logger.
constexpr std::uint32_t kBootQueryPauseMs = 100;

} // namespace

Detection detectLogger(SerialLink& link, Clock& clock, const ModelLookup& lookup,
                       const OnCommunicating& onCommunicating)
{
    Detection result;
    link.drainInput();
    if (onCommunicating) {
        onCommunicating();
    }

    // Two line ends to wake the logger, then a carriage return for a reply
    // (not used further).
    // A port that fails on the way (the adapter pulled out) ends the
    // exchange at once: nothing more would reach the logger.
    link.sendText("\r\n");
    clock.sleepMs(kWakeLinePauseMs);
    link.sendText("\r\n");
    if (!link.failed()) {
        clock.sleepMs(kWakeLinePauseMs);
        wakeUpReply(link, clock);
    }

    ReplyLine reply;
    // The logger thus hears a lone "#" before the command "# 20".
    if (!link.failed()) {
        link.sendText("#");
        clock.sleepMs(kHashPauseMs);
        link.sendText("# 20");
        clock.sleepMs(kIdentifyAnswerMs);
        reply = wakeUpReply(link, clock);
        result.identification = toUpperAscii(reply.text);
    }

    if (link.failed() || result.identification.size() < kShortestIdentification) {
        result.failure = DetectionFailure::NoReply;
        return result;
    }
    // "LOGGER GX155" cut from "LOGGER GX155B" would name the wrong model,
    // and the wrong model gets the wrong image: only a whole line names one.
    if (!reply.whole) {
        result.failure = DetectionFailure::CutReply;
        return result;
    }

    const std::int32_t modelCode = identifyLogger(result.identification, result.logger.noFirmware);

    // Asked even when no model matched; the answer only prepares the logger
    // and is not judged here.
    if (!result.logger.noFirmware) {
        link.drainInput();
        link.sendText("BOOT\r\n");
        link.readReplyText();
        clock.sleepMs(kBootQueryPauseMs);
    }

    const ModelInfo model = lookup ? lookup(modelCode) : lookupModel(modelCode);
    result.logger.modelCode = modelCode;
    result.logger.shortName = model.shortName;
    result.logger.carriedVersion = model.carriedVersion;
    result.logger.updatable = model.updatable;
    if (modelCode <= 0) {
        result.failure = DetectionFailure::NotIdentified;
    }
    return result;
}

} // namespace quillon
