#include "app/updater_settings.h"

#include <utility>

namespace quillon {

RegistrySettings::RegistrySettings(Registry& registry, std::string keyPath)
    : registry_(registry), keyPath_(std::move(keyPath))
{
}

RegistrySettings::~RegistrySettings()
{
    closeKey();
}

void RegistrySettings::load()
{
    // A key we may not create or open is no reason to stop: the fields keep
    // what they hold and the operator is not bothered.
    if (!openKey()) {
        return;
    }
    exchange(false);
    closeKey();
}

void RegistrySettings::save()
{
    if (!openKey()) {
        return;
    }
    exchange(true);
    closeKey();
}

void RegistrySettings::exchangeValue(bool save, const std::string& name, std::int32_t& field)
{
    if (!openKey_) {
        return;
    }
    if (save) {
        // A failed write loses nothing the program needs now; it is not checked.
        openKey_->writeDword(name, field);
        return;
    }
    // Missing, or stored as something other than a 32-bit number: the field
    // keeps its value (the default on a first start).
    RegistryValueType type = RegistryValueType::None;
    std::int32_t value = field;
    if (openKey_->readDword(name, type, value) && type == RegistryValueType::Dword) {
        field = value;
    }
}

bool RegistrySettings::openKey()
{
    std::unique_ptr<RegistryKey> key = registry_.createOrOpenKey(keyPath_);
    if (!key) {
        return false;
    }
    closeKey();
    openKey_ = std::move(key);
    return true;
}

void RegistrySettings::closeKey()
{
    // Destroying the key closes it, committing whatever was written.
    openKey_.reset();
}

UpdaterSettings::UpdaterSettings(Registry& registry) : RegistrySettings(registry, kKeyPath)
{
    load();
}

UpdaterSettings::~UpdaterSettings()
{
    // The program is ending; a store that fails now must not take it down.
    try {
        save();
    } catch (...) {
    }
}

void UpdaterSettings::exchange(bool save)
{
    exchangeValue(save, "COMPort", COMPort);
    exchangeValue(save, "useUSBPort", useUSBPort);
}

} // namespace quillon
