#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/serial_link.h"
#include "tests/support/virtual_clock.h"

namespace quillon {
namespace {

// A port whose incoming bytes follow a script on virtual time: fixed bytes at
// fixed times, optionally followed by a peer that never stops talking.
class ScriptedPort final : public SerialPort {
public:
    ScriptedPort(VirtualClock& clock, std::deque<std::pair<std::uint64_t, std::uint8_t>>& script,
                 std::vector<std::vector<std::uint8_t>>& writes, std::vector<std::uint32_t>& timeouts,
                 std::optional<std::uint64_t> babbleFrom)
        : clock_(clock), script_(script), writes_(writes), timeouts_(timeouts), babbleFrom_(babbleFrom)
    {
    }
    bool configure(std::uint32_t) override { return true; }
    bool setTimeouts(std::uint32_t ms) override
    {
        timeout_ = ms;
        timeouts_.push_back(ms);
        return true;
    }
    bool read(std::uint8_t* data, std::int32_t count, std::int32_t& got) override
    {
        got = 0;
        const std::uint64_t end = clock_.nowMs() + std::uint64_t{timeout_} * count + timeout_;
        while (got < count) {
            const std::optional<std::uint64_t> next = nextTime();
            const std::uint64_t limit = got == 0 ? end : std::min(end, clock_.nowMs() + timeout_);
            if (!next || *next > limit) {
                clock_.advanceTo(limit);
                return true;
            }
            clock_.advanceTo(*next);
            data[got++] = take();
        }
        return true;
    }
    bool write(const std::uint8_t* data, std::int32_t count, std::int32_t& written) override
    {
        writes_.emplace_back(data, data + count);
        written = count;
        return true;
    }

private:
    std::optional<std::uint64_t> nextTime() const
    {
        if (!script_.empty()) {
            return std::max(script_.front().first, clock_.nowMs());
        }
        if (babbleFrom_) {
            return std::max(*babbleFrom_, clock_.nowMs() + 1);
        }
        return std::nullopt;
    }
    std::uint8_t take()
    {
        if (!script_.empty()) {
            const std::uint8_t b = script_.front().second;
            script_.pop_front();
            return b;
        }
        return 'x';
    }

    VirtualClock& clock_;
    std::deque<std::pair<std::uint64_t, std::uint8_t>>& script_;
    std::vector<std::vector<std::uint8_t>>& writes_;
    std::vector<std::uint32_t>& timeouts_;
    std::optional<std::uint64_t> babbleFrom_;
    std::uint32_t timeout_ = 0;
};

class SerialLinkTest : public ::testing::Test, public SerialPortApi {
protected:
    std::unique_ptr<SerialPort> open(const std::string& device, OpenFailure& why) override
    {
        opened.push_back(device);
        if (device != "good") {
            why = OpenFailure::NoSuchDevice;
            return nullptr;
        }
        return std::make_unique<ScriptedPort>(clock, script, writes, timeouts, babbleFrom);
    }

    // Bytes that arrive `at` ms after the start of the test, back to back.
    void arrive(std::uint64_t at, const std::string& bytes)
    {
        for (char c : bytes) {
            script.emplace_back(start + at, static_cast<std::uint8_t>(c));
        }
    }

    std::unique_ptr<SerialLink> openLink()
    {
        auto link = std::make_unique<SerialLink>(*this, clock);
        EXPECT_TRUE(link->open("good", 115200, 2000));
        return link;
    }

