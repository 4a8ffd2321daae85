/*
 * Asks logind over the system bus for a block-mode sleep inhibitor and turns its answer into an
 * InhibitorHold. Each hold opens its own bus connection, sends Inhibit with the class's what, who
 * and mode plus the caller's reason, and waits up to answerWithin_ for a reply. Bus, Message and
 * BusError release the connection, messages and error strings on every return path. Any failure
 * becomes a not-held result naming its cause.
 */
#include "platform/linux/logind_inhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/printable_line.h"

namespace quillon {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kObject = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

// Flushes anything still queued before closing and dropping the connection.
struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// Frees the error's strings at the end of the scope.
class BusError {
public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;

    sd_bus_error* get() { return &error_; }
    bool is(const char* name) const { return sd_bus_error_has_name(&error_, name) != 0; }
    bool named() const { return sd_bus_error_is_set(&error_) != 0; }
    // Bus activation's failures (logind's service missing or failing).
    bool startsWith(std::string_view prefix) const
    {
        // The name is null while no error is set; substr clamps, so a name shorter than the prefix
        // never matches.
        return error_.name != nullptr && std::string_view(error_.name).substr(0, prefix.size()) == prefix;
    }
    std::string message() const
    {
        // Falls back from the message to the error's name, then to an empty text.
        return printableLine(error_.message != nullptr ? error_.message : error_.name != nullptr ? error_.name : "");
    }

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// For example, "logind is not running" becomes "The computer is not kept awake during the update:
// logind is not running; keep it from sleeping until the update ends."
InhibitorHold notHeld(const std::string& why)
{
    return InhibitorHold::notHeld("The computer is not kept awake during the update: " + why +
                                  "; keep it from sleeping until the update ends.");
}

// sd-bus reports failures as negative errno values, so r = -ENOENT is turned back into ENOENT
// before strerror.
std::string errnoText(int negativeErrno)
{
    return std::strerror(-negativeErrno);
}

// Connection failures come as a plain errno, without an error name.
bool busUnreachable(int negativeErrno)
{
    switch (-negativeErrno) {
    case ENOENT:
    case ECONNREFUSED:
    case ECONNRESET:
    case ENOTCONN:
    case EACCES:
    case EPERM:
    case EINVAL:
    case ENOMEDIUM:
        return true;
    default:
        return false;
    }
}

} // namespace

LogindInhibitor::LogindInhibitor(std::chrono::milliseconds answerWithin) : answerWithin_(answerWithin)
{
}

InhibitorHold LogindInhibitor::hold(const std::string& why)
{
    sd_bus* opened = nullptr;
    int r = sd_bus_open_system(&opened);
    if (r < 0) {
        return notHeld("no system bus (" + errnoText(r) + ")");
    }
    const Bus bus(opened);

    sd_bus_message* built = nullptr;
    r = sd_bus_message_new_method_call(bus.get(), &built, kService, kObject, kManager, "Inhibit");
    // Wrapped before r is checked so the message is released on every return; on failure built
    // stays null and nothing is freed.
    const Message call(built);
    if (r >= 0) {
        r = sd_bus_message_append(call.get(), "ssss", LogindInhibitor::kWhat, LogindInhibitor::kWho, why.c_str(),
                                  LogindInhibitor::kMode);
    }
    if (r < 0) {
        return notHeld("the request to logind cannot be built (" + errnoText(r) + ")");
    }

    BusError error;
    sd_bus_message* answered = nullptr;
    // sd_bus_call takes microseconds: the default 3 s is 3000 ms, or 3,000,000 µs.
    const auto usec = static_cast<std::uint64_t>(answerWithin_.count()) * 1000U;
    r = sd_bus_call(bus.get(), call.get(), usec, error.get(), &answered);
    const Message reply(answered);
    if (r < 0) {
        if (error.is(SD_BUS_ERROR_SERVICE_UNKNOWN) || error.is(SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
            error.startsWith("org.freedesktop.DBus.Error.Spawn.") || error.startsWith("org.freedesktop.systemd1.")) {
            return notHeld("logind is not running");
        }
        if (r == -ETIMEDOUT || error.is(SD_BUS_ERROR_NO_REPLY) || error.is(SD_BUS_ERROR_TIMEOUT)) {
            return notHeld("logind did not answer");
        }
        // Only an error without a name is a plain connection errno.
        if (!error.named() && busUnreachable(r)) {
            return notHeld("no system bus (" + errnoText(r) + ")");
        }
        const std::string message = error.named() ? error.message() : errnoText(r);
        return notHeld("logind refused it (" + message + ")");
    }

    int lent = -1;
    r = sd_bus_message_read(reply.get(), "h", &lent);
    // Anything but a positive r, or a negative handle, means no usable descriptor came back.
    if (r <= 0 || lent < 0) {
        return notHeld("logind's answer holds no descriptor");
    }
    // The descriptor belongs to the reply, which goes now.
    const int fd = ::fcntl(lent, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        // errno is negated because errnoText expects the negative form sd-bus uses.
        return notHeld("logind's descriptor cannot be kept (" + errnoText(-errno) + ")");
    }
    // Releasing the hold closes the duplicate, which ends logind's inhibitor.
    return InhibitorHold::holding([fd] { ::close(fd); });
}

} // namespace quillon
