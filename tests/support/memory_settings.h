#pragma once

#include "platform/settings_store.h"

namespace quillon {

// Settings held in memory, for tests: what a test plants is what loads, and
// each save is counted and merged in as the file would keep it.
class MemorySettings final : public SettingsStore {
public:
    StoredSettings load() const override { return values; }
    void save(const StoredSettings& saved) noexcept override
    {
        ++saves;
        values.comPort = saved.comPort ? saved.comPort : values.comPort;
        values.useUsbPort = saved.useUsbPort ? saved.useUsbPort : values.useUsbPort;
    }

    StoredSettings values;
    int saves = 0;
};

} // namespace quillon
