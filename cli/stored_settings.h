#pragma once

#include "platform/memory_registry.h"

namespace quillon::cli {

// Copies the operator's stored settings (the settings file of the settings
// folder) into a registry held in memory, so that the UpdaterSettings of a
// command-line run load them but save only into that copy: the front end
// never changes what is stored, whatever the run does with the mode. Nothing
// is created when the file does not exist.
void copyStoredSettings(MemoryRegistry& into);

} // namespace quillon::cli
