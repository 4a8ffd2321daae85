// quillon: the firmware updater's window.
//
//   quillon                      the window, as the operator uses it
//   quillon --port DEVICE        talk to DEVICE instead of the connection
//                                mode's own port (a logger emulator's
//                                pseudo-terminal, an odd adapter)
//   quillon --screenshot FILE    start up without a display, save the
//                                window as a PNG picture and end; the
//                                settings are read but not written
//   quillon --bench              the bench window: every FTDI adapter
//                                plugged in, one row each, updated at once
//   quillon --bench --port DEVICE...
//                                the bench with ports that are not FTDI
//                                adapters (RS232 cables, emulated loggers)
//   quillon --version            the release, and end

#include <QApplication>
#include <QCommandLineParser>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "firmware/firmware_image.h"
#include "gui/bench_app.h"
#include "gui/main_window.h"
#include "gui/updater_app.h"
#include "platform/linux/linux_serial_port.h"
#include "platform/linux/logind_inhibitor.h"
#include "platform/linux/settings_dir.h"
#include "platform/linux/settings_file_store.h"
#include "platform/linux/sha256_digest.h"
#include "platform/linux/sqlite_history.h"
#include "platform/linux/standard_descriptors.h"
#include "platform/linux/stoppable_clock.h"
#include "platform/linux/sysfs_device_list.h"
#include "quillon_version.h"
#include "resources/embedded_resources.h"

namespace {
using namespace quillon;

// The window's options. Read once before QApplication exists and, when that
// finds something it does not know, again after QApplication has taken Qt's
// own options (-platform, -style, ...) off the line.
struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("Use DEVICE instead of the connection mode's own port; with "
                                           "--bench, add DEVICE to the bench (repeatable)."),
                            QStringLiteral("DEVICE")};
    QCommandLineOption bench{QStringLiteral("bench"),
                             QStringLiteral("Open the bench window: update every logger plugged in at once.")};
    QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                  QStringLiteral("Save the window after start-up as a PNG file and end."),
                                  QStringLiteral("FILE")};

    CommandLine()
    {
        parser.setApplicationDescription(QStringLiteral("Firmware updater for Tarvek Instruments data loggers."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(port);
        parser.addOption(bench);
        parser.addOption(screenshot);
    }

    // What is wrong with the line, or an empty text.
    QString read(const QStringList& arguments)
    {
        if (!parser.parse(arguments))
            return parser.errorText();
        if (!parser.positionalArguments().isEmpty())
            return QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst());
        return {};
    }
};

// The fault and where the options are, status 2: the usage text would bury
// the one line that matters.
int usageError(const QString& error)
{
    std::fprintf(stderr, "quillon: %s\nTry 'quillon --help' for the options.\n", qPrintable(error));
    return 2;
}

// An option Qt itself takes: QApplication removes it from the line.
bool isQtOption(const QString& arg)
{
    static const QStringList kQtOptions = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("reverse"),
        QStringLiteral("session"),         QStringLiteral("display"),
        QStringLiteral("geometry"),        QStringLiteral("style"),
        QStringLiteral("stylesheet"),      QStringLiteral("widgetcount"),
        QStringLiteral("qmljsdebugger"),   QStringLiteral("nograb"),
        QStringLiteral("dograb"),          QStringLiteral("sync"),
    };
    QString name = arg;
    while (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    return kQtOptions.contains(name.section(QLatin1Char('='), 0, 0));
}

// Before QApplication exists: the screenshot and the help text need no
// display, so the offscreen platform is chosen before Qt looks for one.
bool needsNoDisplay(const CommandLine& line)
{
    return line.parser.isSet(line.screenshot) || line.parser.isSet(QStringLiteral("help")) ||
           line.parser.isSet(QStringLiteral("help-all"));
}

// The bench window's start: its ports and, for a picture, the file.
BenchStart benchStart(const CommandLine& line)
{
    BenchStart start;
    for (const QString& device : line.parser.values(line.port))
        start.ports.push_back(device.toStdString());
    if (line.parser.isSet(line.screenshot))
        start.screenshot = line.parser.value(line.screenshot);
    return start;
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

    // The version and a usage error are printed before Qt starts a platform:
    // they print nothing else (a platform started without XDG_RUNTIME_DIR,
    // for one, warns about it) and need no display.
    CommandLine line;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString early = line.read(arguments);
    const bool helpAsked = line.parser.isSet(QStringLiteral("help")) || line.parser.isSet(QStringLiteral("help-all"));
    if (early.isEmpty() && line.parser.isSet(QStringLiteral("version")) && !helpAsked) {
        std::printf("quillon %s\n", kVersion);
        return 0;
    }
    const bool qtOptionGiven = std::any_of(arguments.begin() + 1, arguments.end(), isQtOption);
    if (!early.isEmpty() && !qtOptionGiven)
        return usageError(early);
    if (early.isEmpty() && needsNoDisplay(line))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    // The desktop entry's name: a Wayland desktop finds the icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tarvek_instruments.Quillon"));
    // The class in the window's WM_CLASS on X11, which desktops match with
    // the entry's StartupWMClass: fixed, so a renamed or linked program is
    // still tied to its launcher.
    QCoreApplication::setApplicationName(QStringLiteral("quillon"));

    // Qt's own options are gone from the line now.
    if (const QString error = line.read(QCoreApplication::arguments()); !error.isEmpty())
        return usageError(error);
    if (line.parser.isSet(QStringLiteral("help")) || line.parser.isSet(QStringLiteral("help-all")))
        line.parser.showHelp(0);
    if (line.parser.isSet(QStringLiteral("version"))) {
        std::printf("quillon %s\n", kVersion);
        return 0;
    }
    QCommandLineParser& parser = line.parser;
    const QCommandLineOption& portOption = line.port;
    const QCommandLineOption& screenshotOption = line.screenshot;
    const bool screenshot = parser.isSet(screenshotOption);

    if (parser.isSet(line.bench))
        return runBenchWindow(benchStart(line));

    StoppableClock clock;
    LinuxSerialPortApi ports;
    SysfsDeviceList devices;
    EmbeddedResources resources;
    // Outlives the window: a Download on the commands' thread holds it.
    LogindInhibitor inhibitor;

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
        messageBoxes = [](const std::string& text, BoxKind kind) {
            std::fprintf(stderr, "quillon: message: %s\n", text.c_str());
            return hasYesNo(kind) ? MessageAnswer::No : MessageAnswer::Ok;
        };
    }
    MainWindow::Options windowOptions;
    windowOptions.pauses = &clock;
    // The picture runs no command; the history stays untouched.
    if (!screenshot && !defaultHistoryPath().empty())
        windowOptions.history = std::make_unique<SqliteHistory>();
    if (parser.isSet(portOption))
        windowOptions.port = parser.value(portOption).toStdString();
    PlatformServices services{clock, ports, devices, resources};
    services.imageDigest = [](const std::uint8_t* bytes, std::size_t length) { return sha256Hex(bytes, length); };
    services.inhibitor = &inhibitor;
    if (!updater.initInstance(std::move(services), std::move(windowOptions), messageBoxes))
        return 0;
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
