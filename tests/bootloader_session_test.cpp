/*
 * Runs the logger's bootloader entry against an emulated USB logger on the virtual clock and
 * checks the bytes written, their spacing, the wait for the ready byte and the outcome for each
 * logger behaviour. UsbLogger builds a DialogHarness from a possibly tweaked profile, opens a USB
 * link and clears the wire log, so what the tests read back is the entry's traffic alone.
 * ScriptedUsbLogger instead answers each line the entry sends by a script with exact reply times.
 * The helpers read times and texts out of the harness's wire log.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "firmware/logger_bootloader_entry.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/mode_link.h"
#include "tests/support/scripted_serial_port.h"

namespace quillon {
namespace {

// The model detection found before each entry below.
constexpr std::int32_t kGx485Code = 23;

// The byte the entry waits for after the restart; reading it ends the entry.
constexpr std::uint8_t kReadyByte = 0x42;

// An emulated USB logger with a link open on its port.
struct UsbLogger {
    // An empty tweak leaves the stock GX485 3.40 profile.
    explicit UsbLogger(const std::function<void(LoggerProfile&)>& tweak = {})
    {
        LoggerProfile profile = loggerOf("GX485", "3.40");
        // The tweak must run before the profile is moved into the harness, which owns it from then
        // on.
        if (tweak) {
            tweak(profile);
        }
        h = std::make_unique<DialogHarness>(std::move(profile));
        link = openModeLink(h->ports, h->clock, h->devices, ConnectionMode::Usb);
        // Opening the link already talks to the logger; clearing here is what makes the entry's
        // wake-up carriage return writes()[0].
        h->ports.clearWireLog();
    }
    // The entry is told the detected model is kGx485Code, and its stages go into log.
    BootloaderEntry enter() { return enterLoggerBootloader(*link, h->clock, kGx485Code, log.recorder()); }

    std::unique_ptr<DialogHarness> h;
    // Declared after h, so the link is destroyed before the harness whose ports and clock it uses.
    std::unique_ptr<SerialLink> link;
    StageLog log;
};

// The stages a full restart reports, in order.
const std::vector<EntryStage> kRestartStages = {EntryStage::Communicating, EntryStage::Entering,
                                                EntryStage::Initializing};

// One string per write event, so a sequence sent byte by byte shows as one-character strings.
std::vector<std::string> writeTexts(const DialogHarness& h)
{
    std::vector<std::string> texts;
    for (const WireEvent& w : h.ports.writes()) {
        texts.emplace_back(w.bytes.begin(), w.bytes.end());
    }
    return texts;
}

// The time of the last byte read from the logger before `t` (0: none).
std::uint64_t lastReadBefore(const DialogHarness& h, std::uint64_t t)
{
    // Keeps the latest matching read in log order; a write-only log gives 0.
    std::uint64_t last = 0;
    for (const WireEvent& e : h.ports.wireLog()) {
        if (!e.toLogger && e.timeMs <= t) {
            last = e.timeMs;
        }
    }
    return last;
}

TEST(LoggerBootloaderSession, WireSequenceAndStatusesOnTheVirtualClock)
{
    struct Row {
        std::uint32_t restartMs;
        std::uint64_t readyReadFrom; // after the last byte of "BOOT 1\r\n"
        std::uint64_t readyReadTo;
    };
    // The ready byte waits during the 2000 ms pause, or is waited for after it.
    const Row rows[] = {{1200, 2000, 2000}, {2600, 2550, 2602}};
    for (const Row& row : rows) {
        SCOPED_TRACE("restart takes " + std::to_string(row.restartMs) + " ms");
        UsbLogger logger([&](LoggerProfile& p) { p.restartMs = row.restartMs; });
        ASSERT_NE(logger.link, nullptr);
        DialogHarness* h = logger.h.get();

        const BootloaderEntry entry = logger.enter();

        // Wake-up "\r" (index 0), probe "BOOT\r\n" (1 to 6), restart "BOOT 1\r\n" (7 to 14), each
        // byte its own write.
        const std::vector<std::string> expected = {"\r", "B", "O", "O", "T", "\r", "\n", "B",
                                                   "O",  "O", "T", " ", "1", "\r", "\n"};
        ASSERT_EQ(writeTexts(*h), expected);
        const std::vector<WireEvent> writes = h->ports.writes();
        // "BOOT 1\r\n": 50 ms before each byte, the first counted from the
        // end of the probe's reply.
        EXPECT_EQ(writes[7].timeMs - lastReadBefore(*h, writes[7].timeMs), 50U);
        // From index 8 on, each byte is timed from the byte written before it.
        for (std::size_t i = 8; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].timeMs - writes[i - 1].timeMs, 50U) << "byte " << i;
        }
        // The log must end with the ready byte read, so nothing crossed the wire after it.
        const WireEvent& lastRead = h->ports.wireLog().back();
        ASSERT_FALSE(lastRead.toLogger);
        ASSERT_EQ(lastRead.bytes, std::vector<std::uint8_t>{kReadyByte});
        EXPECT_GE(lastRead.timeMs - writes.back().timeMs, row.readyReadFrom);
        EXPECT_LE(lastRead.timeMs - writes.back().timeMs, row.readyReadTo);
        // The entry ends with the ready byte.
        EXPECT_EQ(h->clock.nowMs(), lastRead.timeMs);

        EXPECT_TRUE(entry.ready());
        EXPECT_TRUE(entry.restarted);
        EXPECT_EQ(logger.log.stages, kRestartStages);
        EXPECT_TRUE(logger.link->isOpen());
    }
}

TEST(LoggerBootloaderSession, OutcomeByLoggerBehaviour)
{
    struct Row {
        const char* name;
        std::function<void(LoggerProfile&)> tweak;
        std::string sent; // everything written, in order
        EntryFailure failure;
        bool restarted;
        // Failures: time from the last write to the end.
        std::uint64_t fromMs;
        std::uint64_t toMs;
    };
    // Wake-up, probe and restart command together; the rows prefix "\r" when the wake-up was sent
    // twice.
    const std::string restart = "\rBOOT\r\nBOOT 1\r\n";
    // An unanswered or too short wake-up reply brings a second "\r" and then NoReply; a
    // 5-character reply is accepted on the second attempt. An already running bootloader gets only
    // "\rB". NotReady rows allow 60 ms over the 2000 ms pause plus the wait.
    const Row rows[] = {
        {"no wake-up reply: two carriage returns", [](LoggerProfile& p) { p.answersWakeUp = false; }, "\r\r",
         EntryFailure::NoReply, false, 0, 2500},
        {"4-character reply", [](LoggerProfile& p) { p.wakeUpReply = "ABCD"; }, "\r\r", EntryFailure::NoReply, false, 0,
         2500},
        {"5-character reply: second attempt, accepted", [](LoggerProfile& p) { p.wakeUpReply = "ABCDE"; },
         "\r" + restart, EntryFailure::None, true, 0, 0},
        {"no bootloader installed", [](LoggerProfile& p) { p.bootloaderPresent = false; }, "\rBOOT\r\n",
         EntryFailure::NoBootloader, false, 0, 2000},
        {"\"BOOT\" at the start of the reply is no running bootloader",
         [](LoggerProfile& p) { p.wakeUpReply = "BOOTCAMP LOGGER GX485"; }, restart, EntryFailure::None, true, 0, 0},
        {"bootloader already running: the call, no restart", [](LoggerProfile& p) { p.bootloaderOnly = true; }, "\rB",
         EntryFailure::None, false, 0, 0},
        {"no ready byte: 3 s of silence after the 2 s pause", [](LoggerProfile& p) { p.restartMs = 60000; }, restart,
         EntryFailure::NotReady, true, 2000 + 3000, 2000 + 3000 + 60},
        {"a talker that never stops: 30 s in all", [](LoggerProfile& p) { p.endlessTalk = EndlessTalk::FromRestart; },
         restart, EntryFailure::NotReady, true, 2000 + 30000, 2000 + 30000 + 60},
        // The image loaded is the detected model's: a logger that now names
        // another model, or whose name is cut, is never restarted.
        {"the wake-up reply names another model", [](LoggerProfile& p) { p.wakeUpReply = "TARVEK LOGGER GX420 V3.40"; },
         "\r", EntryFailure::ModelChanged, false, 0, 2500},
        {"the wake-up reply is cut by a zero byte", [](LoggerProfile& p) { p.zeroByteAt = 19; }, "\r",
         EntryFailure::CutReply, false, 0, 2500},
        {"a reply that names no model is no other model", [](LoggerProfile& p) { p.wakeUpReply = "READY >"; }, restart,
         EntryFailure::None, true, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UsbLogger logger(row.tweak);
        ASSERT_NE(logger.link, nullptr);
        DialogHarness* h = logger.h.get();

        const BootloaderEntry entry = logger.enter();

        EXPECT_EQ(h->ports.textToLogger(), row.sent);
        EXPECT_EQ(entry.failure, row.failure);
        // For NoReply the restarted flag is left unchecked.
        if (entry.failure != EntryFailure::NoReply) {
            EXPECT_EQ(entry.restarted, row.restarted);
        }
        ASSERT_FALSE(h->ports.writes().empty());
        // On success the clock must stand at the last read, so the entry spent no time after the
        // ready byte.
        if (entry.ready()) {
            // The entry returns as the ready byte arrives.
            EXPECT_EQ(h->clock.nowMs(), lastReadBefore(*h, h->clock.nowMs()));
        } else {
            // Failures are timed from the last byte written; rows with 0 to 0 are ones that
            // succeed.
            const std::uint64_t elapsed = h->clock.nowMs() - h->ports.writes().back().timeMs;
            EXPECT_GE(elapsed, row.fromMs);
            EXPECT_LE(elapsed, row.toMs);
        }
    }
}

// A logger that identifies itself, answers the probe as scripted and, after
// "BOOT 1", sends the given bytes at the given times after the restart
// command's last byte.
struct ScriptedUsbLogger {
    explicit ScriptedUsbLogger(bool answersProbe, std::vector<std::pair<std::uint64_t, std::uint8_t>> afterRestart)
        : d(ConnectionMode::Usb)
    {
        // The callback captures the script by copy, so it outlives the constructor's argument.
        d.ports.onLine = [this, answersProbe, afterRestart](const std::string& line) {
            const std::uint64_t now = d.clock.nowMs();
            // The wake-up "\r" arrives as an empty line, answered 10 ms later with the model's
            // name.
            if (line.empty()) {
                d.ports.sendAt(now + 10, "TARVEK LOGGER GX485 V3.40\r\n");
            } else if (line == "BOOT" && answersProbe) {
                d.ports.sendAt(now + 10, "BOOT OK\r\n");
            } else if (line == "BOOT 1") {
                // The CR is the restart command's second-to-last byte; its LF
                // follows 50 ms later.
                for (const auto& [at, byte] : afterRestart) {
                    // Each byte goes out on its own; a script time of 1200 is sent at now + 1250,
                    // 1200 ms after the LF.
                    d.ports.sendAt(now + 50 + at, std::string(1, static_cast<char>(byte)));
                }
            }
        };
    }
    BootloaderEntry enter()
    {
        // The link is opened here, after the script is in place; without one the entry is not run
        // and NoReply is returned.
        auto link = openModeLink(d.ports, d.clock, d.devices, ConnectionMode::Usb);
        return link ? enterLoggerBootloader(*link, d.clock, kGx485Code, {})
                    : BootloaderEntry{EntryFailure::NoReply, false, {}};
    }
    ScriptedDialog d;
};

TEST(LoggerBootloaderSession, ProbeWithoutReplyCountsAsBootloaderPresent)
{
    // The unanswered probe still leads to "BOOT 1", and the ready byte 1200 ms later completes the
    // entry.
    ScriptedUsbLogger logger(false, {{1200, kReadyByte}});
    const BootloaderEntry entry = logger.enter();

    EXPECT_EQ(logger.d.ports.written(), "\rBOOT\r\nBOOT 1\r\n");
    EXPECT_TRUE(entry.ready());
}

TEST(LoggerBootloaderSession, OtherBytesExtendTheReadyWait)
{
    // Bytes 1 s apart for 6 s: each one restarts the 3 s wait.
    std::vector<std::pair<std::uint64_t, std::uint8_t>> talk;
    // The 'x' bytes land 3000 to 8000 ms after the restart command, so the 3 s wait, restarted by
    // the last one, would end at 11000.
    for (std::uint64_t s = 1; s <= 6; ++s) {
        talk.emplace_back(2000 + s * 1000, 'x');
    }
    struct Row {
        const char* name;
        std::optional<std::uint64_t> readyAt; // after the restart command
        std::uint64_t endFrom;                // end of the wait, after the restart command
        std::uint64_t endTo;
    };
    const Row rows[] = {
        {"ready byte after the talk", 2000 + 8500, 2000 + 8500, 2000 + 8500 + 52},
        {"silence after the talk", std::nullopt, 2000 + 6000 + 3000, 2000 + 6000 + 3000 + 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto script = talk;
        if (row.readyAt) {
            script.emplace_back(*row.readyAt, kReadyByte);
        }
        ScriptedUsbLogger logger(true, script);
        const BootloaderEntry entry = logger.enter();

        ASSERT_EQ(logger.d.ports.written(), "\rBOOT\r\nBOOT 1\r\n");
        const auto& read = logger.d.ports.bytesRead();
        ASSERT_FALSE(read.empty());
        const std::uint64_t restartEnd = logger.d.ports.lastWriteMs();
        // With a ready byte the end is when it was read; otherwise it is where the clock stopped.
        const std::uint64_t end = row.readyAt ? read.back().first : logger.d.clock.nowMs();
        EXPECT_GE(end - restartEnd, row.endFrom);
        EXPECT_LE(end - restartEnd, row.endTo);
        EXPECT_EQ(entry.ready(), row.readyAt.has_value());
        if (row.readyAt) {
            EXPECT_EQ(read.back().second, kReadyByte);
        } else {
            EXPECT_EQ(entry.failure, EntryFailure::NotReady);
        }
    }
}

} // namespace
} // namespace quillon
