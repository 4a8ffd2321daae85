#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/command_observer.h"
#include "app/command_outcome.h"
#include "app/update_controller.h"
#include "platform/clock.h"
#include "platform/history_log.h"
#include "platform/usb_identity.h"

namespace quillon {

// What one run on a port reaches beyond the command itself.
struct PortRunServices {
    std::string frontEnd; // "window" or "cli", for the record
    // Where the run leaves its record; none: nowhere.
    HistoryLog* history = nullptr;
    // The USB adapter behind a device, for the record.
    std::function<UsbIdentity(const std::string& device)> usbIdentity;
};

// What one run on a port came to.
struct PortRun {
    CommandOutcome outcome;
    // The adapter behind the device opened (empty fields: none, or not USB).
    UsbIdentity usb;
    // The record kept in the history; none when the command never got as
    // far as a port.
    std::optional<UpdateRecord> record;
    // The record, or what is known of the run when there is none: what a
    // script is answered with.
    UpdateRecord shown;
    // Lines for the operator beside the status text (the history that could
    // not be written, a computer that may sleep, a line that carried bytes
    // nobody asked for), without a program's name before them.
    std::vector<std::string> notes;
};

// One command on one port from its start to its end, for a single run and
// for every logger of a bench alike: the command runs (the frames of a
// Download included), and its record is built
// from the command's own facts and kept.
PortRun runOnPort(UpdateController& controller, CommandKind command, const CommandRequest& request, Clock& clock,
                  const PortRunServices& services);

} // namespace quillon
