#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/update_controller.h"
#include "platform/serial_port.h"
#include "resources/embedded_resources.h"
#include "tests/support/fake_device_list.h"
#include "tests/support/recording_surface.h"
#include "tests/support/virtual_clock.h"

namespace quillon {

// A serial device on virtual time whose far end is a script instead of the
// logger emulator, for peers the emulator does not play: a unit that answers
// once and then falls silent, a bootloader that talks for a while before it
// is ready. Reads follow the same time-out model as SimSerialPortApi (the
// first byte within T * count + T, each further one within T of the last).
class ScriptedPortApi final : public SerialPortApi {
public:
    explicit ScriptedPortApi(VirtualClock& clock);
    ~ScriptedPortApi() override;
    ScriptedPortApi(const ScriptedPortApi&) = delete;
    ScriptedPortApi& operator=(const ScriptedPortApi&) = delete;

    // Called with the bytes of each write call, at the clock's time; it may
    // schedule the peer's answer with sendAt.
    std::function<void(const std::vector<std::uint8_t>&)> onWrite;
    // Called with each line the updater writes: the bytes up to a CR, line
    // feeds dropped.
    std::function<void(const std::string&)> onLine;

    // The peer sends these bytes at atMs.
    void sendAt(std::uint64_t atMs, std::string_view bytes);
    // From atMs on, the peer sends `byte` every periodMs, for ever.
    void streamFrom(std::uint64_t atMs, std::uint32_t periodMs, std::uint8_t byte);

    // From atMs on the device is hung up: every read and write fails at once,
    // as an adapter pulled out does.
    void hangUpAt(std::uint64_t atMs) { hangUpMs_ = atMs; }

    std::unique_ptr<SerialPort> open(const std::string& device, OpenFailure& why) override;

    bool isOpen() const { return open_; }
    // The read time-out T in force.
    std::uint32_t timeoutMs() const { return timeoutMs_; }
    // Every byte written, as text (one character per byte).
    const std::string& written() const { return written_; }
    // The time of the last write call (0: none).
    std::uint64_t lastWriteMs() const { return lastWriteMs_; }
    // Every byte read, with the time it was read.
    const std::vector<std::pair<std::uint64_t, std::uint8_t>>& bytesRead() const { return read_; }

private:
    class Port;

    bool read(std::uint8_t* data, std::int32_t count, std::int32_t& got);
    bool write(const std::uint8_t* data, std::int32_t count, std::int32_t& written);
    std::optional<std::uint64_t> nextByteTime() const;
    std::uint8_t takeByte();

    VirtualClock& clock_;
    std::multimap<std::uint64_t, std::uint8_t> due_;
    std::optional<std::uint64_t> streamNextMs_;
    std::uint32_t streamPeriodMs_ = 1;
    std::uint8_t streamByte_ = 0;
    std::uint32_t timeoutMs_ = 0;
    std::optional<std::uint64_t> hangUpMs_;
    bool open_ = false;
    std::string written_;
    std::string line_;
    std::uint64_t lastWriteMs_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint8_t>> read_;
};

// An UpdateController on virtual time wired to a ScriptedPortApi, opened on the
// mode's own device.
struct ScriptedDialog {
    explicit ScriptedDialog(ConnectionMode mode);

    VirtualClock clock;
    ScriptedPortApi ports{clock};
    FakeDeviceList devices;
    EmbeddedResources resources;
    UpdaterSettings settings;
    RecordingSurface surface;
    std::unique_ptr<UpdateController> dialog;
};

} // namespace quillon
