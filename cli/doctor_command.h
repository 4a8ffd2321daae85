#pragma once

#include "cli/terminal_stream.h"
#include "platform/linux/adapter_doctor.h"

namespace quillon::cli {

// `doctor`: every FTDI USB adapter attached and what keeps it from being
// used (brltty, a missing driver, a program holding the port, permissions,
// ModemManager), each with its cure; as text, or with json one JSON object.
// Returns the exit status: 0 when nothing needs a cure, 1 when something does.
int runDoctorCommand(const AdapterDoctor& doctor, bool json, TerminalStream& out);

} // namespace quillon::cli
