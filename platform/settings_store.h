#pragma once

#include <cstdint>
#include <optional>

namespace quillon {

// The two values the updater keeps between runs, as a store holds them: a
// value that is missing, or stored as anything but a 32-bit number, is empty.
struct StoredSettings {
    std::optional<std::int32_t> comPort;    // "COMPort"
    std::optional<std::int32_t> useUsbPort; // "useUSBPort"

    bool operator==(const StoredSettings&) const = default;
};

// Where the settings live between runs. A run that must leave them as they
// are (the command line, the window's screenshot) only loads.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual StoredSettings load() const = 0;
    // Stores the values that are set and leaves the others as they are. A
    // store that cannot save says so its own way; the program runs on.
    virtual void save(const StoredSettings& values) noexcept = 0;
};

} // namespace quillon
