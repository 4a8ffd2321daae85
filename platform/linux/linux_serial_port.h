#pragma once

#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace quillon {

// Serial devices through termios and poll. A device is held exclusively by an
// flock (which binds root as well) and by TIOCEXCL (which keeps other users'
// programs out even if they do not lock).
class LinuxSerialPortApi final : public SerialPortApi {
public:
    std::unique_ptr<SerialPort> open(const std::string& device, OpenFailure& why) override;
    std::error_code lastOpenError() const override { return lastOpenError_; }

private:
    std::error_code lastOpenError_;
};

} // namespace quillon