    VirtualClock clock;
    const std::uint64_t start = clock.nowMs();
    std::deque<std::pair<std::uint64_t, std::uint8_t>> script;
    std::vector<std::vector<std::uint8_t>> writes;
    std::vector<std::uint32_t> timeouts;
    std::optional<std::uint64_t> babbleFrom;
    std::vector<std::string> opened;
};

TEST_F(SerialLinkTest, ClosedLinkMakesNoPlatformCalls)
{
    SerialLink link(*this, clock);
    std::uint8_t byte = 0;
    EXPECT_FALSE(link.write(&byte, 1));
    EXPECT_FALSE(link.read(&byte, 1));
    EXPECT_FALSE(link.setTimeouts(1));
    EXPECT_TRUE(link.close());
    EXPECT_FALSE(link.open("missing", 115200, 2000));
    EXPECT_EQ(link.lastOpenFailure(), OpenFailure::NoSuchDevice);
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(opened.size(), 1U);
}

TEST_F(SerialLinkTest, SecondOpenFailsAndKeepsTheFirstConnection)
{
    auto link = openLink();
    EXPECT_FALSE(link->open("good", 115200, 2000));
    EXPECT_EQ(opened.size(), 1U);
    const std::uint8_t byte = 'A';
    EXPECT_TRUE(link->write(&byte, 1));
}

TEST_F(SerialLinkTest, SendTextWritesOneBytePerCharacter)
{
    auto link = openLink();
    link->sendText("F\r\n");
    ASSERT_EQ(writes.size(), 3U);
    EXPECT_EQ(writes[0], std::vector<std::uint8_t>{70});
    EXPECT_EQ(writes[1], std::vector<std::uint8_t>{13});
    EXPECT_EQ(writes[2], std::vector<std::uint8_t>{10});
}

struct LineCase {
    const char* name;
    std::string bytes;         // arriving at once
    bool complete;
    std::string text;
    std::int32_t consumed;
    std::uint64_t elapsedAtLeast; // ms spent in the call
};

TEST_F(SerialLinkTest, ReadLineFraming)
{
    const LineCase cases[] = {
        {"CR LF text CR LF", "\r\nOK\r\n", true, "OK", 5, 0},
        {"text LF then silence", "OK\n", false, "OK", 3, 1750},
        {"only CRs", "\r\r\r", false, "", 3, 1750},
        {"nothing at all", "", false, "", 0, 1750},
        {"zero byte ends the text", std::string("AB\0CD\r", 6), true, "AB", 6, 0},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        script.clear();
        auto link = openLink();
        link->drainInput();
        arrive(clock.nowMs() - start, c.bytes);
        const std::uint64_t before = clock.nowMs();
        ReplyBuffer buffer{};
        std::int32_t consumed = -1;
        EXPECT_EQ(link->readLine(buffer, consumed), c.complete);
        EXPECT_EQ(replyText(buffer), c.text);
        EXPECT_EQ(consumed, c.consumed);
        const std::uint64_t elapsed = clock.nowMs() - before;
        EXPECT_GE(elapsed, c.elapsedAtLeast);
        // A missing line costs its deadline and one more poll at most.
        EXPECT_LE(elapsed, 1750U + 50U + 5U);
    }
}

TEST_F(SerialLinkTest, LineEndLeftInThePortIsSkippedByTheNextRead)
{
    auto link = openLink();
    link->drainInput();
    arrive(clock.nowMs() - start, "\r\nOK\r\nNEXT\r");
    ReplyBuffer buffer{};
    std::int32_t consumed = 0;
    ASSERT_TRUE(link->readLine(buffer, consumed));
    ASSERT_TRUE(link->readLine(buffer, consumed));
    EXPECT_EQ(replyText(buffer), "NEXT");
    EXPECT_EQ(consumed, 6); // LF, N, E, X, T, CR
}

TEST_F(SerialLinkTest, DeadlineIsPolledEvery50Milliseconds)
{
    auto link = openLink();
    link->drainInput();
    // The reply comes 1000 ms in: it is picked up at the first poll after it.
    arrive(clock.nowMs() - start + 1000, "LATE\r");
    const std::uint64_t before = clock.nowMs();
    ReplyBuffer buffer{};
    std::int32_t consumed = 0;
    ASSERT_TRUE(link->readLine(buffer, consumed));
    EXPECT_EQ(replyText(buffer), "LATE");
    const std::uint64_t elapsed = clock.nowMs() - before;
    EXPECT_GE(elapsed, 1000U);
    EXPECT_LE(elapsed, 1000U + 50U + 2U);
}

TEST_F(SerialLinkTest, OverlongLineIsCutAt127WithoutOverrun)
{
    auto link = openLink();
    link->drainInput();
    arrive(clock.nowMs() - start, std::string(300, 'A') + "\r");
    ReplyBuffer buffer{};
    buffer.back() = 0x55; // the terminator must land here, no further
    std::int32_t consumed = 0;
    EXPECT_TRUE(link->readLine(buffer, consumed));
    EXPECT_EQ(replyText(buffer), std::string(127, 'A'));
    EXPECT_EQ(consumed, 301);
    EXPECT_EQ(buffer[127], 0);
}

TEST_F(SerialLinkTest, PeerThatNeverStopsTalkingCannotHoldReadOrDrain)
{
    babbleFrom = start;
    auto link = openLink();

    std::uint64_t before = clock.nowMs();
    link->drainInput();
    EXPECT_LE(clock.nowMs() - before, std::uint64_t{SerialLink::kDrainLimitMs} + 2);
    EXPECT_EQ(timeouts.back(), 1U);

    before = clock.nowMs();
    ReplyBuffer buffer{};
    std::int32_t consumed = 0;
    EXPECT_FALSE(link->readLine(buffer, consumed));
    EXPECT_EQ(replyText(buffer).size(), 127U);
    EXPECT_GE(clock.nowMs() - before, 1750U);
    EXPECT_LE(clock.nowMs() - before, 1760U);
}

TEST_F(SerialLinkTest, DrainOnAQuietLineEndsAfterOneEmptyRead)
{
    auto link = openLink();
    arrive(0, "junk");
    const std::uint64_t before = clock.nowMs();
    link->drainInput();
    EXPECT_EQ(timeouts.back(), 1U);
    EXPECT_LE(clock.nowMs() - before, 2U);
    ReplyBuffer buffer{};
    std::int32_t consumed = 0;
    EXPECT_FALSE(link->readLine(buffer, consumed));
    EXPECT_EQ(consumed, 0);
}

} // namespace
} // namespace quillon
