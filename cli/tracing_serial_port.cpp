/*
 * Records serial traffic in two layers: TracingSerialPortApi opens each port through another
 * SerialPortApi and wraps it in a TracingSerialPort, which forwards every call and reports opens,
 * settings, sent and received bytes and failures to one shared ByteTrace. ByteTrace stamps each
 * line with the time since it was made and gathers received bytes in pending_ until a newline, 32
 * bytes, a short read, an event or a send ends the line, so lines keep the order in which the
 * bytes went over the line. The trace is held by reference and must outlive every port opened
 * through it.
 */
#include "cli/tracing_serial_port.h"

#include <cstdio>
#include <utility>

namespace quillon::cli {

namespace {

// Received bytes gathered into one trace line at most.
constexpr std::size_t kLineBytes = 32;

// OpenFailure::None and Other both read as plain "failed", as does any value the switch does not
// list.
const char* failureName(OpenFailure why)
{
    switch (why) {
    case OpenFailure::None:
        return "failed";
    case OpenFailure::NoSuchDevice:
        return "no such device";
    case OpenFailure::PermissionDenied:
        return "permission denied";
    case OpenFailure::Busy:
        return "busy";
    case OpenFailure::NotASerialDevice:
        return "not a serial device";
    case OpenFailure::TooManyOpenFiles:
        return "no file descriptor left";
    case OpenFailure::Other:
        break;
    }
    return "failed";
}

class TracingSerialPort final : public SerialPort {
public:
    TracingSerialPort(std::unique_ptr<SerialPort> inner, ByteTrace& trace, std::string device)
        : inner_(std::move(inner)), trace_(trace), device_(std::move(device))
    {
    }

    // The inner port is destroyed first, so the close line is written only after its destructor
    // has run.
    ~TracingSerialPort() override
    {
        inner_.reset();
        trace_.event("close " + device_);
    }

    TracingSerialPort(const TracingSerialPort&) = delete;
    TracingSerialPort& operator=(const TracingSerialPort&) = delete;

    bool configure(std::uint32_t baudRate) override
    {
        const bool ok = inner_->configure(baudRate);
        // The requested rate is logged whether or not the inner port accepted it.
        trace_.event(std::to_string(baudRate) + " baud, 8N1, no flow control: " + (ok ? "set" : "refused"));
        return ok;
    }

    // Time-outs change around every reply and frame; the trace would drown in them.
    bool setTimeouts(std::uint32_t ms) override { return inner_->setTimeouts(ms); }
    bool reachesEmulatedLogger() const override { return inner_->reachesEmulatedLogger(); }
    std::error_code error() const override { return inner_->error(); }

    bool read(std::uint8_t* data, std::int32_t count, std::int32_t& got) override
    {
        // Bytes are traced even when the read fails, since got may hold a partial count; a read
        // that returned fewer bytes than asked means the logger fell silent, which ends the
        // gathered line.
        const bool ok = inner_->read(data, count, got);
        if (got > 0) {
            trace_.received(data, got);
        }
        if (!ok) {
            trace_.event("read failed: the line is gone");
        } else if (got < count) {
            trace_.flush();
        }
        return ok;
    }

    bool readAvailable(std::uint8_t* data, std::int32_t capacity, std::int32_t& got) override
    {
        // Nothing waiting ends the gathered line, as a short read does in read.
        const bool ok = inner_->readAvailable(data, capacity, got);
        if (got > 0) {
            trace_.received(data, got);
        }
        if (!ok) {
            trace_.event("read failed: the line is gone");
        } else if (got == 0) {
            trace_.flush();
        }
        return ok;
    }

    bool write(const std::uint8_t* data, std::int32_t count, std::int32_t& written) override
    {
        // Bytes that did go out are traced before the failure line, so the trace shows how far the
        // write got.
        const bool ok = inner_->write(data, count, written);
        if (written > 0) {
            trace_.sent(data, written);
        }
        if (!ok) {
            trace_.event("write failed after " + std::to_string(written) + " of " + std::to_string(count) +
                         " bytes: the line is gone");
        }
        return ok;
    }

private:
    std::unique_ptr<SerialPort> inner_;
    ByteTrace& trace_;
    std::string device_;
};

} // namespace

ByteTrace::ByteTrace(Sink sink) : sink_(std::move(sink)), start_(std::chrono::steady_clock::now())
{
}

ByteTrace::~ByteTrace()
{
    flush();
}

std::string ByteTrace::stamp(std::chrono::steady_clock::time_point at) const
{
    // Example: 12345 ms after the trace began gives "[   12.345]", the seconds padded to five
    // places.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - start_).count();
    char text[32];
    std::snprintf(text, sizeof text, "[%5lld.%03lld]", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

std::string ByteTrace::render(std::string_view bytes)
{
    // Each byte becomes two upper-case hex digits, separated by spaces; the quoted text is added
    // only when every byte is printable ASCII, CR or LF. Example: "OK\r\n" renders as 4F 4B 0D 0A
    // followed by the quoted OK\r\n, while a byte such as 0x02 leaves only the hex.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    std::string text;
    bool allText = true;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!hex.empty()) {
            hex.push_back(' ');
        }
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0x0F]);
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (byte >= 0x20 && byte < 0x7F) {
            text.push_back(c);
        } else {
            allText = false;
        }
    }
    return allText ? hex + "  \"" + text + "\"" : hex;
}

void ByteTrace::event(std::string_view what)
{
    // Gathered received bytes are written first, so they come before this line in time order; sent
    // does the same.
    flush();
    sink_(stamp(std::chrono::steady_clock::now()) + " " + std::string(what));
}

void ByteTrace::sent(const std::uint8_t* data, std::int32_t count)
{
    flush();
    const std::string_view bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    sink_(stamp(std::chrono::steady_clock::now()) + " -> " + render(bytes));
}

void ByteTrace::received(const std::uint8_t* data, std::int32_t count)
{
    // A line's stamp is the time its first byte arrived, not the time it is written out; a newline
    // or the 32nd byte writes it at once, so a line holds at most 32 bytes.
    for (std::int32_t i = 0; i < count; ++i) {
        if (pending_.empty()) {
            pendingSince_ = std::chrono::steady_clock::now();
        }
        const char c = static_cast<char>(data[i]);
        pending_.push_back(c);
        if (c == '\n' || pending_.size() >= kLineBytes) {
            flush();
        }
    }
}

void ByteTrace::flush()
{
    if (pending_.empty()) {
        return;
    }
    sink_(stamp(pendingSince_) + " <- " + render(pending_));
    pending_.clear();
}

TracingSerialPortApi::TracingSerialPortApi(SerialPortApi& inner, ByteTrace& trace) : inner_(inner), trace_(trace)
{
}

std::unique_ptr<SerialPort> TracingSerialPortApi::open(const std::string& device, OpenFailure& why)
{
    // A failed open is logged with its reason and gives null; a port that opens is wrapped, so
    // every later call on it is traced against the same ByteTrace.
    std::unique_ptr<SerialPort> port = inner_.open(device, why);
    if (!port) {
        trace_.event("open " + device + ": " + failureName(why));
        return nullptr;
    }
    trace_.event("open " + device);
    return std::make_unique<TracingSerialPort>(std::move(port), trace_, device);
}

} // namespace quillon::cli
