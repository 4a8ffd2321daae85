#pragma once

#include "cli/terminal_stream.h"
#include "link/connection_mode.h"
#include "platform/serial_device_list.h"

namespace quillon::cli {

// `ports`: the serial devices the system lists with the driver serving each,
// the device the USB mode would open (the lowest-numbered FTDI adapter) and
// the one the RS232 mode opens. Returns the exit status: 1 when the list of
// devices cannot be read.
int listSerialPorts(const SerialDeviceList& devices, ConnectionMode storedMode, TerminalStream& out);

} // namespace quillon::cli
