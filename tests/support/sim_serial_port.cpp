/*
 * Emulates serial devices on virtual time in front of one LoggerEmulator. open checks the added
 * names and the one-port rule, then hands out a Port that forwards reads and writes here. Written
 * bytes reach the logger at the clock's time, and the logger's bytes are pulled through
 * readOnVirtualTime. Both directions land in the wire log, and set-up calls made before open
 * decide how the opened port behaves.
 */
#include "tests/support/sim_serial_port.h"

#include "tests/support/virtual_read.h"

#include <cerrno>

#include <algorithm>

namespace quillon {

// The open device; it must not outlive the SimSerialPortApi that made it.
class SimSerialPortApi::Port final : public SerialPort {
public:
    explicit Port(SimSerialPortApi& api) : api_(api) {}
    // Clearing open_ lets the next open succeed; openCount_ keeps counting.
    ~Port() override { api_.open_ = false; }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool configure(std::uint32_t baudRate) override
    {
        if (api_.configureRefused_)
            return false;
        api_.baudRate_ = baudRate;
        return true;
    }

    bool setTimeouts(std::uint32_t ms) override
    {
        // Every T is kept; timeoutMs() reads the last one.
        api_.timeouts_.push_back(ms);
        return true;
    }

    bool read(std::uint8_t* data, std::int32_t count, std::int32_t& got) override
    {
        return api_.read(data, count, got);
    }

    bool reachesEmulatedLogger() const override { return !api_.realDevice_; }

    bool watchesLine() const override { return api_.watchLine_; }
    // Asked at the clock's present time, with no read.
    bool lineHungUp() override { return api_.logger_.hungUp(api_.clock_.nowMs()); }

    // A dead line or a refused write is the kernel's input/output error.
    std::error_code error() const override
    {
        const std::uint64_t now = api_.clock_.nowMs();
        const bool writesFail = api_.failWritesFromMs_ && now >= *api_.failWritesFromMs_;
        return api_.logger_.hungUp(now) || writesFail ? std::error_code(EIO, std::generic_category())
                                                      : std::error_code();
    }

    bool write(const std::uint8_t* data, std::int32_t count, std::int32_t& written) override
    {
        return api_.write(data, count, written);
    }

private:
    SimSerialPortApi& api_;
};

SimSerialPortApi::SimSerialPortApi(LoggerEmulator& logger, VirtualClock& clock) : logger_(logger), clock_(clock)
{
}

SimSerialPortApi::~SimSerialPortApi() = default;

void SimSerialPortApi::addDevice(const std::string& name)
{
    devices_.insert(name);
}

void SimSerialPortApi::refuseConfigure(const std::string& name)
{
    refusingConfigure_.insert(name);
}

std::unique_ptr<SerialPort> SimSerialPortApi::open(const std::string& device, OpenFailure& why)
{
    // A missing name is reported before a busy port, so an unknown device reads as NoSuchDevice
    // even while another is open.
    if (devices_.count(device) == 0) {
        why = OpenFailure::NoSuchDevice;
        return nullptr;
    }
    if (open_) {
        why = OpenFailure::Busy;
        return nullptr;
    }
    why = OpenFailure::None;
    open_ = true;
    ++openCount_;
    lastDevice_ = device;
    // Whether configure fails is fixed at each open, from the names refused at that moment.
    configureRefused_ = refusingConfigure_.count(device) != 0;
    return std::make_unique<Port>(*this);
}

bool SimSerialPortApi::read(std::uint8_t* data, std::int32_t count, std::int32_t& got)
{
    got = 0;
    // A hung-up logger fails the read before any wait, so the clock stays where it was.
    if (logger_.hungUp(clock_.nowMs()))
        return false;
    const bool alive = readOnVirtualTime(
        clock_, timeoutMs(), data, count, got, [this] { return logger_.nextByteTime(); },
        [this](std::uint8_t& byte) {
            // A hang-up that falls inside the wait fails the read at the byte it would have taken.
            if (logger_.hungUp(clock_.nowMs()))
                return false;
            byte = logger_.takeByte();
            // Each byte read is logged as its own event; bytesFromLogger joins them back in order.
            log_.push_back({clock_.nowMs(), false, {byte}});
            return true;
        });
    // Catches a hang-up reached while waiting out the time-out, which takeByte never saw.
    return alive && !logger_.hungUp(clock_.nowMs());
}

bool SimSerialPortApi::write(const std::uint8_t* data, std::int32_t count, std::int32_t& written)
{
    written = 0;
    const std::uint64_t now = clock_.nowMs();
    if (logger_.hungUp(now) || (failWritesFromMs_ && now >= *failWritesFromMs_))
        return false;
    // An empty or negative write succeeds with nothing sent and nothing logged.
    if (count <= 0)
        return true;
    logger_.receive(data, static_cast<std::size_t>(count), now);
    log_.push_back({now, true, std::vector<std::uint8_t>(data, data + count)});
    written = count;
    return true;
}

std::vector<WireEvent> SimSerialPortApi::writes() const
{
    std::vector<WireEvent> result;
    for (const WireEvent& e : log_) {
        // Only the write calls, each kept whole as one event.
        if (e.toLogger)
            result.push_back(e);
    }
    return result;
}

std::vector<std::uint8_t> SimSerialPortApi::bytesToLogger() const
{
    std::vector<std::uint8_t> result;
    for (const WireEvent& e : log_) {
        if (e.toLogger)
            result.insert(result.end(), e.bytes.begin(), e.bytes.end());
    }
    return result;
}

std::string SimSerialPortApi::textToLogger() const
{
    const auto bytes = bytesToLogger();
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> SimSerialPortApi::bytesFromLogger() const
{
    std::vector<std::uint8_t> result;
    for (const WireEvent& e : log_) {
        if (!e.toLogger)
            result.insert(result.end(), e.bytes.begin(), e.bytes.end());
    }
    return result;
}

} // namespace quillon
