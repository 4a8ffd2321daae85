#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace quillon {

// A system bus of the test's own: a dbus-daemon on a socket in a temporary
// folder, with python3-dbusmock's logind template on it, and
// DBUS_SYSTEM_BUS_ADDRESS pointing at it for as long as this lives. Whatever
// the test asks logind for is what the mock's ListInhibitors then lists.
//
// Needs the Debian packages dbus-daemon and python3-dbusmock; when either is
// missing, error() says so and the test must fail on it (CI installs them).
class MockLogind {
public:
    struct Inhibitor {
        std::string what;
        std::string who;
        std::string why;
        std::string mode;
        bool operator==(const Inhibitor&) const = default;
        friend void PrintTo(const Inhibitor& i, std::ostream* os)
        {
            *os << "{" << i.what << ", " << i.who << ", \"" << i.why << "\", " << i.mode << "}";
        }
    };

    // withLogind false: the bus alone, nobody owning logind's name.
    explicit MockLogind(bool withLogind = true);
    ~MockLogind();
    MockLogind(const MockLogind&) = delete;
    MockLogind& operator=(const MockLogind&) = delete;

    // Empty when the bus (and logind) are up, else what went wrong.
    const std::string& error() const { return error_; }
    const std::string& address() const { return address_; }

    // The inhibitors logind holds now; nullopt when it cannot be asked.
    std::optional<std::vector<Inhibitor>> inhibitors() const;
    // Asks until logind holds `count` inhibitors (it lets one go when it
    // notices its descriptor closed, a moment after); the last answer.
    std::optional<std::vector<Inhibitor>> waitForCount(std::size_t count,
                                                       std::chrono::milliseconds within = std::chrono::seconds(10));

    // Makes logind's Inhibit run `pythonCode` instead (dbusmock's AddMethod),
    // for example to refuse: raise dbus.exceptions.DBusException(...).
    // Returns what went wrong, or "".
    std::string replaceInhibit(const std::string& pythonCode);

private:
    TempFolder folder_;
    ScopedEnv savedAddress_{"DBUS_SYSTEM_BUS_ADDRESS"};
    std::unique_ptr<Child> daemon_;
    std::unique_ptr<Child> logind_;
    std::string address_;
    std::string error_;
};

} // namespace quillon
