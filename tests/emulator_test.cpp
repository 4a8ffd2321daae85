/*
 * Tests LoggerEmulator on its own, through a SimSerialPortApi on a VirtualClock, driven the way
 * the updater drives a real logger. LoggerBench owns the clock, the emulator, the port API and one
 * open port. Tests send command text one byte per write, read reply lines or single bytes, enter
 * the bootloader with "BOOT 1" and deliver record chains frame by frame. They then check the
 * emulator's verdict, its counters and the virtual time that passed. Profiles fault the logger in
 * ways the updater must survive.
 */
#include <gtest/gtest.h>

#include "firmware/record_chain.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/logger_emulator.h"
#include "tests/support/sim_serial_port.h"
#include "tests/support/virtual_clock.h"

namespace quillon {
namespace {

// A chain of records with the given payload lengths and varied payload bytes.
std::vector<std::uint8_t> makeImage(const std::vector<int>& payloadLengths)
{
    // Each record is a two-byte big-endian length followed by that many payload bytes. For
    // example, length 146 gives the header 0x00 0x92. Payload bytes run value = value * 31 + 7
    // (mod 256) from a seed of 1 across the whole image, so the first payload byte is 38.
    std::vector<std::uint8_t> image;
    std::uint8_t value = 1;
    for (const int length : payloadLengths) {
        image.push_back(static_cast<std::uint8_t>(length >> 8));
        image.push_back(static_cast<std::uint8_t>(length & 0xFF));
        for (int i = 0; i < length; ++i)
            image.push_back(value = static_cast<std::uint8_t>(value * 31 + 7));
    }
    return image;
}

// Seven records, sent as one frame each: 148, 18, 148, 18, 148, 18 and 42 bytes on the wire, 540
// bytes in all. The tests below slice at these offsets.
const std::vector<std::uint8_t> kImage = makeImage({146, 16, 146, 16, 146, 16, 40});
constexpr int kImageFrames = 7;

// Sets the image the emulator compares against; the tests pass an empty profile to get the default
// logger with kImage.
LoggerProfile withImage(LoggerProfile profile, const std::vector<std::uint8_t>& image = kImage)
{
    profile.expectedImage = image;
    return profile;
}

// The emulated logger on a simulated port on virtual time, driven the way the
// updater drives a real one.
struct LoggerBench {
    // Members are built in declaration order, so the clock and the logger exist before the port
    // API that is given both.
    explicit LoggerBench(LoggerProfile profile = {}) : logger(std::move(profile)), ports(logger, clock)
    {
        ports.addDevice("COM1:");
        // The failure reason is not checked; the bench expects "COM1:" to open.
        OpenFailure why = OpenFailure::Other;
        port = ports.open("COM1:", why);
    }

    // Command texts go out one byte per write, as the updater sends them.
    void send(std::string_view text, std::uint32_t pauseBeforeEachByteMs = 0)
    {
        for (const char c : text) {
            clock.sleepMs(pauseBeforeEachByteMs);
            const auto byte = static_cast<std::uint8_t>(c);
            std::int32_t written = 0;
            port->write(&byte, 1, written);
        }
    }

    // One reply line without its line ends; none when nothing came within
    // the wait for a byte.
    std::optional<std::string> readLine(std::uint32_t waitMs = 1000)
    {
        // The timeout applies to each single-byte read, not to the whole line.
        port->setTimeouts(waitMs);
        std::string line;
        for (;;) {
            std::uint8_t byte = 0;
            std::int32_t got = 0;
            // On a timeout or a failed read, whatever text has arrived is returned, and nothing is
            // returned only if no text came.
            if (!port->read(&byte, 1, got) || got == 0)
                return line.empty() ? std::nullopt : std::optional<std::string>(line);
            // LFs are dropped and a CR before any text is skipped, so "\r\nABC\r\n" reads as
            // "ABC"; the CR after text ends the line.
            if (byte == '\n' || (byte == '\r' && line.empty()))
                continue;
            if (byte == '\r')
                return line;
            line += static_cast<char>(byte);
        }
    }

