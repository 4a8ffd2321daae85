/*
 * Checks UpdaterApp in this process against a simulated world: a virtual clock, the logger
 * emulator behind simulated serial ports, a fake device list and embedded resources, which
 * SimWorld bundles into PlatformServices. The ProgramEnd cases start an app from a MemorySettings
 * store, let the operator act, press Exit, and expect exactly one save, made only once the app is
 * destroyed. That save turns the stored mode into the saved useUsbPort and comPort pair.
 * SingleInstance starts two apps on the same instance folder and expects the second to fail its
 * start, create no window, save nothing, and bring the first, minimised window forward.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QWidget>

#include <optional>

#include "gui/updater_app.h"
#include "tests/gui/window_rig.h"

namespace quillon::guitest {
namespace {

// What an UpdaterApp needs around it, on virtual time.
struct SimWorld {
    // ports takes references to logger and clock, which are declared above it and so are built
    // first; moving ports above them would hand it unbuilt objects.
    SimWorld() : logger(outdatedTiltLogger()), ports(logger, clock)
    {
        ports.addDevice("COM1:");
        ports.addDevice("ttyUSB0");
    }
    PlatformServices services() { return PlatformServices{clock, ports, devices, resources}; }

    VirtualClock clock;
    LoggerEmulator logger;
    SimSerialPortApi ports;
    FakeDeviceList devices;
    EmbeddedResources resources;
};

// Two apps given the same folder contend for one instance, which SingleInstance relies on.
UpdaterApp::InstanceOptions instanceIn(const QTemporaryDir& dir)
{
    UpdaterApp::InstanceOptions options;
    options.directory = dir.path();
    return options;
}

struct ExitCase {
    const char* name;
    // nullopt stands for a first start with nothing stored; StoredFiveIsUsb shows that a stored 5
    // is saved back as USB, that is useUsbPort 1 and comPort 0.
    std::optional<std::int32_t> storedUseUsb;
    void (*operatorAction)(MainWindow&);
    std::int32_t savedUseUsb;
    std::int32_t savedComPort;
};

class ProgramEnd : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProgramEnd, SettingsAreWrittenOnlyWhenTheProgramEnds)
{
    const ExitCase c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SimWorld world;
    MemorySettings store;
    store.values.useUsbPort = c.storedUseUsb;

    {
        // The store serves both as the source and as the save target; the braces end the app's
        // life so that the save made when it goes can be counted.
        UpdaterApp app(store, &store, instanceIn(dir));
        ASSERT_TRUE(app.initInstance(world.services()));
        MainWindow* window = app.mainWindow();
        ASSERT_NE(window, nullptr);
        window->show();
        c.operatorAction(*window);
        window->exitButton()->click();
        EXPECT_TRUE(spinUntil([&] { return !window->isVisible(); }));
        // Not yet: the settings go to the store at program end.
        EXPECT_EQ(store.saves, 0);
    }
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(store.values.useUsbPort, c.savedUseUsb);
    EXPECT_EQ(store.values.comPort, c.savedComPort);
    EXPECT_EQ(world.ports.openCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ProgramEnd,
    ::testing::Values(ExitCase{"FirstStartRs232", std::nullopt, [](MainWindow&) {}, 0, 1},
                      ExitCase{"SwitchedToUsb", 0, [](MainWindow& w) { w.usbRadio()->click(); }, 1, 0},
                      ExitCase{"StoredFiveIsUsb", 5, [](MainWindow&) {}, 1, 0},
                      ExitCase{"SwitchedToRs232", 1, [](MainWindow& w) { w.rs232Radio()->click(); }, 0, 1}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST(SingleInstance, SecondStartBringsTheFirstWindowForwardAndOpensNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SimWorld firstWorld;
    MemorySettings firstStore;
    UpdaterApp first(firstStore, &firstStore, instanceIn(dir));
    ASSERT_TRUE(first.initInstance(firstWorld.services()));
    EXPECT_TRUE(first.holdsInstanceLock());
    MainWindow* window = first.mainWindow();
    window->show();
    window->showMinimized();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == &other && window->isMinimized(); }));

    SimWorld secondWorld;
    MemorySettings secondStore;
    {
        UpdaterApp second(secondStore, &secondStore, instanceIn(dir));
        EXPECT_FALSE(second.initInstance(secondWorld.services()));
        EXPECT_EQ(second.mainWindow(), nullptr);
        EXPECT_FALSE(second.holdsInstanceLock());
        EXPECT_EQ(second.settings(), nullptr);
    }
    EXPECT_EQ(secondWorld.ports.openCount(), 0);
    // The second start writes nothing: no settings at all.
    EXPECT_EQ(secondStore.saves, 0);

    // The refused second start must restore and activate the first window, which was minimised
    // with other in front of it.
    EXPECT_TRUE(spinUntil([&] { return QApplication::activeWindow() == window && !window->isMinimized(); }))
        << "active: "
        << (QApplication::activeWindow() ? qPrintable(QApplication::activeWindow()->windowTitle()) : "none");
    EXPECT_TRUE(window->isVisible());
}

} // namespace
} // namespace quillon::guitest
