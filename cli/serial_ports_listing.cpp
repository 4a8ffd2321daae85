/*
 * Prints the ports listing. It shows the active ttys that have a driver, sorted by name stem and
 * then by number, and marks those the USB finder takes for an adapter. Then come the device the
 * USB mode would open, the RS232 device with where its link resolves, and the stored mode. The
 * whole text is built first and written in one call. The exit status is 1 only when the tty list
 * cannot be read.
 */
#include "cli/serial_ports_listing.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <limits.h>
#include <stdlib.h>

#include "link/serial_link.h"
#include "link/usb_serial_finder.h"

namespace quillon::cli {

namespace {

// ttyS2 before ttyS10: the name's letters, then its number.
bool byNameAndNumber(const TtyEntry& a, const TtyEntry& b)
{
    const auto split = [](const std::string& name) {
        std::size_t digits = name.size();
        // Digits are stripped from the end only, so "ttyUSB0" splits into "ttyUSB" and "0", and a
        // name without trailing digits has an empty number.
        while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') {
            --digits;
        }
        return std::make_pair(name.substr(0, digits), name.substr(digits));
    };
    const auto [stemA, numberA] = split(a.name);
    const auto [stemB, numberB] = split(b.name);
    if (stemA != stemB) {
        return stemA < stemB;
    }
    // Numbers of equal stems compare by length first and then as text, which orders decimal
    // strings without parsing them or overflowing on long ones.
    if (numberA.size() != numberB.size()) {
        return numberA.size() < numberB.size();
    }
    return numberA < numberB;
}

// Where a path leads when it is a link (the operator's com<n> links).
std::string resolved(const std::string& path)
{
    char target[PATH_MAX];
    // A path that does not exist or cannot be resolved yields an empty string, which the caller
    // prints as missing.
    if (::realpath(path.c_str(), target) == nullptr) {
        return {};
    }
    return target;
}

} // namespace

int listSerialPorts(const SerialDeviceList& devices, ConnectionMode storedMode, TerminalStream& out)
{
    const std::optional<std::vector<TtyEntry>> ttys = devices.activeTtys();
    if (!ttys) {
        out.write("The list of serial devices (/sys/class/tty) cannot be read.\n");
        return 1;
    }

    // Virtual consoles and pseudo-terminals have no driver of their own and
    // are not what a logger hangs on.
    std::vector<TtyEntry> serial;
    for (const TtyEntry& entry : *ttys) {
        if (!entry.driver.empty()) {
            serial.push_back(entry);
        }
    }
    std::sort(serial.begin(), serial.end(), byNameAndNumber);

    std::string text = "Serial devices:\n";
    if (serial.empty()) {
        text += "  (none)\n";
    }
    for (const TtyEntry& entry : serial) {
        char line[256];
        // A name longer than 12 characters pushes the driver column right; snprintf cuts any line
        // longer than 255 characters.
        std::snprintf(line, sizeof line, "  /dev/%-12s %s%s\n", entry.name.c_str(), entry.driver.c_str(),
                      UsbSerialFinder::isAdapterEntry(entry) ? "  (USB serial adapter)" : "");
        text += line;
    }

    const int usbPort = UsbSerialFinder(devices).findPort();
    text += "USB mode opens:   ";
    text += usbPort >= 0 ? devices.usbDevicePath(usbPort) : std::string("none (no FTDI USB serial adapter found)");
    text += "\n";

    const std::string rs232 = devices.comDevicePath(1);
    text += "RS232 mode opens: " + rs232;
    const std::string target = resolved(rs232);
    // A target equal to the path means it is no link, so nothing is added after it.
    if (!target.empty() && target != rs232) {
        text += " -> " + target;
    } else if (target.empty()) {
        text += " (missing)";
    }
    text += "\n";
    text += std::string("Stored connection mode: ") + (storedMode == ConnectionMode::Usb ? "USB" : "RS232") + "\n";
    out.write(text);
    return 0;
}

} // namespace quillon::cli