    // The answer byte; none on silence.
    std::optional<std::uint8_t> readByte(std::uint32_t timeoutMs)
    {
        port->setTimeouts(timeoutMs);
        std::uint8_t byte = 0;
        std::int32_t got = 0;
        if (!port->read(&byte, 1, got) || got == 0)
            return std::nullopt;
        return byte;
    }

    bool writeBytes(const std::uint8_t* data, std::size_t n)
    {
        std::int32_t written = 0;
        return port->write(data, static_cast<std::int32_t>(n), written);
    }

    // Restarts the logger into its bootloader and takes its ready byte.
    void enterBootloader()
    {
        send("BOOT 1\r\n", 50);
        // An ASSERT inside this helper returns only from the helper; the calling test goes on
        // after a failure.
        ASSERT_EQ(readByte(4000), LoggerEmulator::kReady);
    }

    // How a delivery ended: refusals counted over the whole image, a 4000 ms silence, or a port
    // call that failed.
    struct Delivery {
        int refusals = 0;
        bool silence = false;
        bool portFailed = false;
    };

    // Sends the image frame by frame, each frame again after a refusal, the
    // way the updater's transfer does; stops at silence or a failing port.
    Delivery deliver(const std::vector<std::uint8_t>& image, bool closingFrame = false, int refusalLimit = 100)
    {
        Delivery result;
        std::size_t offset = 0;
        int refusalsInRow = 0;
        while (offset < image.size()) {
            // frameLengthAt gives the number of wire bytes of the frame that starts at this
            // offset.
            const auto wire = static_cast<std::size_t>(frameLengthAt(image.data(), static_cast<std::int32_t>(offset)));
            if (!writeBytes(image.data() + offset, wire)) {
                result.portFailed = true;
                return result;
            }
            std::uint8_t answer = 0;
            std::int32_t got = 0;
            port->setTimeouts(4000);
            // A failed read is a port failure, while a read that succeeds with no byte is silence;
            // the two are reported apart.
            if (!port->read(&answer, 1, got)) {
                result.portFailed = true;
                return result;
            }
            if (got == 0) {
                result.silence = true;
                return result;
            }
            // Only an acknowledgement moves on to the next frame. Any other byte resends the same
            // frame, and refusalLimit refusals in a row end the delivery.
            if (answer == LoggerEmulator::kAcknowledge) {
                offset += wire;
                refusalsInRow = 0;
            } else {
                ++result.refusals;
                if (++refusalsInRow == refusalLimit)
                    return result;
            }
        }
        if (closingFrame) {
            // The closing frame is a zero length, 00 00, and must be acknowledged within 2000 ms.
            const std::uint8_t closing[] = {0, 0};
            writeBytes(closing, 2);
            EXPECT_EQ(readByte(2000), LoggerEmulator::kAcknowledge);
        }
        return result;
    }

