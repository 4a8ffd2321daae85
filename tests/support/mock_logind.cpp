/*
 * Stands up a private system bus for tests and talks to it through sd-bus. The constructor checks
 * what it needs, writes a bus configuration, starts dbus-daemon, reads its address and exports it.
 * When asked, it then starts the dbusmock logind template and waits until that owns its bus name.
 * Each query opens a fresh connection through connect, which the Bus deleter flushes and closes.
 */
#include "tests/support/mock_logind.h"

#include <stdlib.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <thread>

namespace quillon {

namespace {

constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
// Debian's python3-dbusmock is installed for Debian's own interpreter, which
// need not be the first python3 on the PATH.
constexpr const char* kPython = "/usr/bin/python3";

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

Bus connect(const std::string& address)
{
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) {
        return nullptr;
    }
    Bus owned(bus);
    // Marking the bus a client makes sd_bus_start perform the bus handshake. Any failed step
    // returns null, and `owned` releases the half-made bus.
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        return nullptr;
    }
    return owned;
}

// Calls a method on logind's object and hands back the reply; nullptr and
// the error's text in `failure` when it fails.
Message callLogind(const std::string& address, const char* interface, const char* method, std::string& failure,
                   const char* types = nullptr, const std::vector<std::string>& args = {})
{
    const Bus bus = connect(address);
    if (!bus) {
        failure = "cannot connect to " + address;
        return nullptr;
    }
    sd_bus_message* built = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &built, "org.freedesktop.login1", "/org/freedesktop/login1",
                                       interface, method) < 0) {
        failure = "cannot build the call";
        return nullptr;
    }
    const Message call(built);
    // Appends one argument per type character, stopping at the shorter of `types` and `args`. Each
    // argument is passed as a C string.
    for (std::size_t i = 0; types != nullptr && types[i] != '\0' && i < args.size(); ++i) {
        if (sd_bus_message_append_basic(call.get(), types[i], args[i].c_str()) < 0) {
            failure = "cannot build the call";
            return nullptr;
        }
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The timeout is in microseconds, so five seconds. On failure the error's text goes to
    // `failure`, and the reply is handed back as it stands for the caller to test.
    const int r = sd_bus_call(bus.get(), call.get(), 5'000'000, &error, &reply);
    if (r < 0) {
        failure = error.message != nullptr ? error.message : "call failed";
    }
    sd_bus_error_free(&error);
    return Message(reply);
}

bool hasOwner(const std::string& address, const char* name)
{
    const Bus bus = connect(address);
    if (!bus) {
        return false;
    }
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "NameHasOwner", &error, &reply, "s", name);
    sd_bus_error_free(&error);
    const Message owned(reply);
    int has = 0;
    // True only when the call worked, the boolean could be read and it is set. A bus that cannot
    // be reached counts as having no owner.
    return r >= 0 && sd_bus_message_read(reply, "b", &has) > 0 && has != 0;
}

bool runs(const std::vector<std::string>& argv)
{
    Child child(argv, ChildSetUp{});
    // True only when the child started and its wait reported 0.
    return child.started() && child.wait(20'000) == 0;
}

} // namespace

MockLogind::MockLogind(bool withLogind)
{
    // Each check sets error_ and returns at once, leaving later members unset, so callers must
    // look at error() first.
    if (!folder_.ok()) {
        error_ = "cannot make a temporary folder";
        return;
    }
    if (::access(kDaemon, X_OK) != 0) {
        error_ = std::string(kDaemon) + " is missing: install dbus-daemon (scripts/install-deps.sh does)";
        return;
    }
    // The import is probed with the same interpreter that later runs the mock, and only when
    // logind is wanted.
    if (withLogind && !runs({kPython, "-c", "import dbusmock"})) {
        error_ = "python3-dbusmock is missing for " + std::string(kPython) +
                 ": install python3-dbusmock (scripts/install-deps.sh does)";
        return;
    }

    // A bus that lets everyone do everything: nothing but the test is on it.
    const std::string socket = (folder_.path() / "system_bus_socket").string();
    const std::string config = (folder_.path() / "bus.conf").string();
    // The daemon listens on a socket inside the temporary folder and accepts only EXTERNAL
    // authentication.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>system</type>\n"
                             "  <listen>unix:path="
                          << socket
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow user=\"*\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    // --nofork keeps the daemon a child this object owns, and --print-address=1 makes it write its
    // address to standard output.
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{kDaemon, "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"},
        ChildSetUp{});
    // The daemon prints its address once it listens.
    if (!daemon_->started() ||
        !daemon_->collect(10'000, [this] { return daemon_->out().find('\n') != std::string::npos; })) {
        error_ = "dbus-daemon did not start: " + daemon_->err();
        return;
    }
    // The address is the first line of that output. The environment variable then points the code
    // under test at this bus.
    address_ = daemon_->out().substr(0, daemon_->out().find('\n'));
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    if (!withLogind) {
        return;
    }

    ChildSetUp setUp;
    setUp.env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + address_);
    const std::string log = (folder_.path() / "logind.log").string();
    logind_ = std::make_unique<Child>(
        std::vector<std::string>{kPython, "-m", "dbusmock", "--system", "--template", "logind", "-l", log}, setUp);
    const auto deadline = Steady::now() + std::chrono::seconds(20);
    // Polls every 20 ms, for up to 20 seconds, until the mock owns its well-known name. When the
    // child is dead or the deadline passes, a brief collect gathers its standard error for the
    // message.
    while (!hasOwner(address_, "org.freedesktop.login1")) {
        if (!logind_->started() || Steady::now() >= deadline) {
            logind_->collect(100, [] { return false; });
            error_ = "the mock logind did not come up: " + logind_->err();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

MockLogind::~MockLogind() = default;

std::optional<std::vector<MockLogind::Inhibitor>> MockLogind::inhibitors() const
{
    std::string failure;
    const Message reply = callLogind(address_, "org.freedesktop.login1.Manager", "ListInhibitors", failure);
    // The reply is an array of (what, who, why, mode, uid, pid) records. The uid and pid are read
    // but dropped.
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(ssssuu)") < 0) {
        return std::nullopt;
    }
    std::vector<Inhibitor> found;
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;
    int r = 0;
    while ((r = sd_bus_message_read(reply.get(), "(ssssuu)", &what, &who, &why, &mode, &uid, &pid)) > 0) {
        found.push_back(Inhibitor{what, who, why, mode});
    }
    // A negative read means the reply could not be parsed, which yields nullopt rather than a
    // partial list.
    if (r < 0) {
        return std::nullopt;
    }
    return found;
}

std::optional<std::vector<MockLogind::Inhibitor>> MockLogind::waitForCount(std::size_t count,
                                                                           std::chrono::milliseconds within)
{
    const auto deadline = Steady::now() + within;
    std::optional<std::vector<Inhibitor>> now = inhibitors();
    // A failed query counts as a wrong count and is retried. After the deadline the last answer is
    // returned even when it does not match, so callers compare it themselves.
    while ((!now || now->size() != count) && Steady::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now = inhibitors();
    }
    return now;
}

std::string MockLogind::replaceInhibit(const std::string& pythonCode)
{
    std::string failure;
    // The arguments are interface, method, input signature, output signature and code, so the new
    // Inhibit still takes four strings and returns a descriptor. `failure` stays empty when the
    // call succeeds.
    callLogind(address_, "org.freedesktop.DBus.Mock", "AddMethod", failure, "sssss",
               {"org.freedesktop.login1.Manager", "Inhibit", "ssss", "h", pythonCode});
    return failure;
}

} // namespace quillon
