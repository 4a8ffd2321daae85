#pragma once

#include <QObject>

#include <string>
#include <vector>

namespace quillon {

// One FTDI USB serial adapter the system has now.
struct SeenAdapter {
    std::string device; // "/dev/ttyUSB3"
    std::string serial; // the adapter's serial number; empty when sysfs has none

    bool operator==(const SeenAdapter&) const = default;
};

// Where the bench window learns which adapters are plugged in: the list as
// it stands, and a signal whenever it may have changed (an adapter plugged
// in or pulled out), raised from the event loop without a timer.
class AdapterSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Every adapter the system has now, lowest device number first: the
    // same test as USB mode's (a ttyUSB device of the ftdi_sio driver).
    virtual std::vector<SeenAdapter> present() const = 0;
    // Why adapters are not followed as they come and go (the system's
    // device events cannot be read); empty when they are.
    virtual QString trouble() const { return {}; }

signals:
    void changed();
};

} // namespace quillon
