#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "sim/logger_emulator.h"
#include "tests/support/virtual_clock.h"

namespace quillon {

// One entry of the wire log: a write call of the updater (toLogger), or one
// byte the updater read from the logger, with the virtual time it happened.
struct WireEvent {
    std::uint64_t timeMs;
    bool toLogger;
    std::vector<std::uint8_t> bytes;
};

// Serial devices on virtual time, wired to one emulated logger. Only the
// device names added with addDevice open; one open port at a time.
//
// Writes reach the logger at once, at the clock's time. A read of count bytes
// with time-out T follows the port's time-out model: the first byte may take
// up to T * count + T, each further byte at most T after the previous one,
// the whole call at most T * count + T. When no byte is there, the clock moves
// to the logger's next byte if that falls within the allowed wait, else to the
// wait's end and the read returns short (true, got < count). Once the logger
// has hung up, reads and writes fail at once.
class SimSerialPortApi final : public SerialPortApi {
public:
    SimSerialPortApi(LoggerEmulator& logger, VirtualClock& clock);
    ~SimSerialPortApi() override;
    SimSerialPortApi(const SimSerialPortApi&) = delete;
    SimSerialPortApi& operator=(const SimSerialPortApi&) = delete;

    // ---- Set-up ----
    void addDevice(const std::string& name);
    // The device opens but refuses the serial settings (configure fails).
    void refuseConfigure(const std::string& name);
    // The ports pass for real devices behind a serial line rather than an
    // emulated logger (they are emulated ones by default).
    void passForRealDevice(bool real) { realDevice_ = real; }
    // From atMs on every write fails as a pulled adapter's does, while reads
    // still work (what the driver had taken arrives).
    void failWritesFrom(std::uint64_t atMs) { failWritesFromMs_ = atMs; }
    // The ports tell a hang-up without a read, as Linux's do (they do not
    // by default, so that a pause stays one pause in the tests).
    void watchLine(bool watch) { watchLine_ = watch; }

    std::unique_ptr<SerialPort> open(const std::string& device, OpenFailure& why) override;

    // ---- State of the port ----
    bool isOpen() const { return open_; }
    std::int32_t openCount() const { return openCount_; }
    const std::string& lastOpenedDevice() const { return lastDevice_; }
    // The last baud rate configured (0: never).
    std::uint32_t baudRate() const { return baudRate_; }
    // Every T set, in order.
    const std::vector<std::uint32_t>& timeoutHistory() const { return timeouts_; }
    // The T in force (0: never set).
    std::uint32_t timeoutMs() const { return timeouts_.empty() ? 0 : timeouts_.back(); }

    // ---- Wire log ----
    const std::vector<WireEvent>& wireLog() const { return log_; }
    // The updater's write calls, in order, each with its time and bytes.
    std::vector<WireEvent> writes() const;
    // Every byte sent to the logger, in order.
    std::vector<std::uint8_t> bytesToLogger() const;
    // The same as text (one character per byte).
    std::string textToLogger() const;
    // Every byte the updater read from the logger, in order.
    std::vector<std::uint8_t> bytesFromLogger() const;
    void clearWireLog() { log_.clear(); }

private:
    class Port;
    friend class Port;

    bool read(std::uint8_t* data, std::int32_t count, std::int32_t& got);
    bool write(const std::uint8_t* data, std::int32_t count, std::int32_t& written);

    std::optional<std::uint64_t> failWritesFromMs_;
    LoggerEmulator& logger_;
    VirtualClock& clock_;
    std::set<std::string> devices_;
    std::set<std::string> refusingConfigure_;
    bool open_ = false;
    bool configureRefused_ = false;
    bool realDevice_ = false;
    bool watchLine_ = false;
    std::int32_t openCount_ = 0;
    std::string lastDevice_;
    std::uint32_t baudRate_ = 0;
    std::vector<std::uint32_t> timeouts_;
    std::vector<WireEvent> log_;
};

} // namespace quillon
