// quillon: the firmware updater's window.
//
//   quillon                      the window, as the operator uses it
//   quillon --port DEVICE        talk to DEVICE instead of the connection
//                                mode's own port (a logger emulator's
//                                pseudo-terminal, an odd adapter)
//   quillon --screenshot FILE    start up without a display, save the
//                                window as a PNG picture and end; the
//                                settings are read but not written
//   quillon --version            the release, and end

#include <QApplication>
#include <QCommandLineParser>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "firmware/firmware_image.h"
#include "gui/main_window.h"
#include "gui/updater_app.h"
#include "platform/linux/linux_serial_port.h"
#include "platform/linux/settings_dir.h"
#include "platform/linux/settings_file_store.h"
#include "platform/linux/sqlite_history.h"
#include "platform/linux/standard_descriptors.h"
#include "platform/linux/stoppable_clock.h"
#include "platform/linux/sysfs_device_list.h"
#include "quillon_version.h"
#include "resources/embedded_resources.h"

namespace {
using namespace quillon;

// Before QApplication exists: the screenshot, the help text and the version
// need no display, so the offscreen platform is chosen before Qt looks for one.
bool needsNoDisplay(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--screenshot") == 0 || std::strncmp(arg, "--screenshot=", 13) == 0 ||
            std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help-all") == 0 ||
            std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0)
            return true;
    }
    return false;
}

bool saveScreenshot(MainWindow& window, const QString& file)
{
    window.show();
    QApplication::processEvents();
    const QImage picture = window.grab().toImage();
    const bool saved = picture.save(file, "PNG");
    if (!saved)
        std::fprintf(stderr, "quillon: cannot write %s\n", qPrintable(file));
    window.close();
    return saved;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything is opened: a port must never become standard output.
    if (!quillon::openStandardDescriptors())
        return 1;
    if (needsNoDisplay(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    // The desktop entry's name: a Wayland desktop finds the icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tarvek_instruments.Quillon"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Firmware updater for Tarvek Instruments data loggers."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Use DEVICE instead of the connection mode's own port."),
                                        QStringLiteral("DEVICE"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                              QStringLiteral("Save the window after start-up as a PNG file and end."),
                                              QStringLiteral("FILE"));
    parser.addOption(portOption);
    parser.addOption(screenshotOption);
    parser.process(application);
    const bool screenshot = parser.isSet(screenshotOption);

    StoppableClock clock;
    LinuxSerialPortApi ports;
    SysfsDeviceList devices;
    EmbeddedResources resources;

    const std::string settingsDir = defaultSettingsDir();
    SettingsFileStore settingsFile(settingsDir);

    UpdaterApp::InstanceOptions instance;
    instance.directory = UpdaterApp::defaultInstanceDirectory(QString::fromStdString(settingsDir));
    instance.checkSingleInstance = !screenshot;
    // The picture leaves the stored settings as they are.
    UpdaterApp updater(settingsFile, screenshot ? nullptr : &settingsFile, instance);

    MainWindow::MessageBoxHandler messageBoxes;
    if (screenshot) {
        // Nobody is there to answer: say what the box said and go on.
        messageBoxes = [](const std::string& text, std::uint32_t type) {
            std::fprintf(stderr, "quillon: message: %s\n", text.c_str());
            return mb::hasYesNo(type) ? MessageAnswer::No : MessageAnswer::Ok;
        };
    }
    MainWindow::Options windowOptions;
    windowOptions.pauses = &clock;
    // The picture runs no command; the history stays untouched.
    if (!screenshot && !defaultHistoryPath().empty())
        windowOptions.history = std::make_unique<SqliteHistory>();
    if (!updater.initInstance(PlatformServices{clock, ports, devices, resources}, std::move(windowOptions),
                              messageBoxes))
        return 0;
    if (parser.isSet(portOption))
        updater.mainWindow()->dialog().setPortOverride(parser.value(portOption).toStdString());
    for (const int id : embeddedFirmwareIds()) {
        if (resources.isStandIn(kFirmwareResourceType, id)) {
            updater.mainWindow()->showStandInNotice();
            break;
        }
    }

    if (screenshot)
        return saveScreenshot(*updater.mainWindow(), parser.value(screenshotOption)) ? 0 : 1;

    updater.run();
    return 0;
}
