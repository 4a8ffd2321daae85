#include "link/usb_serial_finder.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quillon {

namespace {

// The driver that serves the loggers' USB serial adapter, and the name its
// devices carry.
constexpr std::string_view kAdapterDriver = "ftdi_sio";
constexpr std::string_view kAdapterPrefix = "ttyUSB";

// At most this many characters after the prefix are read as the number.
constexpr std::size_t kNumberWindow = 3;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

UsbSerialFinder::UsbSerialFinder(const SerialDeviceList& devices) : devices_(devices)
{
}

UsbSerialFinder::~UsbSerialFinder() = default;

int UsbSerialFinder::findPort() const
{
    const auto ttys = devices_.activeTtys();
    if (!ttys)
        return -1;

    // The kernel lists its ttys in no meaningful order; with several adapters
    // plugged in the lowest-numbered one is taken, so the choice is the same
    // at every Detect and Download.
    std::vector<int> ports;
    for (const TtyEntry& entry : *ttys) {
        std::string prefix;
        if (!isAdapterEntry(entry) || !readDriverPrefix(entry, prefix))
            continue;
        const int port = portNumberFromName(entry.name, prefix);
        if (port >= 0)
            ports.push_back(port);
    }
    if (ports.empty())
        return -1;
    return *std::min_element(ports.begin(), ports.end());
}

std::vector<int> UsbSerialFinder::findPorts() const
{
    std::vector<int> ports;
    const auto ttys = devices_.activeTtys();
    if (!ttys)
        return ports;
    for (const TtyEntry& entry : *ttys) {
        std::string prefix;
        if (!isAdapterEntry(entry) || !readDriverPrefix(entry, prefix))
            continue;
        const int port = portNumberFromName(entry.name, prefix);
        if (port >= 0)
            ports.push_back(port);
    }
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

bool UsbSerialFinder::isAdapterEntry(const TtyEntry& entry)
{
    return entry.driver == kAdapterDriver;
}

bool UsbSerialFinder::readDriverPrefix(const TtyEntry& entry, std::string& prefix)
{
    if (entry.driver != kAdapterDriver)
        return false;
    prefix = kAdapterPrefix;
    return true;
}

int UsbSerialFinder::portNumberFromName(std::string_view name, std::string_view prefix)
{
    // The name is looked at through a fixed window: the prefix and three more
    // characters, padded with terminators (zero characters) when it is
    // shorter. A zero character inside the name ends it as well.
    std::vector<char> window(prefix.size() + kNumberWindow, '\0');
    std::copy_n(name.begin(), std::min(name.size(), window.size()), window.begin());

    // Compared like strncmp: a difference, or the name ending early, is a
    // mismatch; both ending at the same place is a match.
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (window[i] != prefix[i])
            return -1;
        if (window[i] == '\0')
            break;
    }

    // The number reads like strtol within the window: blanks, a sign, digits.
    std::size_t i = prefix.size();
    const std::size_t end = window.size();
    while (i < end && isBlank(window[i]))
        ++i;
    bool negative = false;
    if (i < end && (window[i] == '+' || window[i] == '-')) {
        negative = window[i] == '-';
        ++i;
    }
    int value = 0;
    while (i < end && window[i] >= '0' && window[i] <= '9') {
        value = value * 10 + (window[i] - '0');
        ++i;
    }
    // A negative number is no port; findPort passes over any result below 0.
    return negative ? -value : value;
}

} // namespace quillon
