/*
 * Plays the far end of a serial device against virtual time. A port from open() passes its reads
 * and writes to the shared FuzzedPeerPorts, which holds the queue of bytes due at given times, the
 * time-out the port last set and the log of writes. A read takes due bytes in time order, and it
 * moves the clock forward to the next due byte or to its deadline instead of waiting. A write logs
 * its bytes and schedules the far end's answer: from the carriage-return replies while any are
 * left, otherwise from the afterwards mode. Only one port may be open at a time.
 */
#include "fuzz/fuzzed_peer.h"

namespace quillon::fuzz {

class FuzzedPeerPorts::Port final : public SerialPort {
public:
    // open() checks this count, so any further open fails as Busy until this port is destroyed.
    explicit Port(FuzzedPeerPorts& api) : api_(api) { ++api_.openPorts_; }
    ~Port() override { --api_.openPorts_; }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool configure(std::uint32_t) override { return true; }
    bool setTimeouts(std::uint32_t ms) override
    {
        api_.timeoutMs_ = ms;
        return true;
    }
    bool read(std::uint8_t* data, std::int32_t count, std::int32_t& got) override
    {
        return api_.read(data, count, got);
    }
    bool write(const std::uint8_t* data, std::int32_t count, std::int32_t& written) override
    {
        // Every byte is reported written, even when the write fails because the device has hung
        // up.
        written = count;
        return api_.write(data, count);
    }
    bool reachesEmulatedLogger() const override { return true; }

private:
    FuzzedPeerPorts& api_;
};

void FuzzedPeerPorts::sendAt(std::uint64_t atMs, const std::string& bytes)
{
    for (const char c : bytes) {
        // A multimap inserts equal keys after the ones already there, so bytes due at the same
        // time come out in the order they were sent.
        due_.emplace(atMs, static_cast<std::uint8_t>(c));
    }
}

std::unique_ptr<SerialPort> FuzzedPeerPorts::open(const std::string&, OpenFailure& why)
{
    if (openPorts_ > 0) {
        why = OpenFailure::Busy;
        return nullptr;
    }
    return std::make_unique<Port>(*this);
}

bool FuzzedPeerPorts::read(std::uint8_t* data, std::int32_t count, std::int32_t& got)
{
    got = 0;
    const std::uint64_t start = clock_.nowMs();
    // This is the first-byte deadline, T * count + T. For example, with T = 10 ms and count = 4,
    // the deadline is start + 50 ms. With T = 0 the deadline is the start itself, so only bytes
    // already due are taken.
    std::uint64_t deadline = start + std::uint64_t{timeoutMs_} * static_cast<std::uint64_t>(count) + timeoutMs_;
    while (got < count) {
        // The hang-up is checked on every pass, so a read fails at that time even when it has
        // already taken some bytes.
        if (clock_.nowMs() >= hangUpAtMs) {
            return false;
        }
        const auto next = due_.begin();
        if (next != due_.end() && next->first <= clock_.nowMs()) {
            data[got++] = next->second;
            due_.erase(next);
            // Each further byte within T of the last.
            deadline = std::min(deadline, clock_.nowMs() + timeoutMs_);
            continue;
        }
        // The read wakes at the next due byte unless that byte falls at or past the deadline. In
        // that case the clock jumps to the deadline and the read ends as a success with whatever
        // bytes it got, possibly none.
        const std::uint64_t wake = next == due_.end() ? deadline : std::min(deadline, next->first);
        if (wake >= deadline) {
            clock_.advanceTo(deadline);
            return true;
        }
        clock_.advanceTo(wake);
    }
    return true;
}

bool FuzzedPeerPorts::write(const std::uint8_t* data, std::int32_t count)
{
    if (clock_.nowMs() >= hangUpAtMs) {
        return false;
    }
    writes_.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    // While replies remain, each carriage return in this write uses up one of them. The afterwards
    // mode is skipped for the whole write, even if the replies run out partway through it.
    if (!repliesOnCarriageReturn.empty()) {
        for (std::int32_t i = 0; i < count && !repliesOnCarriageReturn.empty(); ++i) {
            if (data[i] == '\r') {
                const Reply reply = repliesOnCarriageReturn.front();
                repliesOnCarriageReturn.pop_front();
                sendAt(clock_.nowMs() + reply.delayMs, reply.bytes);
            }
        }
        return true;
    }
    switch (afterwards) {
    case Afterwards::Silence:
        break;
    case Afterwards::AcknowledgeEveryWrite:
        sendAt(clock_.nowMs() + 1, std::string(1, '\x11'));
        break;
    case Afterwards::EchoNoise:
        // The noise follows the fixed recurrence n * 37 + 11 mod 256 from its start value, so a
        // given input always produces the same noise.
        noise_ = static_cast<std::uint8_t>(noise_ * 37 + 11);
        sendAt(clock_.nowMs() + 1, std::string(1, static_cast<char>(noise_)));
        break;
    }
    return true;
}

} // namespace quillon::fuzz
