#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace quillon {

// Why a serial device could not be opened. The operator's status text never
// carries this (it stays "Error: COM%d in use or does not exist."); front ends
// may add a line of their own from it.
enum class OpenFailure {
    None,
    NoSuchDevice,
    PermissionDenied,
    Busy,             // another program holds the device
    NotASerialDevice, // opened, but the device refuses the serial settings
    TooManyOpenFiles, // this program (or the system) has no descriptor left
    Other,
};

// One open serial device. Destroying it closes the device.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Raw 8 data bits, no parity, 1 stop bit, binary, no flow control of any
    // kind, at the given baud rate (115200 or 921600).
    virtual bool configure(std::uint32_t baudRate) = 0;

    // One time-out value T in ms: a read waits at most T for each next byte
    // and at most T * count + T in all.
    virtual bool setTimeouts(std::uint32_t ms) = 0;

    // Reads up to count bytes into data within the time-outs; got receives the
    // number of bytes that arrived. False when the platform call itself failed
    // (for instance the device was hung up); a time-out is not a failure.
    virtual bool read(std::uint8_t* data, std::int32_t count, std::int32_t& got) = 0;

    // Waits for one byte as a read of one byte would (at most T * 2), then
    // takes every byte that has already arrived, up to capacity, without
    // waiting for more: one call for what a flood brings, where a read of
    // one byte would take one call a byte. got receives the number taken.
    // The default reads one byte.
    virtual bool readAvailable(std::uint8_t* data, std::int32_t capacity, std::int32_t& got)
    {
        return read(data, capacity > 0 ? 1 : 0, got);
    }

    // Writes count bytes; returns when the driver has taken all of them or the
    // write failed. written receives the number taken.
    virtual bool write(const std::uint8_t* data, std::int32_t count, std::int32_t& written) = 0;

    // The other side of the line is held by the logger emulator itself
    // (quillon-logger-sim on a pseudo-terminal): proof that no real logger,
    // and no relay to one, is behind it.
    virtual bool reachesEmulatedLogger() const { return false; }

    // The port can tell a hang-up without reading (lineHungUp() means it).
    virtual bool watchesLine() const { return false; }
    // The line has hung up (cable pulled, adapter gone), looked at now,
    // without reading or waiting.
    virtual bool lineHungUp() { return false; }

    // Why the last call that failed failed, as the system said (a pulled
    // adapter: an input/output error); empty when none did or it cannot tell.
    virtual std::error_code error() const { return {}; }
};

// Opens serial devices by name, exclusively (no second opener, root included).
class SerialPortApi {
public:
    virtual ~SerialPortApi() = default;
    // nullptr on failure, with why set.
    virtual std::unique_ptr<SerialPort> open(const std::string& device, OpenFailure& why) = 0;
    // The system's own word for the last failed open; empty when it cannot
    // tell.
    virtual std::error_code lastOpenError() const { return {}; }
};

} // namespace quillon