    VirtualClock clock;
    LoggerEmulator logger;
    SimSerialPortApi ports;
    std::unique_ptr<SerialPort> port;
};

TEST(LoggerEmulatorTest, AnswersTheUpdatersTextCommands)
{
    struct Case {
        const char* what;
        LoggerProfile profile;
        const char* command;
        std::optional<std::string> reply;
    };
    LoggerProfile noBootloader;
    noBootloader.bootloaderPresent = false;
    LoggerProfile shortWakeUp;
    shortWakeUp.wakeUpReply = "OK";
    LoggerProfile mute;
    mute.answersWakeUp = false;
    // With its firmware reply removed, this logger stays silent to "F" as well as to the wake-up.
    mute.firmwareReply.reset();
    LoggerProfile gx110;
    gx110.identification = "VW GX110 VER 1.50";
    gx110.rs232Dialect = true;
    // Adjacent literals join, so the identification case sends "## 20\r", the same command as the
    // later cases.
    const Case cases[] = {
        {"wake-up CR", {}, "\r", "TARVEK LOGGER GX485 V3.50"},
        {"wake-up line", {}, "\r\n", "TARVEK LOGGER GX485 V3.50"},
        {"identification",
         {},
         "#"
         "# 20"
         "\r",
         "TARVEK LOGGER GX485 V3.50"},
        {"firmware", {}, "F\r\n", "F,3.50"},
        {"probe", {}, "BOOT\r\n", "BOOT OK"},
        {"probe without bootloader", noBootloader, "BOOT\r\n", "NO BOOTLOADER"},
        {"short wake-up", shortWakeUp, "\r", "OK"},
        {"identification despite short wake-up", shortWakeUp, "## 20\r", "TARVEK LOGGER GX485 V3.50"},
        {"no wake-up answer", mute, "\r\n", std::nullopt},
        {"no firmware answer", mute, "F\r\n", std::nullopt},
        {"unknown command", {}, "HELLO\r\n", std::nullopt},
        {"GX110 wake-up", gx110, "\r\n", "VW GX110 VER 1.50"},
        {"GX110 identification", gx110, "## 20\r", "VW GX110 VER 1.50"},
    };
    for (const Case& c : cases) {
        LoggerBench bench(c.profile);
        bench.send(c.command);
        EXPECT_EQ(bench.readLine(), c.reply) << c.what;
        // A second read must time out, so no command may answer with more than one line.
        EXPECT_EQ(bench.readLine(), std::nullopt) << c.what << ": one line per command";
    }
}

TEST(LoggerEmulatorTest, ReplyFaultsShapeTheLine)
{
    struct Case {
        const char* what;
        void (*apply)(LoggerProfile&);
        std::string bytes; // what arrives for the identification, line ends included
    };
    const std::string id = "TARVEK LOGGER GX485 V3.50";
    const Case cases[] = {
        {"lower case", [](LoggerProfile& p) { p.lowerCaseReplies = true; }, "tarvek logger gx485 v3.50\r\n"},
        {"over-long", [](LoggerProfile& p) { p.longLineLength = 300; },
         id + std::string(300 - id.size(), '-') + "\r\n"},
        {"zero byte", [](LoggerProfile& p) { p.zeroByteAt = 6; }, std::string("TARVEK\0 LOGGER GX485 V3.50\r\n", 28)},
        {"noise", [](LoggerProfile& p) { p.noiseBeforeAnswer = 3; }, "~~~" + id + "\r\n"},
        {"silent", [](LoggerProfile& p) { p.silent = true; }, ""},
    };
    for (const Case& c : cases) {
        LoggerProfile profile;
        c.apply(profile);
        LoggerBench bench(profile);
        bench.send("## 20\r");
        bench.port->setTimeouts(100);
        std::vector<std::uint8_t> buffer(1000);
        std::int32_t got = 0;
        // A single read of up to 1000 bytes with a 100 ms timeout takes the whole reply; for the
        // silent logger it succeeds with 0 bytes.
        ASSERT_TRUE(bench.port->read(buffer.data(), 1000, got));
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), c.bytes) << c.what;
    }
}

TEST(LoggerEmulatorTest, RestartsIntoBootloaderAfterTheRestartTime)
{
    LoggerProfile profile = withImage({});
    profile.restartMs = 1200;
    profile.noiseBeforeAnswer = 2;
    LoggerBench bench(profile);
    bench.send("BOOT 1\r\n", 50);
    // Writes 0 to 7 are "BOOT 1\r\n", so write 6 is the CR from which the restart time is counted.
    const auto crSent = bench.ports.writes()[6].timeMs;
    EXPECT_FALSE(bench.logger.inBootloader(bench.clock.nowMs()));

    // The first noise byte arrives exactly 1200 ms after the CR, and the second noise byte and the
    // ready byte follow without further delay.
    EXPECT_EQ(bench.readByte(4000), profile.noiseByte);
    EXPECT_EQ(bench.clock.nowMs(), crSent + 1200);
    EXPECT_EQ(bench.readByte(1), profile.noiseByte);
    EXPECT_EQ(bench.readByte(1), LoggerEmulator::kReady);
    EXPECT_TRUE(bench.logger.inBootloader(bench.clock.nowMs()));

    // The LF that followed the CR fell into the restart and is no frame byte.
    EXPECT_EQ(bench.deliver(kImage).refusals, 0);
    const TransferVerdict verdict = bench.logger.verdict();
    EXPECT_TRUE(verdict.intact) << verdict.problem;
    EXPECT_EQ(verdict.bytes, static_cast<std::int32_t>(kImage.size()));
    EXPECT_EQ(verdict.frames, kImageFrames);
    EXPECT_EQ(bench.logger.receivedImage(), kImage);
}

