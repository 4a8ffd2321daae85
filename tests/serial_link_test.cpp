#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/serial_link.h"
#include "tests/support/scripted_serial_port.h"
#include "tests/support/virtual_clock.h"

namespace quillon {
namespace {

class SerialLinkTest : public ::testing::Test {
protected:
    std::unique_ptr<SerialLink> openLink()
    {
        auto link = std::make_unique<SerialLink>(ports, clock);
        EXPECT_TRUE(link->open("good", 115200));
        return link;
    }

    // Bytes that arrive at once, back to back.
    void arriveNow(const std::string& bytes) { ports.sendAt(clock.nowMs(), bytes); }

    VirtualClock clock;
    ScriptedPortApi ports{clock};
};

TEST_F(SerialLinkTest, ClosedLinkMakesNoPlatformCalls)
{
    SerialLink link(ports, clock);
    std::uint8_t byte = 0;
    EXPECT_FALSE(link.write(&byte, 1));
    EXPECT_FALSE(link.read(&byte, 1));
    EXPECT_FALSE(link.setTimeouts(1));
    EXPECT_TRUE(link.close());
    EXPECT_FALSE(link.isOpen());
    EXPECT_FALSE(ports.isOpen());
    EXPECT_TRUE(ports.written().empty());
}

TEST_F(SerialLinkTest, SecondOpenFailsAndKeepsTheFirstConnection)
{
    auto link = openLink();
    EXPECT_FALSE(link->open("good", 115200));
    SerialLink other(ports, clock);
    EXPECT_FALSE(other.open("good", 115200));
    EXPECT_EQ(other.lastOpenFailure(), OpenFailure::Busy);
    const std::uint8_t byte = 'A';
    EXPECT_TRUE(link->write(&byte, 1));
    EXPECT_EQ(ports.written(), "A");
    link->close();
    EXPECT_FALSE(ports.isOpen());
    EXPECT_TRUE(other.open("good", 115200));
}

TEST_F(SerialLinkTest, SendTextWritesOneBytePerCharacter)
{
    std::vector<std::vector<std::uint8_t>> writes;
    ports.onWrite = [&](const std::vector<std::uint8_t>& bytes) { writes.push_back(bytes); };
    auto link = openLink();
    link->sendText("F\r\n");
    ASSERT_EQ(writes.size(), 3U);
    EXPECT_EQ(writes[0], std::vector<std::uint8_t>{70});
    EXPECT_EQ(writes[1], std::vector<std::uint8_t>{13});
    EXPECT_EQ(writes[2], std::vector<std::uint8_t>{10});
}

struct LineCase {
    const char* name;
    std::string bytes; // arriving at once
    bool complete;
    std::string text;
    std::uint64_t elapsedAtLeast; // ms spent in the call
};

TEST_F(SerialLinkTest, ReadLineFraming)
{
    const LineCase cases[] = {
        {"CR LF text CR LF", "\r\nOK\r\n", true, "OK", 0},
        {"text LF then silence", "OK\n", false, "OK", 1750},
        {"only CRs", "\r\r\r", false, "", 1750},
        {"nothing at all", "", false, "", 1750},
        {"zero byte ends the text", std::string("AB\0CD\r", 6), true, "AB", 0},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto link = openLink();
        link->drainInput();
        arriveNow(c.bytes);
        const std::uint64_t before = clock.nowMs();
        ReplyBuffer buffer{};
        EXPECT_EQ(link->readLine(buffer), c.complete);
        EXPECT_EQ(replyText(buffer), c.text);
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
    arriveNow("\r\nOK\r\nNEXT\r");
    ReplyBuffer buffer{};
    ASSERT_TRUE(link->readLine(buffer));
    ASSERT_TRUE(link->readLine(buffer));
    EXPECT_EQ(replyText(buffer), "NEXT");
}

// Only a line that ended with its carriage return in time, with no zero byte
// in it, is all the logger said.
TEST_F(SerialLinkTest, AReplyIsWholeOnlyWhenItEndedInTimeWithoutAZeroByte)
{
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
        bool whole;
    } cases[] = {
        {"a line", "\r\nTARVEK LOGGER GX155B\r\n", "TARVEK LOGGER GX155B", true},
        {"cut by the deadline", "TARVEK LOGGER GX155", "TARVEK LOGGER GX155", false},
        {"a zero byte in it", std::string("TARVEK LOGGER GX155\0B\r", 22), "TARVEK LOGGER GX155", false},
        {"longer than the buffer", std::string(300, 'A') + "\r", std::string(127, 'A'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto link = openLink();
        link->drainInput();
        arriveNow(c.bytes);
        const ReplyLine line = link->readReply();
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.whole, c.whole);
        link->close();
    }
}

// What arrives in one go is taken in one port call; the bytes after a line
// wait for the next read, exactly as they would have waited in the port.
TEST_F(SerialLinkTest, ABurstIsTakenInOneCallAndLinesAreFramedFromIt)
{
    auto link = openLink();
    link->drainInput();
    arriveNow("\r\nFIRST\r\nSECOND\r\n" + std::string(2000, '\r'));
    const std::int32_t callsBefore = ports.readCalls();
    EXPECT_EQ(link->readReplyText(), "FIRST");
    EXPECT_EQ(link->readReplyText(), "SECOND");
    EXPECT_EQ(ports.readCalls() - callsBefore, 1);
    const Drained drained = link->drainInput();
    EXPECT_EQ(drained.bytes, 2001); // the LF after SECOND and the CRs
    EXPECT_FALSE(drained.noisy);
}

// A peer that floods the line (a kilobyte or more in one go, which no reply
// comes near) is read at the pace of the fastest line, a chunk a poll, so it
// costs next to no processor time; the reply's deadline stands.
TEST_F(SerialLinkTest, AFloodIsTakenAChunkAPoll)
{
    auto link = openLink();
    link->drainInput();
    arriveNow(std::string(200'000, '\r'));
    const std::int32_t callsBefore = ports.readCalls();
    const std::uint64_t before = clock.nowMs();
    ReplyBuffer buffer{};
    EXPECT_FALSE(link->readLine(buffer));
    const std::uint64_t elapsed = clock.nowMs() - before;
    EXPECT_GE(elapsed, std::uint64_t{SerialLink::kLineDeadlineMs});
    EXPECT_LE(elapsed, std::uint64_t{SerialLink::kLineDeadlineMs} + SerialLink::kLinePollMs + 5);
    // One port call a poll: some 35 in the deadline, not one a byte.
    EXPECT_LE(ports.readCalls() - callsBefore,
              static_cast<std::int32_t>(SerialLink::kLineDeadlineMs / SerialLink::kLinePollMs) + 3);
    EXPECT_GE(ports.readCalls() - callsBefore, 30);
}

TEST_F(SerialLinkTest, PacedTextStopsAtTheFirstByteThatDoesNotGoOut)
{
    bool stop = false;
    SerialLink link(ports, clock, [&stop] { return stop; });
    ASSERT_TRUE(link.open("good", 115200));
    ports.onWrite = [&](const std::vector<std::uint8_t>&) { stop = ports.written() == "BOO"; };
    const std::uint64_t before = clock.nowMs();
    EXPECT_FALSE(link.sendTextPaced("BOOT 1\r\n", 50));
    EXPECT_EQ(ports.written(), "BOO");
    EXPECT_EQ(clock.nowMs() - before, 4U * 50U); // no pause after the stop but the one before it

    stop = false;
    ports.onWrite = {};
    SerialLink fresh(ports, clock);
    link.close();
    ASSERT_TRUE(fresh.open("good", 115200));
    EXPECT_TRUE(fresh.sendTextPaced("F\r\n", 50));
    EXPECT_TRUE(fresh.sendText("F\r\n"));
}

TEST_F(SerialLinkTest, DeadlineIsPolledEvery50Milliseconds)
{
    auto link = openLink();
    link->drainInput();
    // The reply comes 1000 ms in: it is picked up at the first poll after it.
    ports.sendAt(clock.nowMs() + 1000, "LATE\r");
    const std::uint64_t before = clock.nowMs();
    ReplyBuffer buffer{};
    ASSERT_TRUE(link->readLine(buffer));
    EXPECT_EQ(replyText(buffer), "LATE");
    const std::uint64_t elapsed = clock.nowMs() - before;
    EXPECT_GE(elapsed, 1000U);
    EXPECT_LE(elapsed, 1000U + 50U + 2U);
}

TEST_F(SerialLinkTest, OverlongLineIsCutAt127WithoutOverrun)
{
    auto link = openLink();
    link->drainInput();
    arriveNow(std::string(300, 'A') + "\r");
    ReplyBuffer buffer{};
    buffer.back() = 0x55; // the terminator must land here, no further
    EXPECT_TRUE(link->readLine(buffer));
    EXPECT_EQ(replyText(buffer), std::string(127, 'A'));
    EXPECT_EQ(buffer[127], 0);
}

TEST_F(SerialLinkTest, PeerThatNeverStopsTalkingCannotHoldReadOrDrain)
{
    auto link = openLink();
    ports.streamFrom(clock.nowMs(), 1, 'x');

    std::uint64_t before = clock.nowMs();
    EXPECT_TRUE(link->drainInput().noisy);
    EXPECT_LE(clock.nowMs() - before, std::uint64_t{SerialLink::kDrainLimitMs} + 2);
    EXPECT_EQ(ports.timeoutMs(), 1U);

    before = clock.nowMs();
    ReplyBuffer buffer{};
    EXPECT_FALSE(link->readLine(buffer));
    EXPECT_EQ(replyText(buffer).size(), 127U);
    EXPECT_GE(clock.nowMs() - before, 1750U);
    EXPECT_LE(clock.nowMs() - before, 1760U);
}

TEST_F(SerialLinkTest, DrainOnAQuietLineEndsAfterOneEmptyRead)
{
    auto link = openLink();
    arriveNow("junk");
    const std::uint64_t before = clock.nowMs();
    link->drainInput();
    EXPECT_EQ(ports.timeoutMs(), 1U);
    EXPECT_LE(clock.nowMs() - before, 2U);
    ReplyBuffer buffer{};
    EXPECT_FALSE(link->readLine(buffer));
    EXPECT_EQ(replyText(buffer), "");
}

} // namespace
} // namespace quillon

namespace quillon {
namespace {

// Whatever the peer streams (empty lines, line feeds, zeros), a reply read
// ends at its deadline.
TEST_F(SerialLinkTest, StreamOfLineEndsOrZerosCannotHoldAReplyRead)
{
    for (const std::uint8_t byte : {std::uint8_t{'\r'}, std::uint8_t{'\n'}, std::uint8_t{0}}) {
        SCOPED_TRACE(static_cast<int>(byte));
        VirtualClock localClock;
        ScriptedPortApi localPorts{localClock};
        SerialLink link(localPorts, localClock);
        ASSERT_TRUE(link.open("good", 115200));
        link.drainInput();
        localPorts.streamFrom(localClock.nowMs(), 1, byte);
        const std::uint64_t before = localClock.nowMs();
        ReplyBuffer buffer{};
        EXPECT_FALSE(link.readLine(buffer));
        EXPECT_GE(localClock.nowMs() - before, std::uint64_t{SerialLink::kLineDeadlineMs});
        EXPECT_LE(localClock.nowMs() - before, std::uint64_t{SerialLink::kLineDeadlineMs} + 5);
    }
}

// A port that has failed (the adapter was pulled out) ends every read at
// once, and stays failed.
TEST_F(SerialLinkTest, FailedPortEndsReadsAtOnce)
{
    auto link = openLink();
    link->drainInput();
    ports.hangUpAt(clock.nowMs() + 200);
    ports.sendAt(clock.nowMs() + 100, "PART");
    const std::uint64_t before = clock.nowMs();
    ReplyBuffer buffer{};
    EXPECT_FALSE(link->readLine(buffer));
    EXPECT_TRUE(link->failed());
    EXPECT_LE(clock.nowMs() - before, 200U + SerialLink::kLinePollMs);
    EXPECT_EQ(replyText(buffer), "PART");

    const std::uint64_t again = clock.nowMs();
    EXPECT_EQ(link->readReplyText(), "");
    link->drainInput();
    EXPECT_EQ(clock.nowMs(), again);
}

} // namespace
} // namespace quillon
