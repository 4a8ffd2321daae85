#pragma once

#include <memory>
#include <vector>

#include "firmware/logger_bootloader_entry.h"
#include "link/connection_mode.h"
#include "link/serial_link.h"
#include "platform/serial_device_list.h"

namespace quillon {

// A link opened on the connection mode's own port at its speed, as the
// controller opens it, for driving the units directly. nullptr when the
// port does not open.
std::unique_ptr<SerialLink> openModeLink(SerialPortApi& ports, Clock& clock, const SerialDeviceList& devices,
                                         ConnectionMode mode);

// The stages a bootloader entry reported, in order.
struct StageLog {
    std::vector<EntryStage> stages;
    OnEntryStage recorder()
    {
        return [this](EntryStage stage) { stages.push_back(stage); };
    }
};

} // namespace quillon
