/*
 * Tests the simulated serial port that tests use in place of a real one. SimSerialPortApi opens
 * registered device names over a LoggerEmulator, and every wait happens on a VirtualClock, so
 * timing checks compare exact milliseconds. The tests fix the read timeout rule: a read waits T
 * for each next byte, and the whole call waits at most T times count plus T. They also fix when
 * the emulator's replies arrive, which devices open and when, and what the port records of
 * settings and traffic.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/logger_emulator.h"
#include "tests/support/sim_serial_port.h"
#include "tests/support/virtual_clock.h"

namespace quillon {
namespace {

// Builds the emulator and the port API over it, registers COM1: and opens it, so each test starts
// with one open port and a clock at its start.
struct SimPortBench {
    explicit SimPortBench(LoggerProfile profile = {}) : logger(std::move(profile)), ports(logger, clock)
    {
        ports.addDevice("COM1:");
        OpenFailure why = OpenFailure::Other;
        port = ports.open("COM1:", why);
    }

    // ASSERT inside a void helper returns from the helper only, so a refused write fails the test
    // but the caller's next lines still run.
    void writeByte(std::uint8_t byte)
    {
        std::int32_t written = -1;
        ASSERT_TRUE(port->write(&byte, 1, written));
        ASSERT_EQ(written, 1);
    }

    // Declared before logger and ports because members are built in declaration order, and ports
    // takes logger and clock in its constructor.
    VirtualClock clock;
    LoggerEmulator logger;
    SimSerialPortApi ports;
    std::unique_ptr<SerialPort> port;
};

TEST(SimSerialPortTest, QuietReadWaitsTimeoutTimesCountPlusOne)
{
    struct Case {
        std::uint32_t timeoutMs;
        std::int32_t count;
        std::uint64_t waitMs;
    };
    // Worked: T = 4000 and count 1 waits 4000 * 1 + 4000 = 8000 ms; T = 10 and count 5 waits 10 *
    // 5 + 10 = 60 ms. A read that gets nothing still returns true, with got 0.
    for (const Case c : {Case{1, 1, 2}, Case{4000, 1, 8000}, Case{2000, 1, 4000}, Case{10, 5, 60}}) {
        SimPortBench bench;
        ASSERT_TRUE(bench.port->setTimeouts(c.timeoutMs));
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.count));
        std::int32_t got = -1;
        const auto start = bench.clock.nowMs();
        EXPECT_TRUE(bench.port->read(buffer.data(), c.count, got)) << "T=" << c.timeoutMs;
        EXPECT_EQ(got, 0);
        EXPECT_EQ(bench.clock.nowMs() - start, c.waitMs) << "T=" << c.timeoutMs << " count=" << c.count;
    }
}

TEST(SimSerialPortTest, ReplyArrivingMidWaitAdvancesClockExactlyToIt)
{
    LoggerProfile profile;
    // The emulator answers the "\r" 300 ms later, well inside the 4000 ms timeout.
    profile.replyLatencyMs = 300;
    SimPortBench bench(profile);
    ASSERT_TRUE(bench.port->setTimeouts(4000));
    const auto start = bench.clock.nowMs();
    bench.writeByte('\r');

    std::uint8_t byte = 0;
    std::int32_t got = 0;
    ASSERT_TRUE(bench.port->read(&byte, 1, got));
    ASSERT_EQ(got, 1);
    EXPECT_EQ(byte, 'T');
    // The clock moves exactly to the reply's arrival, not to the end of the timeout.
    EXPECT_EQ(bench.clock.nowMs(), start + 300);

    // The rest of the line is there at once; after it the read waits T for a
    // next byte, not the whole T * count + T.
    std::vector<std::uint8_t> rest(100);
    ASSERT_TRUE(bench.port->read(rest.data(), 100, got));
    const std::string line = profile.identificationLine() + "\r\n";
    // The previous read took the first byte, so this read gets the line length minus one.
    EXPECT_EQ(got, static_cast<std::int32_t>(line.size()) - 1);
    EXPECT_EQ(std::string(rest.begin(), rest.begin() + got), line.substr(1));
    // The line's bytes cost no time once they are there, so the clock ends one T of 4000 ms past
    // their arrival, spent waiting for a byte that never comes.
    EXPECT_EQ(bench.clock.nowMs(), start + 300 + 4000);
}

TEST(SimSerialPortTest, WholeReadIsBoundedByTimeoutTimesCountPlusOne)
{
    // A talker whose stream starts late and then comes one byte per ms: each
    // gap is within T, so only the bound on the whole call ends the read.
    LoggerProfile profile;
    profile.replyLatencyMs = 105;
    profile.endlessTalk = EndlessTalk::FromIdentification;
    SimPortBench bench(profile);
    for (const char c : std::string("## 20\r"))
        bench.writeByte(static_cast<std::uint8_t>(c));
    // Set after the writes so only the read below is bound by T = 10.
    ASSERT_TRUE(bench.port->setTimeouts(10));
    const auto start = bench.clock.nowMs();
    std::vector<std::uint8_t> buffer(10);
    std::int32_t got = 0;
    ASSERT_TRUE(bench.port->read(buffer.data(), 10, got));
    // The bound is 10 * 10 + 10 = 110 ms from start. Gaps of 1 ms never reach T, so only this
    // bound stops the call.
    EXPECT_EQ(bench.clock.nowMs(), start + 110);
    EXPECT_EQ(got, 6); // the bytes of +105 .. +110
}

TEST(SimSerialPortTest, OpensOnlyRegisteredDevicesOneAtATime)
{
    SimPortBench bench;
    OpenFailure why = OpenFailure::None;
    // An unregistered name fails with NoSuchDevice, and a second open of the open COM1: fails with
    // Busy.
    EXPECT_EQ(bench.ports.open("COM2:", why), nullptr);
    EXPECT_EQ(why, OpenFailure::NoSuchDevice);
    EXPECT_EQ(bench.ports.open("COM1:", why), nullptr);
    EXPECT_EQ(why, OpenFailure::Busy);

    // Destroying the port closes it, which lets COM1: open again.
    bench.port.reset();
    EXPECT_FALSE(bench.ports.isOpen());
    // refuseConfigure lets the next open succeed but makes configure on that port fail; openCount
    // counts both successful opens.
    bench.ports.refuseConfigure("COM1:");
    auto again = bench.ports.open("COM1:", why);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(why, OpenFailure::None);
    EXPECT_FALSE(again->configure(115200));
    EXPECT_EQ(bench.ports.openCount(), 2);
}

TEST(SimSerialPortTest, RecordsSettingsAndWireLog)
{
    SimPortBench bench;
    ASSERT_TRUE(bench.port->configure(921600));
    ASSERT_TRUE(bench.port->setTimeouts(2000));
    ASSERT_TRUE(bench.port->setTimeouts(1));
    EXPECT_EQ(bench.ports.baudRate(), 921600u);
    // Every setTimeouts call is kept in order, while timeoutMs holds only the last.
    EXPECT_EQ(bench.ports.timeoutHistory(), (std::vector<std::uint32_t>{2000, 1}));
    EXPECT_EQ(bench.ports.timeoutMs(), 1u);

    const auto start = bench.clock.nowMs();
    bench.writeByte('F');
    bench.clock.sleepMs(50);
    const std::uint8_t lineEnd[] = {'\r', '\n'};
    std::int32_t written = 0;
    ASSERT_TRUE(bench.port->write(lineEnd, 2, written));
    // Gives the read below up to 100 * 1 + 100 ms to wait for the emulator's answer.
    ASSERT_TRUE(bench.port->setTimeouts(100));
    std::uint8_t byte = 0;
    std::int32_t got = 0;
    ASSERT_TRUE(bench.port->read(&byte, 1, got));
    ASSERT_EQ(got, 1);

    const auto writes = bench.ports.writes();
    ASSERT_EQ(writes.size(), 2u);
    // Each write is stamped with the clock when it is made, so the 50 ms sleep separates the two.
    EXPECT_EQ(writes[0].timeMs, start);
    EXPECT_EQ(writes[1].timeMs, start + 50);
    EXPECT_EQ(writes[1].bytes, (std::vector<std::uint8_t>{'\r', '\n'}));
    EXPECT_EQ(bench.ports.textToLogger(), "F\r\n");
    EXPECT_EQ(bench.ports.bytesFromLogger(), (std::vector<std::uint8_t>{'F'}));
    const auto& last = bench.ports.wireLog().back();
    EXPECT_FALSE(last.toLogger);
    // The last wire event is the logger's reply, stamped at the last write's time plus the
    // profile's reply latency.
    EXPECT_EQ(last.timeMs, start + 50 + bench.logger.profile().replyLatencyMs);
}

} // namespace
} // namespace quillon
