/*
 * Tests enterGx110Bootloader, which takes one logger model from its running firmware into its
 * bootloader over a serial link. It sends wake-up line ends, judges the identification reply and
 * the version in it against the image's version, and may put a DowngradeQuestion. It then sends
 * the boot command and waits for a ready byte. The runs use either an emulated unit in a
 * DialogHarness or a ScriptedDialog whose onLine handler answers each line the entry code sends,
 * all on a virtual clock. Results are read from the returned BootloaderEntry, the stages in a
 * StageLog, the questions asked and the bytes written; checkGx110Version is also tested on its
 * own.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "firmware/gx110_bootloader_entry.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/mode_link.h"
#include "tests/support/scripted_serial_port.h"

namespace quillon {
namespace {

// The byte the unit sends once its bootloader is up; the scripted units send it some time after
// "BOOT 1".
constexpr std::uint8_t kReadyByte = 0x42;
// The version the image carries. Replies reporting a higher version lead to the downgrade
// question, and the version rule is judged against it.
constexpr FirmwareVersion kImageVersion = 1.73F;

// The operator at the downgrade question: answers as scripted and keeps
// what was asked.
class ScriptedQuestion final : public DowngradeQuestion {
public:
    explicit ScriptedQuestion(bool answer = false) : answer_(answer) {}
    // Records the pair and returns the fixed answer; tests check that asked stays empty where no
    // question should come.
    bool confirmDowngrade(FirmwareVersion running, FirmwareVersion carried) override
    {
        asked.emplace_back(running, carried);
        return answer_;
    }
    // One (running, carried) pair per call, in call order.
    std::vector<std::pair<FirmwareVersion, FirmwareVersion>> asked;

private:
    bool answer_;
};

// An emulated GX110 on its RS232 cable with a link open on its port.
struct Gx110 {
    // tweak edits the default profile before the harness is built. The wire log is cleared after
    // openModeLink, so the tests see only what the entry itself sends and receives.
    explicit Gx110(const std::function<void(LoggerProfile&)>& tweak = {})
    {
        LoggerProfile profile = loggerOf("GX110", "1.50", ConnectionMode::Rs232);
        if (tweak) {
            tweak(profile);
        }
        h = std::make_unique<DialogHarness>(std::move(profile), ConnectionMode::Rs232);
        link = openModeLink(h->ports, h->clock, h->devices, ConnectionMode::Rs232);
        h->ports.clearWireLog();
    }
    // question and log belong to this fixture, so a test reads back what this entry asked and
    // which stages it passed.
    BootloaderEntry enter() { return enterGx110Bootloader(*link, h->clock, kImageVersion, question, log.recorder()); }

    std::unique_ptr<DialogHarness> h;
    std::unique_ptr<SerialLink> link;
    ScriptedQuestion question;
    StageLog log;
};

TEST(Gx110BootloaderEntry, WireSequenceOnTheVirtualClock)
{
    Gx110 unit;
    ASSERT_NE(unit.link, nullptr);
    DialogHarness* h = unit.h.get();

    const BootloaderEntry entry = unit.enter();

    std::vector<std::string> texts;
    for (const WireEvent& w : h->ports.writes()) {
        texts.emplace_back(w.bytes.begin(), w.bytes.end());
    }
    // Each byte goes out as its own write: two "\r\n" wake-ups, then "BOOT 1\r\n".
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
    // Ends as the time of the last thing the unit sent at or before the first byte of the boot
    // command, which is the end of its identification reply.
    std::uint64_t replyEnd = 0;
    for (const WireEvent& e : h->ports.wireLog()) {
        if (!e.toLogger && e.timeMs <= w[4].timeMs) {
            replyEnd = e.timeMs;
        }
    }
    // The boot command follows the reply's end by 1000 ms, allowing up to 10 ms more.
    EXPECT_GE(w[4].timeMs - replyEnd, 1000U);
    EXPECT_LE(w[4].timeMs - replyEnd, 1010U);
    // 2000 ms for the restart (the ready byte is waiting by then).
    const WireEvent& ready = h->ports.wireLog().back();
    ASSERT_FALSE(ready.toLogger);
    ASSERT_EQ(ready.bytes, std::vector<std::uint8_t>{kReadyByte});
    // The ready byte comes 2000 ms after the last command byte. The clock stops right at it, so
    // the entry returns as soon as that byte is read.
    EXPECT_EQ(ready.timeMs - w.back().timeMs, 2000U);
    EXPECT_EQ(h->clock.nowMs(), ready.timeMs);

    // The unit runs 1.50, below the image's 1.73, so the entry passes all three stages in order
    // without asking anything.
    EXPECT_TRUE(entry.ready());
    EXPECT_TRUE(entry.restarted);
    EXPECT_EQ(unit.log.stages,
              (std::vector<EntryStage>{EntryStage::Communicating, EntryStage::Entering, EntryStage::Initializing}));
    EXPECT_TRUE(unit.question.asked.empty());
}

TEST(Gx110BootloaderEntry, OutcomeByUnitBehaviour)
{
    struct Row {
        const char* name;
        std::function<void(LoggerProfile&)> tweak;
        std::string sent;
        EntryFailure failure;
        std::size_t stages;
    };
    // Every row starts with the two wake-ups; what follows them shows how far the entry got.
    const std::string wakeUps = "\r\n\r\n";
    // The reply must hold both "VW" and "GX110", or the result is NotTheModel, and lower case
    // still passes. A version the bootloader cannot upgrade stops with nothing sent past the
    // wake-ups. A unit already in its bootloader gets only the first byte of the call. A unit that
    // restarts too slowly fails with NotReady after the whole command.
    const Row rows[] = {
        {"silent unit", [](LoggerProfile& p) { p.answersWakeUp = false; }, wakeUps, EntryFailure::NoReply, 1},
        {"GX110 without VW", [](LoggerProfile& p) { p.wakeUpReply = "TARVEK GX110 VER 1.50"; }, wakeUps,
         EntryFailure::NotTheModel, 1},
        {"VW without GX110", [](LoggerProfile& p) { p.wakeUpReply = "VW GX111 VER 1.50"; }, wakeUps,
         EntryFailure::NotTheModel, 1},
        {"lower-case reply", [](LoggerProfile& p) { p.lowerCaseReplies = true; }, wakeUps + "BOOT 1\r\n",
         EntryFailure::None, 3},
        {"bootloader already running: the call, no version check", [](LoggerProfile& p) { p.bootloaderOnly = true; },
         wakeUps + "B", EntryFailure::None, 2},
        {"version too old for this bootloader", [](LoggerProfile& p) { p.wakeUpReply = "VW GX110 VER 0.90"; }, wakeUps,
         EntryFailure::CannotUpgrade, 2},
        {"no ready byte", [](LoggerProfile& p) { p.restartMs = 60000; }, wakeUps + "BOOT 1\r\n", EntryFailure::NotReady,
         3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Gx110 unit(row.tweak);
        ASSERT_NE(unit.link, nullptr);

        const BootloaderEntry entry = unit.enter();

        EXPECT_EQ(unit.h->ports.textToLogger(), row.sent);
        EXPECT_EQ(entry.failure, row.failure);
        // The stage count shows where the entry stopped: 1 while communicating, 2 once entering
        // began, 3 once initializing.
        EXPECT_EQ(unit.log.stages.size(), row.stages);
        // No row reports a version above the image's, so none reaches the downgrade question.
        EXPECT_TRUE(unit.question.asked.empty());
    }
}

TEST(Gx110BootloaderEntry, SecondWakeUpAttemptIsTheOneJudged)
{
    struct Row {
        const char* name;
        bool answersFirst;
        bool answersSecond;
        EntryFailure failure;
    };
    const Row rows[] = {
        {"answers the first only", true, false, EntryFailure::NoReply},
        {"answers the second only", false, true, EntryFailure::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedDialog d(ConnectionMode::Rs232);
        int wakeUps = 0;
        // onLine gets each line the entry code writes; an empty line is a bare wake-up, answered
        // or not as the row says.
        d.ports.onLine = [&](const std::string& line) {
            const std::uint64_t now = d.clock.nowMs();
            if (line.empty()) {
                ++wakeUps;
                if ((wakeUps == 1 && row.answersFirst) || (wakeUps == 2 && row.answersSecond)) {
                    d.ports.sendAt(now + 10, "VW GX110 VER 1.50\r\n");
                }
            } else if (line == "BOOT 1") {
                // The ready byte follows "BOOT 1" by 1200 ms.
                d.ports.sendAt(now + 1200, std::string(1, static_cast<char>(kReadyByte)));
            }
        };
        auto link = openModeLink(d.ports, d.clock, d.devices, ConnectionMode::Rs232);
        ASSERT_NE(link, nullptr);
        ScriptedQuestion question;

        // The stage recorder is passed empty, since this test reads only the failure and the
        // wake-up count.
        const BootloaderEntry entry = enterGx110Bootloader(*link, d.clock, kImageVersion, question, {});

        // A reply to the first wake-up alone ends in NoReply, so only the answer to the second is
        // judged.
        EXPECT_EQ(entry.failure, row.failure);
        // Both wake-ups are sent whether or not the first is answered.
        EXPECT_EQ(wakeUps, 2);
    }
}

TEST(Gx110VersionRule, VersionAfterTheKeywordJudgedAgainstTheImage)
{
    using V = Gx110VersionVerdict;
    struct Row {
        const char* reply;
        V verdict;
        FirmwareVersion running;
    };
    // The version is the number after the VER keyword and any punctuation; with none there,
    // running reads 0 and the entry proceeds. Worked: 1.80 is above 1.73, which gives
    // AskDowngrade; 1.00 proceeds; 0.99 and 0.90 give CannotUpgrade. "VER-1.50" reads 1.50, not a
    // negative number.
    const Row rows[] = {
        {"VW GX110", V::Proceed, 0.0F},
        {"VW GX110 VER", V::Proceed, 0.0F},
        {"VW GX110 VER ABC", V::Proceed, 0.0F},
        {"VW GX110 VER 1.50", V::Proceed, 1.50F},
        {"VW GX110 VER 1.73", V::Proceed, 1.73F},
        {"VW GX110 VER 1.00", V::Proceed, 1.00F},
        {"VW GX110 VER 1.80", V::AskDowngrade, 1.80F},
        {"VW GX110 VER: 1.50", V::Proceed, 1.50F},
        {"VW GX110 VERSION=1.50", V::Proceed, 1.50F},
        // The period of "Ver.1.50" is punctuation, not the start of ".1".
        {"VW GX110 VER.1.50", V::Proceed, 1.50F},
        // The number is read after the punctuation, not missed.
        {"VW GX110 VERSION = 1.80", V::AskDowngrade, 1.80F},
        {"VW GX110 VER:0.90", V::CannotUpgrade, 0.90F},
        {"VW GX110 VER 0.99", V::CannotUpgrade, 0.99F},
        {"VW GX110 VER-1.50", V::Proceed, 1.50F},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        const Gx110VersionCheck check = checkGx110Version(row.reply, kImageVersion);
        EXPECT_EQ(check.verdict, row.verdict);
        // Compared exactly; the parsed text must give the same float as the literal.
        EXPECT_EQ(check.running, row.running);
    }
}

TEST(Gx110BootloaderEntry, DowngradeQuestionAndTheUnitAfterIt)
{
    struct Row {
        const char* name;
        bool answer;
        // The unit's answer to the fresh "\r\n" after a Yes; none: silence.
        std::optional<std::string> freshLine;
        EntryFailure failure;
        std::string sentAfterWakeUps;
    };
    const Row rows[] = {
        {"No", false, "VW GX110 VER 1.80", EntryFailure::Declined, ""},
        {"Yes, the unit still there", true, "VW GX110 VER 1.80", EntryFailure::None, "\r\nBOOT 1\r\n"},
        {"Yes, another model answers", true, "VW GX420 VER 1.80", EntryFailure::StoppedResponding, "\r\n"},
        {"Yes, then silence", true, std::nullopt, EntryFailure::StoppedResponding, "\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedDialog d(ConnectionMode::Rs232);
        int lineEnds = 0;
        // The first two line ends get the 1.80 reply that leads to the question. A third line end,
        // sent only after a Yes, gets freshLine or nothing.
        d.ports.onLine = [&](const std::string& line) {
            const std::uint64_t now = d.clock.nowMs();
            if (line.empty()) {
                ++lineEnds;
                if (lineEnds <= 2) {
                    d.ports.sendAt(now + 10, "VW GX110 VER 1.80\r\n");
                } else if (row.freshLine) {
                    d.ports.sendAt(now + 10, *row.freshLine + "\r\n");
                }
            } else if (line == "BOOT 1") {
                d.ports.sendAt(now + 1200, std::string(1, static_cast<char>(kReadyByte)));
            }
        };
        auto link = openModeLink(d.ports, d.clock, d.devices, ConnectionMode::Rs232);
        ASSERT_NE(link, nullptr);
        ScriptedQuestion question(row.answer);

        const BootloaderEntry entry = enterGx110Bootloader(*link, d.clock, kImageVersion, question, {});

        EXPECT_EQ(entry.failure, row.failure);
        ASSERT_EQ(question.asked.size(), 1U);
        // The question carries the running version taken from the reply and the image's version.
        EXPECT_EQ(question.asked[0].first, 1.80F);
        EXPECT_EQ(question.asked[0].second, kImageVersion);
        // After No, nothing follows the wake-ups. After Yes, a fresh "\r\n" checks the unit again,
        // and only the same model's answer leads on to "BOOT 1".
        EXPECT_EQ(d.ports.written(), "\r\n\r\n" + row.sentAfterWakeUps);
    }
}

} // namespace
} // namespace quillon
