#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/dialog_harness.h"
#include "tests/support/scripted_serial_port.h"

namespace quillon {
namespace {

constexpr std::uint8_t kReadyByte = 0x42;

// A GX110 on its RS232 cable with the link open, the screen as the Download
// leaves it before the session.
std::unique_ptr<DialogHarness> openGx110(const std::function<void(LoggerProfile&)>& tweak = {})
{
    LoggerProfile profile = loggerOf("GX110", "1.50", ConnectionMode::Rs232);
    if (tweak) {
        tweak(profile);
    }
    auto h = std::make_unique<DialogHarness>(std::move(profile), ConnectionMode::Rs232);
    if (h->dialog->openLoggerLink()) {
        h->ports.clearWireLog();
        h->surface.statusHistory.clear();
        h->surface.progress = 55;
        h->surface.downloadEnabled = false;
        h->surface.detectEnabled = false;
    }
    return h;
}

TEST(SingleModelSession, WireSequenceAndStatusesOnTheVirtualClock)
{
    auto h = openGx110();
    ASSERT_TRUE(h->dialog->linkOpen());

    h->dialog->runSingleModelBootloaderSession();

    std::vector<std::string> texts;
    for (const WireEvent& w : h->ports.writes()) {
        texts.emplace_back(w.bytes.begin(), w.bytes.end());
    }
    ASSERT_EQ(texts, (std::vector<std::string>{"\r", "\n", "\r", "\n", "B", "O", "O", "T", " ", "1", "\r", "\n"}));
    const std::vector<WireEvent> w = h->ports.writes();
    // Two wake-ups 500 ms apart.
    EXPECT_EQ(w[1].timeMs, w[0].timeMs);
    EXPECT_EQ(w[2].timeMs - w[0].timeMs, 500U);
    EXPECT_EQ(w[3].timeMs, w[2].timeMs);
    // "BOOT 1\r\n" unpaced, 1000 ms after the reply was taken in.
    for (std::size_t i = 5; i < w.size(); ++i) {
        EXPECT_EQ(w[i].timeMs, w[4].timeMs) << "byte " << i;
    }
    std::uint64_t replyEnd = 0;
    for (const WireEvent& e : h->ports.wireLog()) {
        if (!e.toLogger && e.timeMs <= w[4].timeMs) {
            replyEnd = e.timeMs;
        }
    }
    EXPECT_GE(w[4].timeMs - replyEnd, 1000U);
    EXPECT_LE(w[4].timeMs - replyEnd, 1010U);
    // 2000 ms for the restart (the ready byte is waiting by then), then 100 ms.
    const WireEvent& ready = h->ports.wireLog().back();
    ASSERT_FALSE(ready.toLogger);
    ASSERT_EQ(ready.bytes, std::vector<std::uint8_t>{kReadyByte});
    EXPECT_EQ(ready.timeMs - w.back().timeMs, 2000U);
    EXPECT_EQ(h->clock.nowMs() - ready.timeMs, 100U);

    EXPECT_EQ(h->surface.statusHistory,
              (std::vector<std::string>{"Communicating with VW GX110", "Entering bootloader...",
                                        "Initializing bootloader...", "Downloading new firmware..."}));
    EXPECT_EQ(h->surface.statusBackground, kWhite);
    EXPECT_EQ(h->dialog->transfer().state, TransferState::Ready);
    EXPECT_EQ(h->dialog->transfer().variant, ConnectionMode::Rs232);
    EXPECT_EQ(h->surface.progress, 0);
    EXPECT_TRUE(h->surface.downloadEnabled);
    EXPECT_TRUE(h->surface.detectEnabled);
    EXPECT_TRUE(h->dialog->linkOpen());
    EXPECT_TRUE(h->surface.boxes.empty());
}

TEST(SingleModelSession, OutcomeByLoggerBehaviour)
{
    struct Row {
        const char* name;
        std::function<void(LoggerProfile&)> tweak;
        std::string sent;
        std::string status;
        Rgb background;
        bool fails;
        std::size_t boxes;
    };
    const std::string wakeUps = "\r\n\r\n";
    const std::string invalid = "Invalid target device.\r\nVW GX110 can only be updated.";
    const Row rows[] = {
        {"silent unit", [](LoggerProfile& p) { p.answersWakeUp = false; }, wakeUps,
         "VW GX110 did not respond. Make sure unit has good batteries.", kLightRed, true, 0},
        {"GX110 without VW", [](LoggerProfile& p) { p.wakeUpReply = "TARVEK GX110 VER 1.50"; }, wakeUps, invalid,
         kLightRed, true, 0},
        {"VW without GX110", [](LoggerProfile& p) { p.wakeUpReply = "VW GX111 VER 1.50"; }, wakeUps, invalid,
         kLightRed, true, 0},
        {"lower-case reply", [](LoggerProfile& p) { p.lowerCaseReplies = true; }, wakeUps + "BOOT 1\r\n",
         "Downloading new firmware...", kWhite, false, 0},
        {"bootloader already running: the call, no version check",
         [](LoggerProfile& p) { p.bootloaderOnly = true; }, wakeUps + "B", "Downloading new firmware...", kWhite,
         false, 0},
        {"version refused: the status stays", [](LoggerProfile& p) { p.wakeUpReply = "VW GX110 VER 0.90"; },
         wakeUps, "Entering bootloader...", kWhite, true, 1},
        {"no ready byte", [](LoggerProfile& p) { p.restartMs = 60000; }, wakeUps + "BOOT 1\r\n",
         "VW GX110 bootloader not responding.", kLightRed, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto h = openGx110(row.tweak);
        ASSERT_TRUE(h->dialog->linkOpen());

        h->dialog->runSingleModelBootloaderSession();

        EXPECT_EQ(h->ports.textToLogger(), row.sent);
        EXPECT_EQ(h->surface.statusText, row.status);
        EXPECT_EQ(h->surface.statusBackground, row.background);
        EXPECT_EQ(h->surface.boxes.size(), row.boxes);
        // Either way the operator can use both commands.
        EXPECT_TRUE(h->surface.downloadEnabled);
        EXPECT_TRUE(h->surface.detectEnabled);
        if (row.fails) {
            EXPECT_FALSE(h->dialog->hasLink());
            EXPECT_FALSE(h->ports.isOpen());
            EXPECT_EQ(h->surface.progress, 0);
            EXPECT_EQ(h->dialog->transfer().state, TransferState::Idle);
        } else {
            EXPECT_TRUE(h->dialog->linkOpen());
            EXPECT_EQ(h->surface.progress, 0);
            EXPECT_EQ(h->dialog->transfer().state, TransferState::Ready);
        }
    }
}

TEST(SingleModelSession, SecondWakeUpAttemptIsTheOneJudged)
{
    struct Row {
        const char* name;
        bool answersFirst;
        bool answersSecond;
        std::string status;
    };
    const Row rows[] = {
        {"answers the first only", true, false, "VW GX110 did not respond. Make sure unit has good batteries."},
        {"answers the second only", false, true, "Downloading new firmware..."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedDialog d(ConnectionMode::Rs232);
        int wakeUps = 0;
        d.ports.onLine = [&](const std::string& line) {
            const std::uint64_t now = d.clock.nowMs();
            if (line.empty()) {
                ++wakeUps;
                if ((wakeUps == 1 && row.answersFirst) || (wakeUps == 2 && row.answersSecond)) {
                    d.ports.sendAt(now + 10, "VW GX110 VER 1.50\r\n");
                }
            } else if (line == "BOOT 1") {
                d.ports.sendAt(now + 1200, std::string(1, static_cast<char>(kReadyByte)));
            }
        };
        ASSERT_TRUE(d.dialog->openLoggerLink());

        d.dialog->runSingleModelBootloaderSession();

        EXPECT_EQ(d.surface.statusText, row.status);
        EXPECT_EQ(wakeUps, 2);
        EXPECT_EQ(d.ports.isOpen(), row.answersSecond);
    }
}

TEST(SingleModelSession, VersionCheck)
{
    const std::string downgrade180 =
        "The GX110 is running a newer firmware version(1.80).\r\nAre you sure you want to down grade to version 1.73?";
    const std::string stopped = "GX110 stopped responding. Make sure unit is turned on.";
    const std::string refused = "Can not upgrade the GX110's firmware with this bootloader.";
    using Box = RecordingSurface::Box;
    struct Row {
        const char* reply;
        std::optional<MessageAnswer> answer;
        // The unit's answer to a fresh "\r\n"; none: it stays silent.
        std::optional<std::string> freshLine;
        bool result;
        std::vector<Box> boxes;
        bool asksAgain; // "\r\n" sent for a fresh reply
    };
    const std::string gx110 = "VW GX110 VER 1.80";
    const Row rows[] = {
        {"VW GX110", std::nullopt, gx110, true, {}, false},
        {"VW GX110 VER", std::nullopt, gx110, true, {}, false},
        {"VW GX110 VER ABC", std::nullopt, gx110, true, {}, false},
        {"VW GX110 VER 1.50", std::nullopt, gx110, true, {}, false},
        {"VW GX110 VER 1.73", std::nullopt, gx110, true, {}, false},
        {"VW GX110 VER 1.00", std::nullopt, gx110, true, {}, false},
        {"VW GX110 VER 1.80", MessageAnswer::No, gx110, false, {{downgrade180, 0x34}}, false},
        {"VW GX110 VER 1.80", MessageAnswer::Yes, gx110, true, {{downgrade180, 0x34}}, true},
        {"VW GX110 VER 1.80", MessageAnswer::Yes, std::string("VW GX420 VER 1.80"), false,
         {{downgrade180, 0x34}, {stopped, 0x00}}, true},
        {"VW GX110 VER 1.80", MessageAnswer::Yes, std::nullopt, false, {{downgrade180, 0x34}, {stopped, 0x00}},
         true},
        {"VW GX110 VER: 1.50", std::nullopt, gx110, true, {}, false},
        {"VW GX110 VERSION=1.50", std::nullopt, gx110, true, {}, false},
        // The period of "Ver.1.50" is punctuation, not the start of ".1".
        {"VW GX110 VER.1.50", std::nullopt, gx110, true, {}, false},
        // The number is read after the punctuation, not missed.
        {"VW GX110 VERSION = 1.80", MessageAnswer::No, gx110, false, {{downgrade180, 0x34}}, false},
        {"VW GX110 VER:0.90", std::nullopt, gx110, false, {{refused, 0x30}}, false},
        {"VW GX110 VER 0.99", std::nullopt, gx110, false, {{refused, 0x30}}, false},
        {"VW GX110 VER 0.90", std::nullopt, gx110, false, {{refused, 0x30}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.reply) + (row.answer == MessageAnswer::Yes  ? ", Yes"
                                               : row.answer == MessageAnswer::No ? ", No"
                                                                                 : "") +
                     (row.freshLine ? ", then " + *row.freshLine : ", then silence"));
        auto h = openGx110([&](LoggerProfile& p) {
            if (row.freshLine) {
                p.wakeUpReply = *row.freshLine;
            } else {
                p.answersWakeUp = false;
            }
        });
        ASSERT_TRUE(h->dialog->linkOpen());
        if (row.answer) {
            h->surface.answer(*row.answer);
        }

        EXPECT_EQ(h->dialog->checkSingleModelVersion(row.reply), row.result);

        EXPECT_EQ(h->surface.boxes.size(), row.boxes.size());
        for (std::size_t i = 0; i < std::min(row.boxes.size(), h->surface.boxes.size()); ++i) {
            EXPECT_EQ(h->surface.boxes[i].text, row.boxes[i].text);
            EXPECT_EQ(h->surface.boxes[i].type, row.boxes[i].type);
        }
        EXPECT_EQ(h->ports.textToLogger(), row.asksAgain ? "\r\n" : "");
    }
}

} // namespace
} // namespace quillon
