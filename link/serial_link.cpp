#include "link/serial_link.h"

#include <algorithm>

#include "link/text_format.h"

namespace quillon {

std::string replyText(const ReplyBuffer& buffer)
{
    std::string text;
    for (std::uint8_t byte : buffer) {
        if (byte == 0) {
            break;
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

SerialLink::SerialLink(SerialPortApi& ports, Clock& clock, StopRequest stop)
    : ports_(ports), clock_(clock), stop_(std::move(stop))
{
}

SerialLink::~SerialLink()
{
    close();
}

bool SerialLink::open(const std::string& device, std::uint32_t baudRate)
{
    if (isOpen()) {
        return false;
    }
    OpenFailure why = OpenFailure::None;
    error_.clear();
    std::unique_ptr<SerialPort> port = ports_.open(device, why);
    if (!port) {
        lastOpenFailure_ = why == OpenFailure::None ? OpenFailure::Other : why;
        error_ = ports_.lastOpenError();
        return false;
    }
    // A device that opens but refuses the line settings is released at once,
    // so a later open of the same link can still succeed.
    if (!port->configure(baudRate)) {
        error_ = port->error();
        const bool notSerial =
            !error_ || error_ == std::errc::inappropriate_io_control_operation || error_ == std::errc::invalid_argument;
        lastOpenFailure_ = notSerial ? OpenFailure::NotASerialDevice : OpenFailure::Other;
        return false;
    }
    port_ = std::move(port);
    failed_ = false;
    lastOpenFailure_ = OpenFailure::None;
    return true;
}

bool SerialLink::setTimeouts(std::uint32_t ms)
{
    return port_ && !failed() && port_->setTimeouts(ms);
}

bool SerialLink::write(const std::uint8_t* data, std::int32_t count)
{
    if (!port_ || failed()) {
        return false;
    }
    std::int32_t written = 0;
    if (!port_->write(data, count, written)) {
        markFailed();
        return false;
    }
    return written == count;
}

bool SerialLink::refill()
{
    // A kilobyte at once is a flood (no reply of a logger comes near it):
    // the next bytes are taken a poll later, at about the pace of the
    // fastest line, so a peer that never stops talking costs next to no
    // processor time. The deadlines stand as they are.
    if (flooded_) {
        clock_.sleepMs(kLinePollMs);
    }
    std::int32_t got = 0;
    if (!port_->readAvailable(input_.data(), kInputChunk, got)) {
        markFailed();
        return false;
    }
    inputAt_ = 0;
    inputEnd_ = got;
    flooded_ = got >= kFloodBytes;
    return got > 0;
}

// Bytes are served from what the last port call brought; the port is asked
// again only once they are used up, so each reply consumes exactly the bytes
// it would have read one at a time, and the rest wait for the next read.
bool SerialLink::read(std::uint8_t* data, std::int32_t count)
{
    if (!port_ || failed()) {
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (inputAt_ == inputEnd_ && !refill()) {
            return false;
        }
        data[i] = input_[static_cast<std::size_t>(inputAt_++)];
    }
    return true;
}

bool SerialLink::readAnswer(std::uint8_t* data, std::int32_t count)
{
    if (!port_ || failed_) {
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (inputAt_ == inputEnd_ && (failed_ || !refill())) {
            return false;
        }
        data[i] = input_[static_cast<std::size_t>(inputAt_++)];
    }
    return true;
}

void SerialLink::markFailed()
{
    failed_ = true;
    if (!error_) {
        error_ = port_->error();
    }
}

void SerialLink::pauseWatchingLine(std::uint32_t ms)
{
    if (!port_ || failed() || !port_->watchesLine()) {
        clock_.sleepMs(ms);
        return;
    }
    const std::uint64_t end = clock_.nowMs() + ms;
    for (std::uint64_t now = clock_.nowMs(); now < end; now = clock_.nowMs()) {
        if (port_->lineHungUp()) {
            markFailed();
            return;
        }
        if (stopped()) {
            return;
        }
        clock_.sleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(kLineWatchMs, end - now)));
    }
}

bool SerialLink::close()
{
    port_.reset();
    inputAt_ = inputEnd_ = 0;
    flooded_ = false;
    return true;
}

Drained SerialLink::drainInput(int expected)
{
    setTimeouts(kDrainTimeoutMs);
    const std::uint64_t giveUpAt = clock_.nowMs() + kDrainLimitMs;
    Drained drained;
    std::uint8_t discarded = 0;
    while (read(&discarded, 1)) {
        ++drained.bytes;
        drained.unlike += expected >= 0 && discarded != expected ? 1 : 0;
        if (drained.bytes >= kDrainLimitBytes || clock_.nowMs() >= giveUpAt) {
            drained.noisy = true;
            break;
        }
    }
    return drained;
}

bool SerialLink::sendText(std::string_view text)
{
    // One write per character; a dead logger shows up as a missing reply.
    bool whole = true;
    for (char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        whole = write(&byte, 1) && whole;
    }
    return whole;
}

bool SerialLink::sendTextPaced(std::string_view text, std::uint32_t pauseBeforeEachByteMs)
{
    for (char c : text) {
        clock_.sleepMs(pauseBeforeEachByteMs);
        const auto byte = static_cast<std::uint8_t>(c);
        if (!write(&byte, 1)) {
            return false;
        }
    }
    return true;
}

bool SerialLink::readLine(ReplyBuffer& buffer)
{
    std::size_t stored = 0;
    return collectLine(buffer, stored);
}

ReplyLine SerialLink::readReply()
{
    ReplyBuffer buffer{};
    std::size_t stored = 0;
    const bool complete = collectLine(buffer, stored);
    ReplyLine line;
    line.text = replyText(buffer);
    line.whole = complete && line.text.size() == stored;
    return line;
}

bool SerialLink::collectLine(ReplyBuffer& buffer, std::size_t& stored)
{
    constexpr std::uint8_t kCarriageReturn = 13;
    constexpr std::uint8_t kLineFeed = 10;
    constexpr std::size_t kMaxStored = sizeof(ReplyBuffer) - 1;

    const std::uint64_t deadline = clock_.nowMs() + kLineDeadlineMs;
    stored = 0;
    bool complete = false;

    // The deadline is looked at after every byte as well as in silence: a
    // peer that keeps talking (line ends, zeros, noise) cannot hold the call,
    // and a port that has failed ends it at once.
    while (!failed()) {
        std::uint8_t byte = 0;
        if (read(&byte, 1)) {
            if (byte == kCarriageReturn && stored > 0) {
                complete = true;
                break;
            }
            // A line never ends empty; bytes past the buffer are dropped.
            if (byte != kCarriageReturn && byte != kLineFeed && stored < kMaxStored) {
                buffer[stored++] = byte;
            }
        } else if (!failed()) {
            if (clock_.nowMs() > deadline) {
                break;
            }
            clock_.sleepMs(kLinePollMs);
            continue;
        }
        if (clock_.nowMs() > deadline) {
            break;
        }
    }

    buffer[stored] = 0;
    return complete;
}

} // namespace quillon
