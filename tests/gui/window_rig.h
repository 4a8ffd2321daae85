#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/update_controller.h"
#include "app/updater_settings.h"
#include "gui/main_window.h"
#include "resources/embedded_resources.h"
#include "sim/logger_emulator.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/fake_device_list.h"
#include "tests/support/memory_settings.h"
#include "tests/support/sim_serial_port.h"
#include "tests/support/virtual_clock.h"

namespace quillon::guitest {

struct Box {
    std::string text;
    BoxKind kind;
};

// Scripts the window's message boxes: records each, runs what the test wants
// to happen while it is open, and answers from a queue. A question nobody
// scripted an answer for is a test failure (answered No).
class BoxScript {
public:
    MessageAnswer operator()(const std::string& text, BoxKind kind)
    {
        boxes.push_back({text, kind});
        if (whileOpen)
            whileOpen(boxes.back());
        if (!hasYesNo(kind))
            return MessageAnswer::Ok;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return MessageAnswer::No;
        }
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<Box> boxes;
    std::deque<MessageAnswer> answers;
    std::function<void(const Box&)> whileOpen;
};

// The window on virtual time, wired to one emulated logger through the
// simulated ports ("COM1:" and the adapter "ttyUSB0"), with settings in
// memory. The window is started up and shown (offscreen).
class WindowRig {
public:
    struct Options {
        // The useUSBPort value found in the settings; none: a first start.
        std::optional<std::int32_t> storedUseUsb = 1;
        ImageBufferAllocator allocateImage = allocateImageBuffer;
        // Where the adapter doctor looks.
        DoctorRoots doctorRoots = {};
    };

    explicit WindowRig(LoggerProfile profile) : WindowRig(std::move(profile), Options{}) {}
    WindowRig(LoggerProfile profile, Options options) : logger(std::move(profile)), ports(logger, clock)
    {
        ports.addDevice("COM1:");
        ports.addDevice("ttyUSB0");
        // The frames go at a pace the window's thread can watch.
        clock.realMsPerPause = 1;
        store.values.useUsbPort = options.storedUseUsb;
        settings = std::make_unique<UpdaterSettings>(store);
        PlatformServices services{clock, ports, devices, resources, std::move(options.allocateImage)};
        MainWindow::Options windowOptions;
        windowOptions.doctorRoots = std::move(options.doctorRoots);
        window = std::make_unique<MainWindow>(services, *settings, std::move(windowOptions));
        window->setMessageBoxHandler([this](const std::string& text, BoxKind kind) { return script(text, kind); });
        window->initDialog();
        window->show();
        QCoreApplication::processEvents();
    }

    ~WindowRig()
    {
        window.reset();
        // Whatever a test left pending must not reach the next test's window.
        QCoreApplication::processEvents();
    }

    // Runs the event loop until the command (and its transfer) has ended;
    // the controller's thread has then let go of the clock, the ports and
    // the emulator, and the test may look at them.
    bool waitForCommandEnd(int limitMs = 60000);

    // Clicks a command button and waits for the command to end.
    bool runCommand(QAbstractButton* button)
    {
        button->click();
        return waitForCommandEnd();
    }

    VirtualClock clock;
    LoggerEmulator logger;
    SimSerialPortApi ports;
    FakeDeviceList devices;
    EmbeddedResources resources;
    MemorySettings store;
    std::unique_ptr<UpdaterSettings> settings;
    BoxScript script;
    std::unique_ptr<MainWindow> window;
};

// Runs the event loop until done() or the real-time limit passes.
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline bool WindowRig::waitForCommandEnd(int limitMs)
{
    return spinUntil([this] { return !window->commandRunning(); }, limitMs);
}

// A logger whose firmware is older than the carried one, with a small image:
// a Download goes straight to the transfer without a question.
inline LoggerProfile outdatedTiltLogger()
{
    return loggerOf("JR4471K", "1.00");
}

inline std::string toStd(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace quillon::guitest
