#include "link/serial_link.h"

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

std::string comPortName(int port)
{
    return formatMessage(port <= 9 ? "COM%d:" : "\\\\.\\COM%d:", {static_cast<std::int32_t>(port)});
}

SerialLink::SerialLink(SerialPortApi& ports, Clock& clock) : ports_(ports), clock_(clock) {}

SerialLink::~SerialLink()
{
    close();
}

bool SerialLink::open(const std::string& portName, std::uint32_t baudRate, std::uint32_t timeoutMs)
{
    if (isOpen()) {
        return false;
    }
    OpenFailure why = OpenFailure::None;
    std::unique_ptr<SerialPort> port = ports_.open(portName, why);
    if (!port) {
        lastOpenFailure_ = why == OpenFailure::None ? OpenFailure::Other : why;
        return false;
    }
    // A device that opens but refuses the line settings is released at once,
    // so a later open of the same link can still succeed.
    if (!port->configure(baudRate) || !port->setTimeouts(timeoutMs)) {
        lastOpenFailure_ = OpenFailure::NotASerialDevice;
        return false;
    }
    port_ = std::move(port);
    lastOpenFailure_ = OpenFailure::None;
    return true;
}

bool SerialLink::setTimeouts(std::uint32_t ms)
{
    return port_ && port_->setTimeouts(ms);
}

bool SerialLink::write(const std::uint8_t* data, std::int32_t count)
{
    if (!port_) {
        return false;
    }
    std::int32_t written = 0;
    return port_->write(data, count, written) && written == count;
}

bool SerialLink::read(std::uint8_t* data, std::int32_t count)
{
    if (!port_) {
        return false;
    }
    std::int32_t got = 0;
    return port_->read(data, count, got) && got == count;
}

bool SerialLink::close()
{
    port_.reset();
    return true;
}

void SerialLink::drainInput()
{
    setTimeouts(1);
    // Bounded, so a peer that never stops talking cannot hold the program.
    const std::uint64_t giveUpAt = clock_.nowMs() + kDrainLimitMs;
    std::uint8_t discarded = 0;
    for (std::int32_t drained = 0; drained < kDrainLimitBytes; ++drained) {
        if (!read(&discarded, 1) || clock_.nowMs() >= giveUpAt) {
            break;
        }
    }
}

void SerialLink::sendText(std::string_view text)
{
    // One write per character; a dead logger shows up as a missing reply.
    for (char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        write(&byte, 1);
    }
}

bool SerialLink::readLine(ReplyBuffer& buffer, std::int32_t& byteCount)
{
    constexpr std::uint8_t kCarriageReturn = 13;
    constexpr std::uint8_t kLineFeed = 10;
    constexpr std::size_t kMaxStored = sizeof(ReplyBuffer) - 1;

    const std::uint64_t deadline = clock_.nowMs() + kLineDeadlineMs;
    std::size_t stored = 0;
    std::int32_t consumed = 0;
    bool complete = false;

    for (;;) {
        std::uint8_t byte = 0;
        if (read(&byte, 1)) {
            ++consumed;
            if (byte == kCarriageReturn) {
                if (stored > 0) {
                    complete = true;
                    break;
                }
                continue; // a line never ends empty
            }
            if (byte != kLineFeed && stored < kMaxStored) {
                buffer[stored++] = byte;
            }
            // Bytes past the buffer are dropped, and a peer that keeps
            // talking without a carriage return still meets the deadline.
            if (clock_.nowMs() > deadline) {
                break;
            }
            continue;
        }
        if (clock_.nowMs() > deadline) {
            break;
        }
        clock_.sleepMs(kLinePollMs);
    }

    buffer[stored] = 0;
    byteCount = consumed;
    return complete;
}

} // namespace quillon
