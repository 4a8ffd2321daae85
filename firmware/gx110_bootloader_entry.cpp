#include "firmware/gx110_bootloader_entry.h"

#include "firmware/bootloader_ready.h"
#include "identify/firmware_version.h"
#include "platform/ascii.h"

namespace quillon {

namespace {

constexpr std::size_t kShortestReply = 5;
// Always two tries; the first wakes the unit, the second is judged.
constexpr int kWakeTries = 2;
// The unit answers a line end within this time.
constexpr std::uint32_t kWakeAnswerMs = 500;
// Between the version check and the restart command.
constexpr std::uint32_t kBeforeRestartMs = 1000;

// The number after "VER" in the unit's line: blanks and punctuation before
// the first digit are skipped.
bool versionAfterKeyword(const std::string& reply, FirmwareVersion& version)
{
    auto at = reply.find("VER");
    if (at == std::string::npos) {
        return false;
    }
    at += 3;
    if (reply.compare(at, 4, "SION") == 0) {
        at += 4;
    }
    while (at < reply.size()) {
        const char c = reply[at];
        // A version is never negative: a sign is punctuation ("VER-1.50"),
        // and so is a point before the first digit ("VER.1.50").
        const bool startsNumber = c >= '0' && c <= '9';
        const bool skippable = c == ' ' || c == '\t' || c == ':' || c == '=' || c == ',' || c == ';' || c == '.' ||
                               c == '#' || c == '_' || c == '/' || c == '(' || c == '[' || c == '-' || c == '+';
        if (startsNumber || !skippable) {
            break;
        }
        ++at;
    }
    return readVersionNumber(std::string_view(reply).substr(at), version);
}

bool isAlphanumeric(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The operator may have stood at the question for a while: make sure the
// unit is still there before it is restarted.
bool stillResponding(SerialLink& link)
{
    link.sendText("\r\n");
    return namesGx110(toUpperAscii(link.readReplyText()));
}

} // namespace

bool namesGx110(const std::string& upperReply)
{
    constexpr std::string_view kName = "GX110";
    for (auto at = upperReply.find(kName); at != std::string::npos; at = upperReply.find(kName, at + 1)) {
        const std::size_t after = at + kName.size();
        if (after >= upperReply.size() || !isAlphanumeric(upperReply[after])) {
            return true;
        }
    }
    return false;
}

std::string otherGx110Model(const std::string& upperReply)
{
    constexpr std::string_view kName = "GX110";
    const auto at = upperReply.find(kName);
    if (at == std::string::npos) {
        return {};
    }
    std::size_t end = at + kName.size();
    while (end < upperReply.size() && isAlphanumeric(upperReply[end])) {
        ++end;
    }
    return end > at + kName.size() ? upperReply.substr(at, end - at) : std::string();
}

Gx110VersionCheck checkGx110Version(const std::string& upperReply, FirmwareVersion imageVersion)
{
    Gx110VersionCheck check;
    if (!versionAfterKeyword(upperReply, check.running)) {
        return check; // nothing to judge: go on
    }
    if (check.running > imageVersion) {
        check.verdict = Gx110VersionVerdict::AskDowngrade;
    } else if (check.running < kGx110OldestUpdatable) {
        check.verdict = Gx110VersionVerdict::CannotUpgrade;
    }
    return check;
}

BootloaderEntry enterGx110Bootloader(SerialLink& link, Clock& clock, FirmwareVersion imageVersion,
                                     DowngradeQuestion& question, const OnEntryStage& onStage)
{
    BootloaderEntry entry;
    link.drainInput();
    reportStage(onStage, EntryStage::Communicating);

    ReplyLine line;
    for (int attempt = 0; attempt < kWakeTries && !link.failed(); ++attempt) {
        link.sendText("\r\n");
        clock.sleepMs(kWakeAnswerMs);
        line = link.readReply();
    }
    const std::string reply = toUpperAscii(line.text);

    if (reply.size() < kShortestReply || link.failed()) {
        entry.failure = EntryFailure::NoReply;
        return entry;
    }
    // "VW GX110" cut from "VW GX110B" would pass for the GX110.
    if (!line.whole) {
        entry.failure = EntryFailure::CutReply;
        return entry;
    }
    if (reply.find("GX110") == std::string::npos || reply.find("VW") == std::string::npos) {
        entry.failure = EntryFailure::NotTheModel;
        return entry;
    }
    // A GX110 variant carries its own image, sent in USB mode: this cable's
    // image would be the wrong one.
    if (!namesGx110(reply)) {
        entry.failure = EntryFailure::OtherModel;
        entry.otherModel = otherGx110Model(reply);
        return entry;
    }

    link.drainInput();
    reportStage(onStage, EntryStage::Entering);

    if (runsBootloaderAlready(reply)) {
        link.write(&kBootloaderReadyByte, 1);
    } else {
        const Gx110VersionCheck check = checkGx110Version(reply, imageVersion);
        if (check.verdict == Gx110VersionVerdict::CannotUpgrade) {
            entry.failure = EntryFailure::CannotUpgrade;
            return entry;
        }
        if (check.verdict == Gx110VersionVerdict::AskDowngrade) {
            if (!question.confirmDowngrade(check.running, imageVersion)) {
                entry.failure = EntryFailure::Declined;
                return entry;
            }
            if (!stillResponding(link)) {
                entry.failure = EntryFailure::StoppedResponding;
                return entry;
            }
        }
        clock.sleepMs(kBeforeRestartMs);
        if (!link.sendText("BOOT 1\r\n")) {
            entry.failure = EntryFailure::Unsent;
            return entry;
        }
        return awaitEntryReady(link, clock, true, onStage);
    }
    return awaitEntryReady(link, clock, false, onStage);
}

} // namespace quillon
