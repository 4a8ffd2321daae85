/*
 * Asks a logger on an open link for its firmware version and ranks that version against the one
 * carried for its model.
 */
#include "identify/version_query.h"

#include "identify/firmware_version.h"
#include "link/wake_up.h"

namespace quillon {

namespace {

// The logger's answer to "F\r\n" is read after this pause.
constexpr std::uint32_t kVersionAnswerMs = 100;

} // namespace

VersionVerdict judgeVersion(FirmwareVersion found, FirmwareVersion carried)
{
    if (found == carried) {
        return VersionVerdict::Current;
    }
    // A failed query's 0 falls below any positive carried version and so ranks Outdated.
    return found > carried ? VersionVerdict::Newer : VersionVerdict::Outdated;
}

FirmwareVersion queryFirmwareVersion(SerialLink& link, Clock& clock, VersionQueryStart start,
                                     const OnCommunicating& onCommunicating)
{
    link.drainInput();
    if (onCommunicating) {
        onCommunicating();
    }
    if (start == VersionQueryStart::WakeThenAsk) {
        wakeUpReply(link, clock);
    }
    link.sendText("F\r\n");
    // A failed send returns at once, without the pause or a read.
    if (link.failed()) {
        return 0.0F;
    }
    clock.sleepMs(kVersionAnswerMs);
    return parseFirmwareVersion(link.readReplyText());
}

} // namespace quillon
