/*
 * Runs the pseudo-terminal logger emulator on its own thread and drives it through the Linux
 * serial port as the updater would: wake-up and identification, BOOT, framed image transfer and
 * reopening the device. PtyBench owns the emulator and its thread. The emulator's report lines and
 * its final End value are shared under one mutex and signalled on a condition variable, which the
 * wait helpers block on for up to ten seconds. The free helpers send, read and frame bytes over
 * any SerialPort.
 */
#include <gtest/gtest.h>

#include "firmware/record_chain.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/linux_serial_port.h"
#include "platform/linux/sha256_digest.h"
#include "sim/pty_logger.h"

namespace quillon {
namespace {

// Builds four records, each a zero byte, a length byte and that many payload bytes. That makes 148
// + 18 + 148 + 42 = 356 bytes, the total the quiet-transfer report quotes. Payload bytes are i *
// 13 + length, cut to eight bits.
std::vector<std::uint8_t> smallImage()
{
    std::vector<std::uint8_t> image;
    for (const int length : {146, 16, 146, 40}) {
        image.push_back(0);
        image.push_back(static_cast<std::uint8_t>(length));
        for (int i = 0; i < length; ++i)
            image.push_back(static_cast<std::uint8_t>(i * 13 + length));
    }
    return image;
}

// Uses a 1 ms reply latency and a 100 ms restart so that the tests run fast. It expects smallImage
// rather than a full firmware image.
LoggerProfile quickLogger()
{
    LoggerProfile profile;
    profile.replyLatencyMs = 1;
    profile.restartMs = 100;
    profile.expectedImage = smallImage();
    return profile;
}

// The pty program's loop on its own thread; the test plays the updater
// through the Linux serial port, in real time.
class PtyBench {
public:
    // If the pty fails to open, the failure is recorded and no thread starts, so the destructor
    // finds nothing joinable.
    explicit PtyBench(const LoggerProfile& profile, PtyLogger::Settings settings = {}) : pty_(settings)
    {
        std::string error;
        opened_ = pty_.open(error);
        EXPECT_TRUE(opened_) << error;
        if (!opened_)
            return;
        thread_ = std::thread([this, profile] {
            // serve runs until the stop predicate returns true or it ends by itself. Each report
            // is appended and waiters are woken. The End value is stored under the same lock, so
            // waitForReport can also stop waiting once serve is over.
            const auto end = pty_.serve(
                profile, [this] { return stop_.load(); },
                [this](const std::string& line) {
                    std::lock_guard lock(mutex_);
                    reports_.push_back(line);
                    changed_.notify_all();
                });
            std::lock_guard lock(mutex_);
            end_ = end;
            changed_.notify_all();
        });
    }

