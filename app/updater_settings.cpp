/*
 * Each value the store does not hold keeps its member's default.
 */
#include "app/updater_settings.h"

namespace quillon {

UpdaterSettings::UpdaterSettings(const SettingsStore& store)
{
    const StoredSettings stored = store.load();
    COMPort = stored.comPort.value_or(COMPort);
    useUSBPort = stored.useUsbPort.value_or(useUSBPort);
}

} // namespace quillon
