#include "gui/udev_adapter_source.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/udev_monitor.h"
#include "tests/udev/usb_testbed.h"

namespace quillon {

void PrintTo(const SeenAdapter& a, std::ostream* os)
{
    *os << a.device << " (" << a.serial << ")";
}

namespace {

// What the event loop is given to deliver an announcement that is already
// waiting: far beyond what it takes, only so a fault fails instead of
// hanging.
constexpr int kGenerousMs = 5000;

// Runs the event loop until the source says its list changed. How long that
// took after the device was plugged in or pulled out is recorded for the
// reader, never judged.
bool changedFromTheEventLoop(QSignalSpy& spy, const QElapsedTimer& since, const char* what)
{
    if (!spy.wait(kGenerousMs)) {
        return false;
    }
    const long long us = since.nsecsElapsed() / 1000;
    ::testing::Test::RecordProperty(what, std::to_string(us) + " us");
    std::printf("changed() %lld us after %s\n", us, what);
    return true;
}

class UdevMonitorTest : public ::testing::Test {
protected:
    UsbTestbed bed_;
};

TEST_F(UdevMonitorTest, TakesEveryWaitingAnnouncementAndSaysWhetherATtyWasAmongThem)
{
    UdevMonitor monitor(bed_.udevRunDir());
    ASSERT_TRUE(monitor.ok()) << monitor.error();
    EXPECT_TRUE(monitor.error().empty());
    EXPECT_GE(monitor.fd(), 0);

    // umockdev hands each announcement to the monitor's socket before it
    // returns, so what is asked here is waiting already: no timing.
    EXPECT_FALSE(monitor.takeEvents()) << "nothing waits: returns at once";

    UsbTestbed::Device mouse{"1-5", "046d", "c077", "", "usbhid", "", false};
    ASSERT_FALSE(bed_.plug(mouse).empty()) << bed_.lastError();
    EXPECT_FALSE(monitor.takeEvents()) << "a USB device without a tty";

    const auto adapter = UsbTestbed::ft232r("1-2", "ttyUSB0", "A10K3X");
    const std::string tty = bed_.plug(adapter);
    ASSERT_FALSE(tty.empty()) << bed_.lastError();
    EXPECT_TRUE(monitor.takeEvents()) << "the adapter's tty came";
    EXPECT_FALSE(monitor.takeEvents()) << "every announcement was taken the first time";

    for (const char* action : {"change", "bind", "remove", "add"}) {
        SCOPED_TRACE(action);
        bed_.announce(tty, action);
        EXPECT_TRUE(monitor.takeEvents());
        EXPECT_FALSE(monitor.takeEvents());
    }

    // Several at once are taken in one call. (umockdev's stand-in for the
    // netlink socket holds only as many as the system's datagram queue,
    // often 10; udev's own socket holds far more.)
    for (int i = 0; i < 8; ++i) {
        bed_.announce(tty, "change");
    }
    EXPECT_TRUE(monitor.takeEvents());
    EXPECT_FALSE(monitor.takeEvents());
}

TEST_F(UdevMonitorTest, WithoutARunningUdevTheMonitorIsNotMadeAndSaysWhy)
{
    UdevMonitor monitor(bed_.udevRunDir() + "/gone");
    EXPECT_FALSE(monitor.ok());
    EXPECT_EQ(monitor.fd(), -1);
    EXPECT_NE(monitor.error().find("udev is not running"), std::string::npos) << monitor.error();
    EXPECT_NE(monitor.error().find("/gone/control"), std::string::npos) << monitor.error();

    ASSERT_FALSE(bed_.plug(UsbTestbed::ft232r("1-2", "ttyUSB0", "A10K3X")).empty()) << bed_.lastError();
    EXPECT_FALSE(monitor.takeEvents());
}

class UdevAdapterSourceTest : public ::testing::Test {
protected:
    UsbTestbed bed_;
};

TEST_F(UdevAdapterSourceTest, AnAdapterPluggedInIsPresentAndAnnouncedFromTheEventLoop)
{
    UdevAdapterSource source("/sys", "/dev", bed_.udevRunDir());
    ASSERT_TRUE(source.trouble().isEmpty()) << source.trouble().toStdString();
    EXPECT_TRUE(source.present().empty());
    QSignalSpy changed(&source, &AdapterSource::changed);

    QElapsedTimer since;
    since.start();
    ASSERT_FALSE(bed_.plug(UsbTestbed::ft232r("1-4", "ttyUSB3", "A10K3X")).empty()) << bed_.lastError();
    ASSERT_TRUE(changedFromTheEventLoop(changed, since, "plug-in"));
    EXPECT_EQ(source.present(), (std::vector<SeenAdapter>{{"/dev/ttyUSB3", "A10K3X"}}));

    // A second one, numbered lower and without a serial number, comes first.
    changed.clear();
    since.restart();
    ASSERT_FALSE(bed_.plug(UsbTestbed::ft232r("1-2", "ttyUSB1", "")).empty()) << bed_.lastError();
    ASSERT_TRUE(changedFromTheEventLoop(changed, since, "second-plug-in"));
    EXPECT_EQ(source.present(), (std::vector<SeenAdapter>{{"/dev/ttyUSB1", ""}, {"/dev/ttyUSB3", "A10K3X"}}));
}

TEST_F(UdevAdapterSourceTest, AnAdapterPulledOutIsGoneAndAnnounced)
{
    const auto kept = UsbTestbed::ft232r("1-2", "ttyUSB0", "FT5X1ABC");
    const auto pulled = UsbTestbed::ft232r("1-3", "ttyUSB1", "A10K3X");
    ASSERT_FALSE(bed_.plug(kept).empty()) << bed_.lastError();
    const std::string pulledTty = bed_.plug(pulled);
    ASSERT_FALSE(pulledTty.empty()) << bed_.lastError();

    // Made after the plug-ins: it hears only what comes later.
    UdevAdapterSource source("/sys", "/dev", bed_.udevRunDir());
    EXPECT_EQ(source.present(), (std::vector<SeenAdapter>{{"/dev/ttyUSB0", "FT5X1ABC"}, {"/dev/ttyUSB1", "A10K3X"}}));
    QSignalSpy changed(&source, &AdapterSource::changed);

    QElapsedTimer since;
    since.start();
    bed_.pull(pulled, pulledTty);
    ASSERT_TRUE(changedFromTheEventLoop(changed, since, "pull-out"));
    EXPECT_EQ(source.present(), (std::vector<SeenAdapter>{{"/dev/ttyUSB0", "FT5X1ABC"}}));
}

TEST_F(UdevAdapterSourceTest, TtysOfOtherDriversAreNoAdapters)
{
    UdevAdapterSource source("/sys", "/dev", bed_.udevRunDir());
    QSignalSpy changed(&source, &AdapterSource::changed);
    const UsbTestbed::Device others[] = {
        {"1-3", "067b", "2303", "PL1", "pl2303", "ttyUSB0", true},       // named like an adapter
        {"1-4", "2341", "0043", "7563331", "cdc_acm", "ttyACM0", false}, // a modem or a board
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.driver);
        changed.clear();
        QElapsedTimer since;
        since.start();
        ASSERT_FALSE(bed_.plug(other).empty()) << bed_.lastError();
        // A tty came, so the list is read again; it finds no adapter.
        ASSERT_TRUE(changedFromTheEventLoop(changed, since, other.driver.c_str()));
        EXPECT_TRUE(source.present().empty());
    }
}

TEST_F(UdevAdapterSourceTest, WithoutAMonitorTheTroubleIsSaidAndTheListStillRead)
{
    ASSERT_FALSE(bed_.plug(UsbTestbed::ft232r("1-2", "ttyUSB0", "A10K3X")).empty()) << bed_.lastError();

    UdevAdapterSource source("/sys", "/dev", bed_.udevRunDir() + "/gone");
    const std::string trouble = source.trouble().toStdString();
    EXPECT_NE(trouble.find("opened again"), std::string::npos) << trouble;
    EXPECT_NE(trouble.find("udev is not running"), std::string::npos) << trouble;
    EXPECT_EQ(source.present(), (std::vector<SeenAdapter>{{"/dev/ttyUSB0", "A10K3X"}}));
}

} // namespace
} // namespace quillon
