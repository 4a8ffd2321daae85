#pragma once

// A logger played by the fuzz input, on virtual time: a serial device whose
// far end sends what the input says, when the input says, and a clock that
// moves only when the updater waits. Reads follow the same time-out model as
// the programs' ports: the first byte within T * count + T, each further one
// within T of the last.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace quillon::fuzz {

class VirtualTime final : public Clock {
public:
    std::uint64_t nowMs() override { return now_; }
    void sleepMs(std::uint32_t ms) override { now_ += ms; }
    void advanceTo(std::uint64_t t)
    {
        if (t > now_) {
            now_ = t;
        }
    }

private:
    std::uint64_t now_ = 1'000'000;
};

// What the far end does once the input's own bytes are spent.
enum class Afterwards {
    Silence,
    AcknowledgeEveryWrite, // 0x11 one ms after each write: a bootloader that takes every frame
    EchoNoise,             // one byte of noise after each write
};

class FuzzedPeerPorts final : public SerialPortApi {
public:
    explicit FuzzedPeerPorts(VirtualTime& clock) : clock_(clock) {}

    // The far end sends bytes at atMs.
    void sendAt(std::uint64_t atMs, const std::string& bytes);
    Afterwards afterwards = Afterwards::Silence;
    // Answers the far end gives, one at each carriage return the updater
    // writes, delayMs after it; once they are spent, `afterwards` rules.
    struct Reply {
        std::uint32_t delayMs;
        std::string bytes;
    };
    std::deque<Reply> repliesOnCarriageReturn;
    // From this time on the device is hung up (reads and writes fail).
    std::uint64_t hangUpAtMs = UINT64_MAX;

    std::unique_ptr<SerialPort> open(const std::string& device, OpenFailure& why) override;

    int openPorts() const { return openPorts_; }
    // Every write call's bytes since the last clearWrites(), in order.
    const std::vector<std::string>& writes() const { return writes_; }
    void clearWrites() { writes_.clear(); }

private:
    class Port;
    bool read(std::uint8_t* data, std::int32_t count, std::int32_t& got);
    bool write(const std::uint8_t* data, std::int32_t count);

    VirtualTime& clock_;
    std::multimap<std::uint64_t, std::uint8_t> due_;
    std::uint32_t timeoutMs_ = 0;
    int openPorts_ = 0;
    std::vector<std::string> writes_;
    std::uint8_t noise_ = 0x5A;
};

} // namespace quillon::fuzz
