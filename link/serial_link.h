#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/stop_request.h"

namespace quillon {

// A reply line: at most 127 bytes and a terminating zero byte.
using ReplyBuffer = std::array<std::uint8_t, 128>;

// The bytes of a reply line as text, up to the first zero byte (one byte, one
// character).
std::string replyText(const ReplyBuffer& buffer);

// The one connection between the updater and a logger, for one command: the
// serial port with its settings and time-outs, and the text framing of
// commands and reply lines.
class SerialLink {
public:
    // Reply lines are collected within this many ms from the start of the call.
    static constexpr std::uint32_t kLineDeadlineMs = 1750;
    // Polling pause while a reply line is awaited.
    static constexpr std::uint32_t kLinePollMs = 50;
    // A drain gives up after this long or this many bytes of continuous
    // input, so a peer that never stops talking cannot hold the program.
    static constexpr std::uint32_t kDrainLimitMs = 1000;
    static constexpr std::int32_t kDrainLimitBytes = 64 * 1024;
    // The read time-out a drain leaves behind: each read takes what has
    // arrived and waits no longer than this for more.
    static constexpr std::uint32_t kDrainTimeoutMs = 1;

    // Once stop says yes, the link sends and reads nothing more: it behaves
    // as a failed port, so every step ends at once.
    SerialLink(SerialPortApi& ports, Clock& clock, StopRequest stop = {});
    virtual ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    bool open(const std::string& device, std::uint32_t baudRate);
    bool setTimeouts(std::uint32_t ms);
    bool write(const std::uint8_t* data, std::int32_t count);
    bool read(std::uint8_t* data, std::int32_t count);
    bool close();

    void drainInput();
    void sendText(std::string_view text);
    // One reply line into buffer; true when it ended with a carriage return
    // within the deadline.
    bool readLine(ReplyBuffer& buffer);
    // The same, as text (whatever arrived, complete or not).
    std::string readReplyText();

    bool isOpen() const { return port_ != nullptr; }
    // The open port leads to an emulated logger on a pseudo-terminal.
    bool reachesEmulatedLogger() const { return port_ && port_->reachesEmulatedLogger(); }
    // The port failed under the link (an adapter pulled out, a hang-up), or
    // a stop was asked: every further read and write fails at once.
    bool failed() const { return failed_ || stopped(); }
    bool stopped() const { return stop_ && stop_(); }
    // Why the last failed open failed (None after a successful one).
    OpenFailure lastOpenFailure() const { return lastOpenFailure_; }

private:
    SerialPortApi& ports_;
    Clock& clock_;
    StopRequest stop_;
    std::unique_ptr<SerialPort> port_;
    bool failed_ = false;
    OpenFailure lastOpenFailure_ = OpenFailure::None;
};

} // namespace quillon
