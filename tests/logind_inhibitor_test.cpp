// The logind inhibitor against a real dbus-daemon with python3-dbusmock's
// logind on a bus of the test's own.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/logind_inhibitor.h"
#include "platform/sleep_inhibitor.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/mock_logind.h"
#include "tests/support/scoped_env.h"

namespace quillon {
namespace {

using Inhibitor = MockLogind::Inhibitor;

const Inhibitor kUpdating{"sleep:idle:handle-lid-switch", "Quillon",
                          "Updating the firmware of the GX485 on /dev/ttyUSB0", "block"};

TEST(LogindInhibitor, HeldAsAskedWhileTheHoldLivesAndLetGoAfter)
{
    MockLogind logind;
    ASSERT_EQ(logind.error(), "");
    ASSERT_EQ(logind.inhibitors(), std::vector<Inhibitor>{});

    LogindInhibitor inhibitor;
    {
        InhibitorHold hold = inhibitor.hold(updateReason("GX485", "/dev/ttyUSB0"));
        EXPECT_TRUE(hold.held());
        EXPECT_EQ(hold.note(), "");
        EXPECT_EQ(logind.inhibitors(), std::vector<Inhibitor>{kUpdating});

        // Moved into the one that lives on (as a command keeps it), still one
        // hold: the empty one left behind gives nothing back.
        InhibitorHold kept = std::move(hold);
        hold = InhibitorHold();
        EXPECT_EQ(logind.waitForCount(0, std::chrono::milliseconds(300)), std::vector<Inhibitor>{kUpdating});
        EXPECT_TRUE(kept.held());
    }
    EXPECT_EQ(logind.waitForCount(0), std::vector<Inhibitor>{});
}

TEST(LogindInhibitor, EachHoldIsItsOwnAndReleaseLetsGoOfThatOneOnly)
{
    MockLogind logind;
    ASSERT_EQ(logind.error(), "");

    LogindInhibitor inhibitor;
    InhibitorHold first = inhibitor.hold(updateReason("GX485", "/dev/ttyUSB0"));
    InhibitorHold second = inhibitor.hold(updateReason("GX110", "/dev/ttyUSB1"));
    ASSERT_TRUE(first.held());
    ASSERT_TRUE(second.held());
    EXPECT_EQ(logind.inhibitors()->size(), 2U);

    first.release();
    first.release();
    EXPECT_FALSE(first.held());
    const Inhibitor gx110{kUpdating.what, kUpdating.who, "Updating the firmware of the GX110 on /dev/ttyUSB1",
                          kUpdating.mode};
    EXPECT_EQ(logind.waitForCount(1), std::vector<Inhibitor>{gx110});
    second.release();
    EXPECT_EQ(logind.waitForCount(0), std::vector<Inhibitor>{});
}

// Whatever keeps logind from giving a hold, the hold comes back not held,
// with one line that says why; nothing throws.
struct NoHoldCase {
    const char* name;
    bool withLogind;
    const char* inhibitCode; // what logind's Inhibit does instead, or nullptr
    const char* busAddress;  // in place of the mock's bus, or nullptr
    const char* noteHas;
};

void PrintTo(const NoHoldCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogindInhibitorWithoutHold : public ::testing::TestWithParam<NoHoldCase> {};

TEST_P(LogindInhibitorWithoutHold, SaysWhyInOneLine)
{
    const NoHoldCase& c = GetParam();
    MockLogind logind(c.withLogind);
    ASSERT_EQ(logind.error(), "");
    if (c.inhibitCode != nullptr) {
        ASSERT_EQ(logind.replaceInhibit(c.inhibitCode), "");
    }
    ScopedEnv address("DBUS_SYSTEM_BUS_ADDRESS");
    if (c.busAddress != nullptr) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", c.busAddress, 1);
    }

    LogindInhibitor inhibitor(std::chrono::milliseconds(500));
    const InhibitorHold hold = inhibitor.hold(updateReason("GX485", "/dev/ttyUSB0"));
    std::cout << c.name << ": " << hold.note() << "\n";
    EXPECT_FALSE(hold.held());
    EXPECT_NE(hold.note().find(c.noteHas), std::string::npos) << hold.note();
    EXPECT_EQ(hold.note().rfind("The computer is not kept awake during the update: ", 0), 0U) << hold.note();
    EXPECT_EQ(hold.note().find('\n'), std::string::npos) << hold.note();
    // A silent logind would keep the question waiting.
    if (c.withLogind && std::string(c.name) != "Silent") {
        EXPECT_EQ(logind.inhibitors(), std::vector<Inhibitor>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogindInhibitorWithoutHold,
    ::testing::Values(NoHoldCase{"NoSystemBus", false, nullptr, "unix:path=/nonexistent/quillon/system_bus_socket",
                                 "no system bus (No such file or directory)"},
                      NoHoldCase{"NoLogind", false, nullptr, nullptr, "logind is not running"},
                      NoHoldCase{"Refused", true,
                                 "raise dbus.exceptions.DBusException('Permission denied by the policy', "
                                 "name='org.freedesktop.DBus.Error.AccessDenied')",
                                 nullptr, "logind refused it (Permission denied by the policy)"},
                      NoHoldCase{"Silent", true, "import time\ntime.sleep(3)", nullptr, "logind did not answer"}),
    [](const ::testing::TestParamInfo<NoHoldCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillon

namespace quillon {
namespace {

// A whole Download of an emulated GX485 with logind's inhibitor: while the
// frames go, logind lists the hold, as `systemd-inhibit --list` would show
// it; once the transfer has ended, and after a failure, nothing is held.
TEST(LogindInhibitor, ADownloadHoldsItWhileItsFramesGo)
{
    MockLogind logind;
    ASSERT_EQ(logind.error(), "");
    LogindInhibitor inhibitor;
    const Inhibitor held{"sleep:idle:handle-lid-switch", "Quillon", "Updating the firmware of the GX485 on ttyUSB0",
                         "block"};
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the logger falls silent at frame 50" : "updated");
        LoggerProfile profile = loggerOf("GX485", "3.40");
        if (fails) {
            profile.silentFromFrame = 50;
        }
        HarnessOptions options;
        options.inhibitor = &inhibitor;
        DialogHarness h(profile, ConnectionMode::Usb, options);
        std::optional<std::vector<Inhibitor>> duringFrames;
        h.observer.onProgress = [&](const TransferProgress& progress) {
            if (progress.framesAcknowledged == 20 && !duringFrames) {
                duringFrames = logind.inhibitors();
            }
        };
        const CommandOutcome outcome = h.download();
        EXPECT_EQ(outcome.kind, fails ? OutcomeKind::TransferFailed : OutcomeKind::Updated);
        EXPECT_EQ(outcome.sleepNote, "");
        EXPECT_EQ(duringFrames, std::vector<Inhibitor>{held});
        EXPECT_EQ(logind.waitForCount(0), std::vector<Inhibitor>{});
    }
}

} // namespace
} // namespace quillon
