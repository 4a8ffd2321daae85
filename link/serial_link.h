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

// A reply line as its callers judge it.
struct ReplyLine {
    // Up to the first zero byte.
    std::string text;
    // The line ended with its carriage return within the deadline and holds
    // no zero byte: the text is all the logger said. A line cut by the
    // deadline or by a zero byte may name a model it is only the start of
    // ("GX155" of "GX155B").
    bool whole = false;
};

// What a drain found on the line.
struct Drained {
    std::int32_t bytes = 0;
    // Of those, the bytes other than the one the caller expects to find.
    std::int32_t unlike = 0;
    // The line never fell quiet: the drain gave up at its limit.
    bool noisy = false;
};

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
    // Bytes taken from the port in one call: a flood costs one system call
    // per chunk, not one per byte.
    static constexpr std::int32_t kInputChunk = 4096;
    // This many bytes in one port call are a flood, never a reply.
    static constexpr std::int32_t kFloodBytes = 1024;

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

    // Discards what is waiting on the line until it has been quiet for a
    // moment, within the drain's limits. Bytes other than `expected` (when
    // given, 0 to 255) are counted apart.
    Drained drainInput(int expected = -1);
    // True when every byte went out.
    bool sendText(std::string_view text);
    // The same with a pause before each byte, for a logger that takes a
    // command only when it comes slowly; it ends at the first byte that does
    // not go out.
    bool sendTextPaced(std::string_view text, std::uint32_t pauseBeforeEachByteMs);
    // One reply line into buffer; true when it ended with a carriage return
    // within the deadline.
    bool readLine(ReplyBuffer& buffer);
    // One reply line, judged.
    ReplyLine readReply();
    // The text of one reply line (whatever arrived, complete or not).
    std::string readReplyText() { return readReply().text; }

    // The answer to bytes that went out whole, read even when a stop has
    // been asked meanwhile: the logger has them, so what it answers must be
    // heard, or the count of what it took would fall one short. Only a
    // failed port ends it early.
    bool readAnswer(std::uint8_t* data, std::int32_t count);

    bool isOpen() const { return port_ != nullptr; }
    // A pause with the logger in hand: the clock's pause, cut short when the
    // line hangs up (looked at every kLineWatchMs where the port can tell),
    // so the step after it fails at once instead of seconds later.
    void pauseWatchingLine(std::uint32_t ms);
    static constexpr std::uint32_t kLineWatchMs = 50;

    // The open port leads to an emulated logger on a pseudo-terminal.
    bool reachesEmulatedLogger() const { return port_ && port_->reachesEmulatedLogger(); }
    // The port failed under the link (an adapter pulled out, a hang-up), or
    // a stop was asked: every further read and write fails at once.
    bool failed() const { return failed_ || stopped(); }
    bool stopped() const { return stop_ && stop_(); }
    // Why the last failed open failed (None after a successful one).
    OpenFailure lastOpenFailure() const { return lastOpenFailure_; }
    // The system's word for the port's failure (opening it, or a later call:
    // a pulled adapter); empty while nothing failed.
    std::error_code error() const { return error_; }

private:
    // Takes what the port holds into the input buffer; false when nothing
    // came within the read's allowance or the port failed.
    bool refill();
    // readLine, with the number of bytes stored.
    bool collectLine(ReplyBuffer& buffer, std::size_t& stored);

    SerialPortApi& ports_;
    Clock& clock_;
    StopRequest stop_;
    std::unique_ptr<SerialPort> port_;
    // Marks the port failed, keeping the system's word for it.
    void markFailed();

    bool failed_ = false;
    OpenFailure lastOpenFailure_ = OpenFailure::None;
    std::error_code error_;
    // Bytes taken from the port and not yet read: input_[inputAt_, inputEnd_).
    std::array<std::uint8_t, kInputChunk> input_{};
    std::int32_t inputAt_ = 0;
    std::int32_t inputEnd_ = 0;
    // The last port call brought a flood.
    bool flooded_ = false;
};

} // namespace quillon
