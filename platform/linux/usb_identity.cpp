#include "platform/linux/usb_identity.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/printable_line.h"

namespace quillon {

namespace {

namespace fs = std::filesystem;

// Descriptor strings are short; a longer value is not one.
constexpr std::size_t kDescriptorMax = 126;

// The tty's name: the last part of the path once every link is followed.
// The links are followed by hand because the device they lead to need not
// exist here (tests, an adapter pulled out since).
std::string ttyNameOf(const std::string& devicePath)
{
    fs::path path(devicePath);
    std::error_code error;
    for (int hops = 0; hops < 40 && fs::is_symlink(path, error); ++hops) {
        const fs::path target = fs::read_symlink(path, error);
        if (error) {
            break;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path.lexically_normal().filename().string();
}

// A sysfs attribute's first line, printable and bounded; empty when missing.
std::string attribute(const fs::path& file)
{
    return firstLineOf(file, kDescriptorMax);
}

} // namespace

std::string firstLineOf(const std::filesystem::path& file, std::size_t max)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return {};
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
        line.pop_back();
    }
    return printableLine(line, max);
}

UsbIdentityReader::UsbIdentityReader(std::string sysfsRoot) : sysfsRoot_(std::move(sysfsRoot))
{
}

UsbIdentity UsbIdentityReader::identityOf(const std::string& devicePath) const
{
    const std::string name = ttyNameOf(devicePath);
    if (name.empty() || name == "." || name == "..") {
        return {};
    }
    std::error_code error;
    const fs::path devices = fs::canonical(fs::path(sysfsRoot_) / "devices", error);
    if (error) {
        return {};
    }
    fs::path node = fs::canonical(fs::path(sysfsRoot_) / "class" / "tty" / name / "device", error);
    if (error) {
        return {}; // no device behind the tty: a pseudo-terminal, a console
    }

    // The tty's device is the adapter's port (usb-serial drivers) or its USB
    // interface (cdc-acm); the USB device with the descriptors is above it,
    // the first one that has an idVendor. Nothing outside devices/ counts.
    for (int level = 0; level < 4; ++level) {
        const auto [end, rest] = std::mismatch(devices.begin(), devices.end(), node.begin(), node.end());
        if (end != devices.end() || rest == node.end()) {
            break;
        }
        if (fs::exists(node / "idVendor", error)) {
            return UsbIdentity{attribute(node / "idVendor"), attribute(node / "idProduct"), attribute(node / "serial")};
        }
        node = node.parent_path();
    }
    return {};
}

} // namespace quillon