TEST(LoggerEmulatorTest, WithoutBootloaderTheRestartIsIgnored)
{
    LoggerProfile profile;
    profile.bootloaderPresent = false;
    LoggerBench bench(profile);
    bench.send("BOOT 1\r\n", 50);
    EXPECT_EQ(bench.readByte(4000), std::nullopt);
    EXPECT_FALSE(bench.logger.inBootloader(bench.clock.nowMs()));
}

TEST(LoggerEmulatorTest, BootloaderOnlyLoggerAnswersTheCallAndTakesFrames)
{
    LoggerProfile profile = withImage({});
    profile.bootloaderOnly = true;
    // The bootloader-only logger answers the wake-up and the identification with this text plus "
    // BOOTLOADER", and does not answer "F".
    profile.identification = "LOGGER GX485";
    LoggerBench bench(profile);
    bench.send("\r");
    EXPECT_EQ(bench.readLine(), "LOGGER GX485 BOOTLOADER");
    bench.send("## 20\r");
    EXPECT_EQ(bench.readLine(), "LOGGER GX485 BOOTLOADER");
    bench.send("F\r\n");
    EXPECT_EQ(bench.readLine(), std::nullopt);

    const auto callSent = bench.clock.nowMs();
    bench.send("B");
    EXPECT_EQ(bench.readByte(1000), LoggerEmulator::kReady);
    // The "B" call is answered with the ready byte after just the reply latency, with no restart
    // time.
    EXPECT_EQ(bench.clock.nowMs(), callSent + profile.replyLatencyMs);
    bench.deliver(kImage);
    EXPECT_TRUE(bench.logger.verdict().intact) << bench.logger.verdict().problem;
}

TEST(LoggerEmulatorTest, JudgesTheImageItReceives)
{
    struct Case {
        const char* what;
        bool rs232;
        std::vector<std::uint8_t> sent;
        bool closingFrame;
        bool complete;
        bool intact;
        const char* problemPart;
    };
    std::vector<std::uint8_t> corrupt = kImage;
    // Offset 200 lies in the third record (bytes 166 to 313), so the comparison fails there.
    corrupt[200] ^= 0x01;
    std::vector<std::uint8_t> longPrefix = kImage;
    // Offset 498 is the high length byte of the last record; 0x02 turns its length 40 into 0x0228
    // = 552. The image is then zero-filled to 498 + 2 + 552 = 1052 bytes.
    longPrefix[kImage.size() - 42] = 0x02; // last record: 40 bytes become 552
    longPrefix.resize(kImage.size() - 42 + 2 + 552, 0);
    // The second record, bytes 148 to 165, is left out, so a 146-byte frame arrives where the
    // image has its 16-byte record.
    std::vector<std::uint8_t> skipped(kImage.begin(), kImage.begin() + 148);
    skipped.insert(skipped.end(), kImage.begin() + 166, kImage.end());
    // The first two frames only: 148 + 18 = 166 bytes.
    const std::vector<std::uint8_t> half(kImage.begin(), kImage.begin() + 166);
    const Case cases[] = {
        {"USB whole image", false, kImage, false, true, true, ""},
        {"RS232 whole image and closing frame", true, kImage, true, true, true, ""},
        {"RS232 without closing frame", true, kImage, false, false, false, "no closing frame"},
        {"USB with closing frame", false, kImage, true, true, false, "USB logger"},
        {"corrupt byte", false, corrupt, false, true, false, "differs from the image at offset 200"},
        {"length past the end", false, longPrefix, false, false, false, "runs past the end of the image"},
        {"a frame left out", false, skipped, false, false, false,
         "length 146, but the image's record there has length 16"},
        {"stopped half way", false, half, false, false, false, "transfer stopped after 166 of"},
    };
    for (const Case& c : cases) {
        LoggerProfile profile = withImage({});
        profile.rs232Dialect = c.rs232;
        LoggerBench bench(profile);
        bench.enterBootloader();
        bench.deliver(c.sent, c.closingFrame);
        const TransferVerdict verdict = bench.logger.verdict();
        EXPECT_EQ(verdict.complete, c.complete) << c.what << ": " << verdict.problem;
        EXPECT_EQ(verdict.intact, c.intact) << c.what << ": " << verdict.problem;
        EXPECT_NE(verdict.problem.find(c.problemPart), std::string::npos) << c.what << ": " << verdict.problem;
        // A verdict is intact exactly when it names no problem.
        EXPECT_EQ(verdict.intact, verdict.problem.empty()) << c.what;
    }
}

