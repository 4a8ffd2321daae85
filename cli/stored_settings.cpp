#include "cli/stored_settings.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>

#include "app/updater_settings.h"
#include "platform/linux/settings_dir.h"
#include "platform/linux/settings_file_registry.h"

namespace quillon::cli {

void copyStoredSettings(MemoryRegistry& into)
{
    const std::string folder = defaultSettingsDir();
    if (folder.empty()) {
        return;
    }
    SettingsFileRegistry stored(folder);
    const std::string file = stored.filePathFor(UpdaterSettings::kKeyPath);
    // Opening a key would create the folder; a first run must leave none.
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) {
        return;
    }
    const std::unique_ptr<RegistryKey> key = stored.createOrOpenKey(UpdaterSettings::kKeyPath);
    if (!key) {
        return;
    }
    // The key is only read, so closing it writes nothing back.
    for (const char* name : {"COMPort", "useUSBPort"}) {
        RegistryValueType type = RegistryValueType::None;
        std::int32_t value = 0;
        if (key->readDword(name, type, value) && type == RegistryValueType::Dword) {
            into.setDword(UpdaterSettings::kKeyPath, name, value);
        }
    }
}

} // namespace quillon::cli
