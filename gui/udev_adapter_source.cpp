#include "gui/udev_adapter_source.h"

#include <QSocketNotifier>

#include <utility>

#include "link/usb_serial_finder.h"

namespace quillon {

UdevAdapterSource::UdevAdapterSource(std::string sysfsRoot, std::string devDir, std::string udevRunDir, QObject* parent)
    : AdapterSource(parent), devices_(sysfsRoot, std::move(devDir), std::string()), identities_(std::move(sysfsRoot)),
      monitor_(std::move(udevRunDir))
{
    if (!monitor_.ok()) {
        return;
    }
    notifier_ = new QSocketNotifier(monitor_.fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UdevAdapterSource::takeEvents);
}

UdevAdapterSource::~UdevAdapterSource()
{
    // The notifier lets go of the descriptor before the monitor closes it.
    delete notifier_;
}

std::vector<SeenAdapter> UdevAdapterSource::present() const
{
    // The same test as USB mode's, so the bench shows exactly the adapters
    // a Detect or a Download would use.
    std::vector<SeenAdapter> adapters;
    for (const int port : UsbSerialFinder(devices_).findPorts()) {
        std::string device = devices_.usbDevicePath(port);
        std::string serial = identities_.identityOf(device).serial;
        adapters.push_back(SeenAdapter{std::move(device), std::move(serial)});
    }
    return adapters;
}

QString UdevAdapterSource::trouble() const
{
    if (monitor_.ok()) {
        return {};
    }
    return QStringLiteral("Adapters plugged in or pulled out from now on show only when the window is opened again: ") +
           QString::fromStdString(monitor_.error());
}

void UdevAdapterSource::takeEvents()
{
    if (monitor_.takeEvents()) {
        emit changed();
    }
}

} // namespace quillon