TEST(LoggerEmulatorTest, ClosingFrameBeforeTheEndIsAFault)
{
    LoggerProfile profile = withImage({});
    profile.rs232Dialect = true;
    LoggerBench bench(profile);
    bench.enterBootloader();
    // The closing 00 00 follows the first frame alone, long before the image ends.
    bench.deliver(std::vector<std::uint8_t>(kImage.begin(), kImage.begin() + 148), true);
    EXPECT_NE(bench.logger.verdict().problem.find("closing frame 00 00 before the end"), std::string::npos)
        << bench.logger.verdict().problem;
}

TEST(LoggerEmulatorTest, RefusesFramesByPattern)
{
    struct Case {
        std::int32_t every;
        std::int32_t run;
        int refusals;
    };
    // For each refusal pattern, the expected refusal count: every 1 with run 3 refuses each of the
    // 7 frames three times, giving 21, and every 8 with run 5 refuses none of them.
    for (const Case c : {Case{3, 2, 4}, Case{1, 3, 3 * kImageFrames}, Case{8, 5, 0}}) {
        LoggerProfile profile = withImage({});
        profile.refuseEvery = c.every;
        profile.refuseRun = c.run;
        LoggerBench bench(profile);
        bench.enterBootloader();
        const auto delivery = bench.deliver(kImage);
        EXPECT_EQ(delivery.refusals, c.refusals) << "every " << c.every << " run " << c.run;
        EXPECT_EQ(bench.logger.refusalsSent(), c.refusals);
        // Every resent frame counts as received, so frames received are 7 plus the refusals.
        EXPECT_EQ(bench.logger.framesReceived(), kImageFrames + c.refusals);
        EXPECT_TRUE(bench.logger.verdict().intact) << bench.logger.verdict().problem;
    }

    // The refusal byte is what the updater reads in place of 0x11.
    LoggerProfile profile = withImage({});
    profile.refuseEvery = 1;
    profile.refuseRun = 1;
    LoggerBench bench(profile);
    bench.enterBootloader();
    bench.writeBytes(kImage.data(), 148);
    EXPECT_EQ(bench.readByte(4000), 0x13);
    // The same first frame resent is then acknowledged, because the pattern refuses it only once.
    bench.writeBytes(kImage.data(), 148);
    EXPECT_EQ(bench.readByte(4000), LoggerEmulator::kAcknowledge);
}

