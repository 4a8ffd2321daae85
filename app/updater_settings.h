#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/connection_mode.h"
#include "platform/registry.h"

namespace quillon {

// A settings key that is opened only for one load or one save.
class RegistrySettings {
public:
    RegistrySettings(Registry& registry, std::string keyPath);
    virtual ~RegistrySettings();
    RegistrySettings(const RegistrySettings&) = delete;
    RegistrySettings& operator=(const RegistrySettings&) = delete;

    void load();
    void save();

protected:
    // Reads (save false) or writes (save true) every value through openKey().
    virtual void exchange(bool save) = 0;
    // Reads or writes one 32-bit value under name.
    void exchangeValue(bool save, const std::string& name, std::int32_t& field);

private:
    bool openKey();
    void closeKey();

    Registry& registry_;
    std::string keyPath_;
    std::unique_ptr<RegistryKey> openKey_;
};

// The two values the updater keeps between runs: loaded when constructed,
// saved when destroyed.
class UpdaterSettings final : public RegistrySettings {
public:
    static constexpr const char* kKeyPath = "Software\\Tarvek Instruments\\Quillon";

    explicit UpdaterSettings(Registry& registry);
    ~UpdaterSettings() override;

    ConnectionMode mode() const { return connectionModeFrom(useUSBPort); }

    // 0 = RS232 (the "RS232 (GX110)" radio button), anything else = USB.
    std::int32_t useUSBPort = 0;
    // COM port of the RS232 mode; the updater only ever stores 1 here.
    std::int32_t COMPort = 0;

protected:
    void exchange(bool save) override;
};

} // namespace quillon
