/*
 * Places the settings folder under the XDG config base, or "" without a home.
 */
#include "platform/linux/settings_dir.h"

#include "platform/linux/xdg_base_dir.h"

namespace quillon {

std::string defaultSettingsDir()
{
    const std::string config = xdgBaseDir("XDG_CONFIG_HOME", ".config");
    return config.empty() ? std::string() : config + "/Tarvek Instruments";
}

} // namespace quillon
