#pragma once

#include <cstdint>

#include "link/connection_mode.h"
#include "platform/settings_store.h"

namespace quillon {

// The two values the updater keeps between runs, held in memory while it
// runs: a command changes them here, and only a save takes them to the store
// (the window saves when it closes; the command line never does).
class UpdaterSettings {
public:
    // The defaults of a first start: RS232, no port stored.
    UpdaterSettings() = default;
    // What the store holds; a value it does not hold keeps its default.
    explicit UpdaterSettings(const SettingsStore& store);

    void saveTo(SettingsStore& store) const { store.save({COMPort, useUSBPort}); }

    ConnectionMode mode() const { return connectionModeFrom(useUSBPort); }

    // 0 = RS232 (the "RS232 (GX110)" radio button), anything else = USB.
    std::int32_t useUSBPort = 0;
    // COM port of the RS232 mode; the updater only ever stores 1 here.
    std::int32_t COMPort = 0;
};

} // namespace quillon
