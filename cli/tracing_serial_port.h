#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_port.h"

namespace quillon::cli {

// The byte trace of --trace: every byte sent and received, with the time in
// seconds since the trace began. Bytes received one read after another are
// gathered into one line (the updater reads a reply byte by byte) until the
// line ends, the logger falls silent or the updater sends.
class ByteTrace {
public:
    using Sink = std::function<void(std::string_view line)>;

    explicit ByteTrace(Sink sink);
    ~ByteTrace();
    ByteTrace(const ByteTrace&) = delete;
    ByteTrace& operator=(const ByteTrace&) = delete;

    void event(std::string_view what);
    void sent(const std::uint8_t* data, std::int32_t count);
    void received(const std::uint8_t* data, std::int32_t count);
    // Ends the line of received bytes being gathered.
    void flush();

    // "0D 0A" and, when every byte is text, the text as well: "\r\n".
    static std::string render(std::string_view bytes);

private:
    std::string stamp(std::chrono::steady_clock::time_point at) const;

    Sink sink_;
    std::chrono::steady_clock::time_point start_;
    std::string pending_;
    std::chrono::steady_clock::time_point pendingSince_;
};

// Opens ports through another SerialPortApi and traces what goes through them.
class TracingSerialPortApi final : public SerialPortApi {
public:
    TracingSerialPortApi(SerialPortApi& inner, ByteTrace& trace);
    std::unique_ptr<SerialPort> open(const std::string& device, OpenFailure& why) override;
    std::error_code lastOpenError() const override { return inner_.lastOpenError(); }

private:
    SerialPortApi& inner_;
    ByteTrace& trace_;
};

} // namespace quillon::cli
