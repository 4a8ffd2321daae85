#pragma once

#include <string>

namespace quillon {

// The folder that holds the updater's settings file and the operator's comN
// links: $XDG_CONFIG_HOME (or $HOME/.config) + "/Tarvek Instruments".
// "" when neither the variables nor the password database name a home.
std::string defaultSettingsDir();

} // namespace quillon