    ~PtyBench()
    {
        // stop_ is set first so that serve's predicate can see it; join then waits for serve's
        // loop to return.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    std::unique_ptr<SerialPort> openPort()
    {
        OpenFailure why = OpenFailure::None;
        // Opens the pty's device path as a real serial port. On failure the reason is printed as a
        // number.
        auto port = ports_.open(pty_.devicePath(), why);
        EXPECT_NE(port, nullptr) << static_cast<int>(why);
        if (port) {
            EXPECT_TRUE(port->configure(921600));
        }
        return port;
    }

    std::optional<std::string> waitForReport(std::size_t index)
    {
        std::unique_lock lock(mutex_);
        // Wakes once the report at index exists or serve has ended. A finished emulator with fewer
        // reports therefore returns nullopt at once rather than after ten seconds.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return reports_.size() > index || end_; });
        return reports_.size() > index ? std::optional<std::string>(reports_[index]) : std::nullopt;
    }

    std::optional<PtyLogger::End> waitForEnd()
    {
        std::unique_lock lock(mutex_);
        // Gives nullopt if serve has not ended within ten seconds.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return end_.has_value(); });
        return end_;
    }

private:
    PtyLogger pty_;
    LinuxSerialPortApi ports_;
    bool opened_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> reports_;
    std::optional<PtyLogger::End> end_;
};

void send(SerialPort& port, std::string_view text)
{
    // Writes one byte per call. A failed write ends only this helper, since ASSERT returns from
    // the function it is in.
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        std::int32_t written = 0;
        ASSERT_TRUE(port.write(&byte, 1, written));
    }
}

std::string readLine(SerialPort& port)
{
    // A carriage return ends the line only once some text has been read, so a leading CR is
    // skipped and every LF is dropped. A failed read or a one-second timeout returns whatever has
    // been gathered.
    port.setTimeouts(1000);
    std::string line;
    for (;;) {
        std::uint8_t byte = 0;
        std::int32_t got = 0;
        if (!port.read(&byte, 1, got) || got == 0 || (byte == '\r' && !line.empty()))
            return line;
        if (byte != '\r' && byte != '\n')
            line += static_cast<char>(byte);
    }
}

// Discards what is waiting, as the updater does before each exchange.
void drain(SerialPort& port)
{
    // Reads with a 20 ms timeout until one read brings no byte.
    port.setTimeouts(20);
    std::uint8_t byte = 0;
    std::int32_t got = 0;
    while (port.read(&byte, 1, got) && got == 1) {
    }
}

std::optional<std::uint8_t> readByte(SerialPort& port, std::uint32_t timeoutMs = 500)
{
    port.setTimeouts(timeoutMs);
    std::uint8_t byte = 0;
    std::int32_t got = 0;
    if (!port.read(&byte, 1, got) || got == 0)
        return std::nullopt;
    return byte;
}

// Sends up to count frames of the image, stopping at the first answer that
// is not an acknowledgement; returns the number acknowledged.
int sendFrames(SerialPort& port, const std::vector<std::uint8_t>& image, int count, std::uint32_t answerTimeoutMs = 500)
{
    int acknowledged = 0;
    std::size_t offset = 0;
    while (offset < image.size() && acknowledged < count) {
        // frameLengthAt gives the on-wire length of the frame starting at offset. For smallImage
        // the first frame is 148 bytes.
        const auto wire = static_cast<std::size_t>(frameLengthAt(image.data(), static_cast<std::int32_t>(offset)));
        std::int32_t written = 0;
        if (!port.write(image.data() + offset, static_cast<std::int32_t>(wire), written))
            return acknowledged;
        // Any other byte, or a timeout, stops the count.
        if (readByte(port, answerTimeoutMs) != LoggerEmulator::kAcknowledge)
            return acknowledged;
        ++acknowledged;
        offset += wire;
    }
    return acknowledged;
}

TEST(PtyLoggerTest, ServesDetectionAndTransferAndSurvivesReopening)
{
    PtyBench bench(quickLogger());
    auto port = bench.openPort();
    ASSERT_NE(port, nullptr);
    // The wake-up goes out in three writes, and only the final carriage return draws the
    // identification line.
    send(*port, "#");
    send(*port, "# 20");
    send(*port, "\r");
    EXPECT_EQ(readLine(*port), "TARVEK LOGGER GX485 V3.50");

    // Clears whatever is left after the identification line before BOOT is sent.
    drain(*port);
    send(*port, "BOOT 1\r\n");
    EXPECT_EQ(readByte(*port), LoggerEmulator::kReady);
    const auto image = smallImage();
    // A limit of 100 is more than the four frames, so the loop stops at the image's end, and all
    // four must be acknowledged.
    EXPECT_EQ(sendFrames(*port, image, 100), 4);
    EXPECT_EQ(bench.waitForReport(0), "image received intact: " + std::to_string(image.size()) +
                                          " bytes, 4 frames, sha256 " + sha256Hex(image.data(), image.size()));

    // The updater closes and opens the device again: the logger is there,
    // running its firmware afresh.
    port.reset();
    // Reopens the same device path; the emulator must answer a fresh wake-up.
    port = bench.openPort();
    ASSERT_NE(port, nullptr);
    send(*port, "\r");
    EXPECT_EQ(readLine(*port), "TARVEK LOGGER GX485 V3.50");
}

TEST(PtyLoggerTest, TransferThatFallsQuietIsReported)
{
    LoggerProfile profile = quickLogger();
    profile.silentFromFrame = 2;
    PtyLogger::Settings settings;
    // Shortens the emulator's idle limit, so its report of the stalled transfer arrives well
    // within the ten-second wait.
    settings.transferIdleMs = 300;
    PtyBench bench(profile, settings);
    auto port = bench.openPort();
    ASSERT_NE(port, nullptr);
    send(*port, "BOOT 1\r\n");
    EXPECT_EQ(readByte(*port), LoggerEmulator::kReady);
    // The answer to frame 2 that never comes is waited for 2 x 150 ms.
    EXPECT_EQ(sendFrames(*port, smallImage(), 100, 150), 1);
    // 148 of 356 bytes is the first frame alone.
    EXPECT_EQ(bench.waitForReport(0), "image not received intact: transfer stopped after 148 of 356 bytes (1 frames)");
}

TEST(PtyLoggerTest, HangUpFaultClosesTheLine)
{
    LoggerProfile profile = quickLogger();
    profile.hangUpAtFrame = 2;
    PtyBench bench(profile);
    auto port = bench.openPort();
    ASSERT_NE(port, nullptr);
    send(*port, "BOOT 1\r\n");
    EXPECT_EQ(readByte(*port), LoggerEmulator::kReady);
    EXPECT_EQ(sendFrames(*port, smallImage(), 100), 1);
    // The thread's End value is HungUp, and the report names frame 2.
    EXPECT_EQ(bench.waitForEnd(), PtyLogger::End::HungUp);
    const auto report = bench.waitForReport(0);
    ASSERT_TRUE(report.has_value());
    EXPECT_NE(report->find("the line went dead at frame 2"), std::string::npos) << *report;

    std::uint8_t byte = 0;
    std::int32_t got = 0;
    // After the hang-up, a read on the port that is still open fails rather than timing out.
    EXPECT_FALSE(port->read(&byte, 1, got)) << "the device is hung up";
}

TEST(PtyLoggerTest, VerdictLine)
{
    const std::vector<std::uint8_t> image = {'a', 'b', 'c'};
    // When the first two flags are set, the line appends the SHA-256 of the image passed in. The
    // failed form prints only the reason text.
    EXPECT_EQ(verdictLine({true, true, 3, 1, ""}, image),
              "image received intact: 3 bytes, 1 frames, "
              "sha256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(verdictLine({false, false, 0, 0, "no frame received"}, {}),
              "image not received intact: no frame received");
}

} // namespace
} // namespace quillon
