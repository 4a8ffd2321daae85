/*
 * Plays a scripted peer on virtual time. sendAt and streamFrom queue what the peer sends, and open
 * hands out one Port at a time that forwards every call back here. Reads go through
 * readOnVirtualTime, so the clock jumps to the next due byte or to the wait's end. Writes are kept
 * as text and split into lines for onWrite and onLine, and from the hang-up time on both fail.
 */
#include "tests/support/scripted_serial_port.h"

#include "tests/support/virtual_read.h"

#include <algorithm>

namespace quillon {

class ScriptedPortApi::Port final : public SerialPort {
public:
    explicit Port(ScriptedPortApi& api) : api_(api) {}
    // Clearing open_ is what lets the next open succeed once the updater drops the port.
    ~Port() override { api_.open_ = false; }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool configure(std::uint32_t) override { return true; }
    bool reachesEmulatedLogger() const override { return true; }
    bool setTimeouts(std::uint32_t ms) override
    {
        // Every later read waits with the last T set here.
        api_.timeoutMs_ = ms;
        return true;
    }
    bool read(std::uint8_t* data, std::int32_t count, std::int32_t& got) override
    {
        return api_.read(data, count, got);
    }
    bool readAvailable(std::uint8_t* data, std::int32_t capacity, std::int32_t& got) override
    {
        return api_.readAvailable(data, capacity, got);
    }
    bool write(const std::uint8_t* data, std::int32_t count, std::int32_t& written) override
    {
        return api_.write(data, count, written);
    }

private:
    ScriptedPortApi& api_;
};

ScriptedPortApi::ScriptedPortApi(VirtualClock& clock) : clock_(clock)
{
}

ScriptedPortApi::~ScriptedPortApi() = default;

void ScriptedPortApi::sendAt(std::uint64_t atMs, std::string_view bytes)
{
    for (const char c : bytes) {
        // Bytes for one time keep the order given, since a multimap inserts equal keys after the
        // ones already there.
        due_.emplace(atMs, static_cast<std::uint8_t>(c));
    }
}

void ScriptedPortApi::streamFrom(std::uint64_t atMs, std::uint32_t periodMs, std::uint8_t byte)
{
    streamNextMs_ = atMs;
    // A period of 0 is raised to 1 ms, so the stream's next time always moves forward.
    streamPeriodMs_ = std::max<std::uint32_t>(periodMs, 1);
    streamByte_ = byte;
}

std::unique_ptr<SerialPort> ScriptedPortApi::open(const std::string&, OpenFailure& why)
{
    if (open_) {
        why = OpenFailure::Busy;
        return nullptr;
    }
    why = OpenFailure::None;
    open_ = true;
    return std::make_unique<Port>(*this);
}

std::optional<std::uint64_t> ScriptedPortApi::nextByteTime() const
{
    std::optional<std::uint64_t> next;
    if (!due_.empty()) {
        next = due_.begin()->first;
    }
    if (streamNextMs_ && (!next || *streamNextMs_ < *next)) {
        next = streamNextMs_;
    }
    return next;
}

std::uint8_t ScriptedPortApi::takeByte()
{
    // A scripted byte wins a tie with the stream: with a due byte at 500 and the stream's next
    // also at 500, the scripted one comes first.
    if (streamNextMs_ && (due_.empty() || *streamNextMs_ < due_.begin()->first)) {
        *streamNextMs_ += streamPeriodMs_;
        return streamByte_;
    }
    const std::uint8_t byte = due_.begin()->second;
    due_.erase(due_.begin());
    return byte;
}

bool ScriptedPortApi::read(std::uint8_t* data, std::int32_t count, std::int32_t& got)
{
    ++readCalls_;
    if (hangUpMs_ && clock_.nowMs() >= *hangUpMs_) {
        got = 0;
        return false;
    }
    return readOnVirtualTime(
        clock_, timeoutMs_, data, count, got, [this] { return nextByteTime(); },
        [this](std::uint8_t& byte) {
            byte = takeByte();
            read_.emplace_back(clock_.nowMs(), byte);
            return true;
        });
}

bool ScriptedPortApi::readAvailable(std::uint8_t* data, std::int32_t capacity, std::int32_t& got)
{
    // One byte is read under the full time-out model (up to 2T for count 1), then every further
    // byte already due at the new clock time is drained without waiting. A capacity of 0 asks for
    // nothing and returns at once with got 0.
    const bool ok = read(data, capacity > 0 ? 1 : 0, got);
    if (!ok || got == 0) {
        return ok;
    }
    // Everything that has arrived by now comes along.
    while (got < capacity && nextByteTime() && *nextByteTime() <= clock_.nowMs()) {
        data[got++] = takeByte();
        read_.emplace_back(clock_.nowMs(), data[got - 1]);
    }
    return true;
}

bool ScriptedPortApi::write(const std::uint8_t* data, std::int32_t count, std::int32_t& written)
{
    if (hangUpMs_ && clock_.nowMs() >= *hangUpMs_) {
        written = 0;
        return false;
    }
    // A negative count writes nothing.
    written = std::max(count, 0);
    const std::vector<std::uint8_t> bytes(data, data + written);
    written_.append(bytes.begin(), bytes.end());
    lastWriteMs_ = clock_.nowMs();
    if (onWrite) {
        onWrite(bytes);
    }
    for (const std::uint8_t b : bytes) {
        if (b == '\r') {
            // The line is taken out of line_ before onLine runs, so a write made from inside
            // onLine starts a fresh line; bytes A, T, CR, LF give onLine "AT" and drop the LF.
            const std::string line = line_;
            line_.clear();
            if (onLine) {
                onLine(line);
            }
        } else if (b != '\n') {
            line_ += static_cast<char>(b);
        }
    }
    return true;
}

ScriptedDialog::ScriptedDialog(ConnectionMode mode_) : mode(mode_)
{
    dialog = std::make_unique<UpdateController>(PlatformServices{clock, ports, devices, resources}, observer);
}

} // namespace quillon
