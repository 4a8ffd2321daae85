#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_device_list.h"

namespace quillon {

// Finds the port number of the attached FTDI USB serial adapter, afresh at
// every call: the ttyUSB device whose driver is ftdi_sio, lowest number first.
class UsbSerialFinder {
public:
    explicit UsbSerialFinder(const SerialDeviceList& devices);
    virtual ~UsbSerialFinder();

    // Port number n of /dev/ttyUSBn, 0 or more; -1 when there is none or the
    // device list cannot be read.
    int findPort() const;
    // Every adapter's port number, lowest first, each once: the bench of
    // loggers `--all` updates. Empty when there is none or the list cannot
    // be read.
    std::vector<int> findPorts() const;

    // The entry belongs to the FTDI USB serial driver.
    static bool isAdapterEntry(const TtyEntry& entry);
    // The device-name prefix of the entry's driver; false when unknown.
    static bool readDriverPrefix(const TtyEntry& entry, std::string& prefix);
    // The number after the prefix (at most three digits; none gives 0), or -1
    // when the name does not carry the prefix.
    static int portNumberFromName(std::string_view name, std::string_view prefix);

private:
    const SerialDeviceList& devices_;
};

} // namespace quillon
