// The bench window fed by udev as umockdev fakes it: an FT232R plugged in
// gets its row, ticked, and pulling it out marks the row gone, each from the
// announcement the event loop delivers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>

#include <cstdio>
#include <memory>
#include <string>

#include "gui/bench_window.h"
#include "gui/udev_adapter_source.h"
#include "tests/udev/usb_testbed.h"

namespace quillon {
namespace {

constexpr int kGenerousMs = 5000;

// Lets the event loop deliver the announcement and the window take it; the
// milliseconds it took are printed for the reader, never judged.
bool rowFollows(QSignalSpy& spy, const QElapsedTimer& since, const char* what)
{
    if (!spy.wait(kGenerousMs)) {
        return false;
    }
    QCoreApplication::processEvents();
    std::printf("bench row %.1f ms after %s\n", static_cast<double>(since.nsecsElapsed()) / 1e6, what);
    return true;
}

TEST(BenchWindowUdev, AnAdapterPluggedInGetsATickedRowAndPulledOutIsMarkedGone)
{
    UsbTestbed bed;
    UdevAdapterSource source("/sys", "/dev", bed.udevRunDir());
    ASSERT_TRUE(source.trouble().isEmpty()) << source.trouble().toStdString();
    BenchWindow::Options options;
    // No run is started here: no line is ever asked for.
    options.lines = [](const std::string&) -> std::unique_ptr<BenchLine> { return nullptr; };
    options.adapters = &source;
    BenchWindow window(std::move(options));
    ASSERT_EQ(window.rows().rowCount(), 0);

    QSignalSpy spy(&source, &AdapterSource::changed);
    QElapsedTimer since;
    since.start();
    const auto adapter = UsbTestbed::ft232r("1-2", "ttyUSB0", "FTBENCH1");
    const std::string tty = bed.plug(adapter);
    ASSERT_FALSE(tty.empty()) << bed.lastError();
    ASSERT_TRUE(rowFollows(spy, since, "plug-in"));
    ASSERT_EQ(window.rows().rowCount(), 1);
    const BenchEntry& row = window.rows().entry(0);
    EXPECT_EQ(row.device, "/dev/ttyUSB0");
    EXPECT_EQ(row.row.serial, "FTBENCH1");
    EXPECT_TRUE(row.present);
    EXPECT_TRUE(row.ticked);
    EXPECT_TRUE(window.updateAllButton()->isEnabled());

    spy.clear();
    since.restart();
    bed.pull(adapter, tty);
    ASSERT_TRUE(rowFollows(spy, since, "pull-out"));
    ASSERT_EQ(window.rows().rowCount(), 1);
    EXPECT_FALSE(window.rows().entry(0).present);
    EXPECT_FALSE(window.rows().entry(0).ticked);
    EXPECT_FALSE(window.updateAllButton()->isEnabled());
}

} // namespace
} // namespace quillon