TEST(LoggerEmulatorTest, FallsSilentFromFrameK)
{
    LoggerProfile profile = withImage({});
    profile.silentFromFrame = 3;
    LoggerBench bench(profile);
    bench.enterBootloader();
    // Time is advanced by 10 ms before the frames are sent.
    bench.clock.sleepMs(10);
    const auto delivery = bench.deliver(kImage);
    EXPECT_TRUE(delivery.silence);
    // Two answers after their latency, then the whole 2 x 4000 ms of silence.
    EXPECT_EQ(bench.ports.writes().back().timeMs + 8000, bench.clock.nowMs());
    const TransferVerdict verdict = bench.logger.verdict();
    // Only the first two frames were taken, 148 + 18 bytes, and the image is marked incomplete.
    EXPECT_EQ(verdict.frames, 2);
    EXPECT_EQ(verdict.bytes, 148 + 18);
    EXPECT_FALSE(verdict.complete);
}

TEST(LoggerEmulatorTest, HangsUpAtFrameK)
{
    LoggerProfile profile = withImage({});
    // The line is set to go dead at the second frame.
    profile.hangUpAtFrame = 2;
    LoggerBench bench(profile);
    bench.enterBootloader();
    const auto delivery = bench.deliver(kImage);
    EXPECT_TRUE(delivery.portFailed);
    const auto failedAt = bench.clock.nowMs();
    // The failing read takes no virtual time at all.
    EXPECT_EQ(failedAt, bench.ports.writes().back().timeMs) << "the read fails at once";

    std::uint8_t byte = 0;
    std::int32_t count = -1;
    // Once the line is dead, a write reports 0 bytes written and fails, and a read fails, both
    // without time passing.
    EXPECT_FALSE(bench.port->write(&byte, 1, count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(bench.port->read(&byte, 1, count));
    EXPECT_EQ(bench.clock.nowMs(), failedAt);
    const TransferVerdict verdict = bench.logger.verdict();
    EXPECT_EQ(verdict.frames, 1);
    EXPECT_NE(verdict.problem.find("the line went dead at frame 2"), std::string::npos) << verdict.problem;
}

TEST(LoggerEmulatorTest, EndlessTalkerStreamsWithoutEnd)
{
    struct Case {
        EndlessTalk trigger;
        const char* command;
    };
    // Each trigger with the command that sets it off: the first byte, the identification, and the
    // restart.
    for (const Case c : {Case{EndlessTalk::FromFirstByte, "\r"}, Case{EndlessTalk::FromIdentification, "## 20\r"},
                         Case{EndlessTalk::FromRestart, "BOOT 1\r\n"}}) {
        LoggerProfile profile;
        profile.endlessTalk = c.trigger;
        LoggerBench bench(profile);
        bench.send(c.command);
        const auto start = bench.logger.nextByteTime();
        ASSERT_TRUE(start.has_value()) << c.command;

        // Far more than any line: a million bytes, one per ms, none of them
        // a line end, a ready byte or an acknowledgement.
        std::uint64_t i = 0;
        for (; i < 1'000'000; ++i) {
            // The stream must deliver one byte every millisecond without a gap, measured from the
            // first byte's time.
            if (bench.logger.nextByteTime() != *start + i)
                break;
            const std::uint8_t byte = bench.logger.takeByte();
            // None of the bytes may be one the updater would take as a line end, the ready byte or
            // an acknowledgement.
            if (byte == '\r' || byte == LoggerEmulator::kReady || byte == LoggerEmulator::kAcknowledge)
                break;
        }
        EXPECT_EQ(i, 1'000'000u) << c.command;
        // It hears commands but answers only with its stream.
        bench.clock.advanceTo(*start + 1'000'000);
        bench.send("F\r\n");
        bench.port->setTimeouts(1);
        std::vector<std::uint8_t> buffer(50);
        std::int32_t got = 0;
        // A 50-byte read with a 1 ms timeout fills completely, because the stream is still
        // running.
        ASSERT_TRUE(bench.port->read(buffer.data(), 50, got));
        EXPECT_EQ(got, 50);
        for (std::int32_t i = 0; i < got; ++i)
            EXPECT_TRUE(buffer[i] >= 'a' && buffer[i] <= 'z');
    }
}

} // namespace
} // namespace quillon
