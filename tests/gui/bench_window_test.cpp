// The bench window in process: every row's logger emulated on a virtual
// clock of its own, so a whole bench runs in a second or two of real time.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/bench_window.h"
#include "platform/linux/sqlite_history.h"
#include "tests/gui/window_rig.h"
#include "tests/support/recording_inhibitor.h"
#include "tests/support/temp_folder.h"

namespace quillon::guitest {
namespace {

// The adapters a test plugs in and pulls out.
class FakeAdapters final : public AdapterSource {
public:
    std::vector<SeenAdapter> present() const override { return adapters; }
    // Hands back a copy of the current list, so the window never holds on to the vector that
    // plug() replaces.
    void plug(std::vector<SeenAdapter> now)
    {
        adapters = std::move(now);
        emit changed();
    }
    // Public so a test can seed the list before open() without emitting changed, as the adapter
    // test does.
    std::vector<SeenAdapter> adapters;
};

// One emulated logger behind one device, on a clock of its own: its runs
// take place on their own thread, and nothing else touches its time.
struct EmulatedLine {
    // Members are built in declaration order (clock, then logger, then ports), so ports gets a
    // logger and a clock that already exist. The profile decides how this logger behaves when a
    // row talks to it.
    explicit EmulatedLine(const std::string& device, LoggerProfile profile)
        : logger(std::move(profile)), ports(logger, clock)
    {
        // Makes the device name known to these ports, so an open of that name reaches this logger,
        // as the held-port test's own open shows.
        ports.addDevice(device);
        // The frames go at a pace the window can watch and stop.
        clock.realMsPerPause = 1;
    }
    VirtualClock clock;
    LoggerEmulator logger;
    SimSerialPortApi ports;
};

// Owns everything one bench test needs: a temp folder holding the history file, one emulated line
// per device, the shared device list and resources, a recording inhibitor, a scripted message-box
// answerer, and the window built by open(). folder is declared before history, so the history path
// in the constructor comes from a folder that already exists.
class BenchRig {
public:
    BenchRig() : history(std::make_unique<SqliteHistory>((folder.path() / "history.sqlite").string())) {}
    // The body runs before any member is destroyed. The window goes first, and queued events are
    // drained while the lines, history and inhibitor its rows point at are still alive.
    ~BenchRig()
    {
        window.reset();
        QCoreApplication::processEvents();
    }

    // Adding a device twice replaces its earlier line. The map holds unique_ptrs, so the returned
    // reference stays good whatever else is added. Add every device before open(), since the
    // window's line factory looks each one up with at().
    EmulatedLine& add(const std::string& device, LoggerProfile profile)
    {
        auto& line = lines[device];
        line = std::make_unique<EmulatedLine>(device, std::move(profile));
        return *line;
    }

    // Builds and shows the window over the rig's parts. With adapters null the rows come from
    // ports; with a source, tests pass an empty port list and the rows follow the adapters. atOnce
    // caps the rows run together: with 3 ports and atOnce 1, mostAtOnce(3) gives min(3, 1) = 1.
    void open(std::vector<std::string> ports, AdapterSource* adapters = nullptr, std::size_t atOnce = 64)
    {
        BenchWindow::Options options;
        // Each row the window makes gets a Line bound to that device's emulated logger; a port
        // that was never added throws std::out_of_range from at().
        options.lines = [this](const std::string& device) -> std::unique_ptr<BenchLine> {
            return std::make_unique<Line>(*this, *lines.at(device));
        };
        options.adapters = adapters;
        options.ports = std::move(ports);
        options.history = history.get();
        options.inhibitor = &inhibitor;
        options.mostAtOnce = [atOnce](std::size_t n) { return std::min(n, atOnce); };
        // Every message box goes to the script, which keeps the boxes shown and answers them from
        // script.answers, so no test blocks on a dialog.
        options.messageBoxes = [this](const std::string& text, BoxKind kind) { return script(text, kind); };
        window = std::make_unique<BenchWindow>(std::move(options));
        window->show();
        // Processing events once lets the window build its first rows before the test reads them.
        QCoreApplication::processEvents();
    }

    // Clicks the button and waits for the run it starts to end.
    bool run(QPushButton* button)
    {
        button->click();
        return waitForRunEnd();
    }
    bool waitForRunEnd() const
    {
        // Spins the event loop until the window reports no run. False means the limit passed with
        // a run still going, which every caller turns into a failed assertion.
        return spinUntil([this] { return !window->running(); }, 60000);
    }

    // Maps the device to its row index with find() and returns that row's entry; the device must
    // already have a row.
    const BenchEntry& row(const std::string& device) const
    {
        return window->rows().entry(*window->rows().find(device));
    }
    // Everything the history hands back for recent(0, ""), used to count the records runs left.
    // front() is the record the latest run wrote, which the adapter test relies on.
    std::vector<UpdateRecord> records() const { return history->recent(0, "").records; }

    TempFolder folder;
    std::map<std::string, std::unique_ptr<EmulatedLine>> lines;
    FakeDeviceList devices;
    EmbeddedResources resources;
    std::unique_ptr<SqliteHistory> history;
    RecordingInhibitor inhibitor;
    BoxScript script;
    std::unique_ptr<BenchWindow> window;

private:
    // Adapts an emulated line to the window's BenchLine. Each row gets its own clock and ports,
    // while the device list and resources belong to the rig and are shared by every row. It keeps
    // references, so the rig and its lines must outlive the window, which the rig's destructor
    // ensures.
    class Line final : public BenchLine {
    public:
        Line(BenchRig& rig, EmulatedLine& line) : rig_(rig), line_(line) {}
        PlatformServices services() override { return {line_.clock, line_.ports, rig_.devices, rig_.resources}; }

    private:
        BenchRig& rig_;
        EmulatedLine& line_;
    };
};

// The model most tests use, with only the version varying. Against the image the bench offers,
// 3.40 is updated to 3.50, 3.50 is current and 3.60 is newer.
LoggerProfile gx485(const std::string& version)
{
    return loggerOf("GX485", version);
}

TEST(BenchWindow, UpdateAllPutsEveryHealthyImageOnAndFailsOnlyTheFaultyRowsWithTheirReason)
{
    // One run over five rows with different faults: two healthy loggers, one that falls silent
    // from frame 100, one with no bootloader, and one that hangs up at frame 50.
    BenchRig rig;
    rig.add("/dev/bench/healthy-1", gx485("3.40"));
    rig.add("/dev/bench/healthy-2", loggerOf("JR4471K", "1.00"));
    LoggerProfile silent = gx485("3.40");
    // The logger stops answering at frame 100, so the row and the logger both count 99
    // acknowledged frames.
    silent.silentFromFrame = 100;
    rig.add("/dev/bench/silent", silent);
    LoggerProfile noBootloader = gx485("3.40");
    noBootloader.bootloaderPresent = false;
    rig.add("/dev/bench/no-bootloader", noBootloader);
    LoggerProfile pulled = gx485("3.40");
    pulled.hangUpAtFrame = 50;
    EmulatedLine& pulledLine = rig.add("/dev/bench/pulled", pulled);
    // With the line watched, the hang-up at frame 50 ends this row as failed, with at most 50
    // frames acknowledged and part of the image left on the logger.
    pulledLine.ports.watchLine(true);
    rig.open({"/dev/bench/healthy-1", "/dev/bench/healthy-2", "/dev/bench/silent", "/dev/bench/no-bootloader",
              "/dev/bench/pulled"});

    ASSERT_TRUE(rig.run(rig.window->updateAllButton()));

    for (const char* device : {"/dev/bench/healthy-1", "/dev/bench/healthy-2"}) {
        SCOPED_TRACE(device);
        // intact is the logger's own judgement of what it received; problem explains a false one
        // in the failure message.
        EXPECT_TRUE(rig.lines.at(device)->logger.verdict().intact) << rig.lines.at(device)->logger.verdict().problem;
        EXPECT_EQ(rig.row(device).row.outcome, "updated");
        EXPECT_EQ(BenchRows::loggerLeftText(rig.row(device).row.loggerLeft), "updated");
    }
    // The firmware column says what the logger ran and what it runs now.
    const QModelIndex firmware = rig.window->rows().index(
        static_cast<int>(*rig.window->rows().find("/dev/bench/healthy-1")), BenchRows::Firmware);
    EXPECT_EQ(rig.window->rows().data(firmware, Qt::DisplayRole).toString(), QStringLiteral("3.40 → 3.50"));
    const PortRow silentRow = rig.row("/dev/bench/silent").row;
    EXPECT_EQ(silentRow.outcome, "failed");
    EXPECT_EQ(silentRow.loggerLeft, "part_image");
    EXPECT_EQ(silentRow.framesAcknowledged, 99);
    EXPECT_EQ(rig.lines.at("/dev/bench/silent")->logger.verdict().frames, 99);

    const PortRow refused = rig.row("/dev/bench/no-bootloader").row;
    EXPECT_EQ(refused.outcome, "failed");
    EXPECT_EQ(refused.loggerLeft, "untouched");
    // The refused row's reason is in its tool tip, found case-insensitively as the word
    // bootloader.
    EXPECT_NE(BenchRows::tip(rig.row("/dev/bench/no-bootloader"))
                  .indexOf(QStringLiteral("bootloader"), 0, Qt::CaseInsensitive),
              -1);

    const PortRow gone = rig.row("/dev/bench/pulled").row;
    EXPECT_EQ(gone.outcome, "failed");
    EXPECT_EQ(gone.loggerLeft, "part_image");
    EXPECT_LE(gone.framesAcknowledged, 50);

    // Every run left its record, and every Download held the computer awake
    // only while it ran.
    EXPECT_EQ(rig.records().size(), 5U);
    // heldNow() of 0 means every hold taken during the run was let go.
    EXPECT_EQ(rig.inhibitor.heldNow(), 0);
    int holds = 0;
    for (const std::string& event : rig.inhibitor.events()) {
        // rfind at position 0 is a prefix test: only events beginning with "hold: " are counted.
        holds += event.rfind("hold: ", 0) == 0 ? 1 : 0;
    }
    EXPECT_GE(holds, 4);
}

TEST(BenchWindow, TheCheckBoxesAnswerTheReloadAndDowngradeQuestionsForTheWholeBench)
{
    BenchRig rig;
    rig.add("/dev/bench/current", gx485("3.50"));
    rig.add("/dev/bench/newer", gx485("3.60"));
    rig.open({"/dev/bench/current", "/dev/bench/newer"});

    // Unticked: no question is put to anyone, both are declined and say why.
    ASSERT_TRUE(rig.run(rig.window->updateAllButton()));
    // An empty boxes list shows the window decided from the unticked boxes alone and asked nobody.
    EXPECT_TRUE(rig.script.boxes.empty());
    const struct {
        const char* device;
        const char* box;
    } declined[] = {{"/dev/bench/current", "Reload the same version"}, {"/dev/bench/newer", "Allow downgrades"}};
    for (const auto& c : declined) {
        SCOPED_TRACE(c.device);
        const BenchEntry& entry = rig.row(c.device);
        EXPECT_EQ(entry.row.outcome, "declined");
        EXPECT_EQ(entry.row.loggerLeft, "untouched");
        EXPECT_NE(BenchRows::tip(entry).indexOf(QString::fromLatin1(c.box)), -1) << toStd(BenchRows::tip(entry));
        // transferStarted false means the declined logger never saw a transfer begin, which
        // matches loggerLeft untouched.
        EXPECT_FALSE(rig.lines.at(c.device)->logger.transferStarted());
    }

    // Ticked: the same bench is updated, each logger by its own question.
    rig.window->reloadBox()->setChecked(true);
    ASSERT_TRUE(rig.run(rig.window->updateAllButton()));
    EXPECT_EQ(rig.row("/dev/bench/current").row.outcome, "updated");
    EXPECT_EQ(rig.row("/dev/bench/newer").row.outcome, "declined");
    // With both boxes ticked, the 3.60 logger takes the older image and judges it intact.
    rig.window->downgradeBox()->setChecked(true);
    ASSERT_TRUE(rig.run(rig.window->updateAllButton()));
    EXPECT_EQ(rig.row("/dev/bench/newer").row.outcome, "updated");
    EXPECT_TRUE(rig.lines.at("/dev/bench/newer")->logger.verdict().intact);
}

TEST(BenchWindow, StopEndsEveryRowBetweenFramesAndEachRowSaysWhereItsLoggerIs)
{
    BenchRig rig;
    const std::vector<std::string> devices = {"/dev/bench/1", "/dev/bench/2", "/dev/bench/3"};
    for (const std::string& device : devices) {
        rig.add(device, gx485("3.40"));
    }
    rig.open(devices);
    rig.window->updateAllButton()->click();
    // Waits until the first row is at least 5 percent in, or already finished, so that Stop lands
    // mid-transfer.
    ASSERT_TRUE(spinUntil(
        [&] {
            const PortRow row = rig.row(devices[0]).row;
            return row.percent >= 5 || row.finished;
        },
        30000));
    // Mid-run the row already shows the firmware it found and its verdict.
    EXPECT_EQ(rig.row(devices[0]).row.versionFound, "3.40");
    EXPECT_EQ(rig.row(devices[0]).row.verdict, "outdated");
    // Stop is clicked while the run is going; waitForRunEnd then confirms every row has ended.
    rig.window->stopButton()->click();
    ASSERT_TRUE(rig.waitForRunEnd());

    for (const std::string& device : devices) {
        SCOPED_TRACE(device);
        const PortRow row = rig.row(device).row;
        const TransferVerdict heard = rig.lines.at(device)->logger.verdict();
        EXPECT_EQ(row.outcome, "stopped");
        EXPECT_FALSE(heard.complete);
        // The row's count of frames is the logger's own.
        EXPECT_EQ(row.framesAcknowledged, heard.frames);
        // Only a row whose logger took frames must say part_image. With no frames, the expectation
        // compares the row with itself, so it leaves loggerLeft to the window and bars only
        // updated, below.
        EXPECT_EQ(row.loggerLeft, heard.frames > 0 ? "part_image" : row.loggerLeft);
        EXPECT_NE(row.loggerLeft, "updated");
    }
    // No hold outlives a stopped run.
    EXPECT_EQ(rig.inhibitor.heldNow(), 0);
}

TEST(BenchWindow, AdaptersComeAndGoAndOnePluggedInDuringARunWaitsForTheNextOne)
{
    BenchRig rig;
    rig.add("/dev/ttyUSB0", gx485("3.40"));
    rig.add("/dev/ttyUSB1", gx485("3.40"));
    FakeAdapters adapters;
    adapters.adapters = {{"/dev/ttyUSB0", "FT1AAAA"}};
    // No named ports: every row comes from the adapter source, here one adapter with its serial.
    rig.open({}, &adapters);
    ASSERT_EQ(rig.window->rows().rowCount(), 1);
    EXPECT_EQ(rig.row("/dev/ttyUSB0").row.serial, "FT1AAAA");
    EXPECT_TRUE(rig.row("/dev/ttyUSB0").ticked);

    rig.window->updateAllButton()->click();
    // Plugging in during the run adds a ticked row that is not part of the run under way.
    adapters.plug({{"/dev/ttyUSB0", "FT1AAAA"}, {"/dev/ttyUSB1", "FT2BBBB"}});
    ASSERT_EQ(rig.window->rows().rowCount(), 2);
    EXPECT_TRUE(rig.row("/dev/ttyUSB1").ticked);
    EXPECT_FALSE(rig.row("/dev/ttyUSB1").inRun);
    ASSERT_TRUE(rig.waitForRunEnd());
    EXPECT_EQ(rig.row("/dev/ttyUSB0").row.outcome, "updated");
    // The late row was never run: it has no outcome, no lines reached its logger, and only
    // ttyUSB0's update was recorded.
    EXPECT_TRUE(rig.row("/dev/ttyUSB1").row.outcome.empty());
    EXPECT_EQ(rig.lines.at("/dev/ttyUSB1")->logger.linesReceived(), 0);
    EXPECT_EQ(rig.records().size(), 1U);

    // Pulled out: marked gone, and out of the next run; back: ticked again.
    adapters.plug({{"/dev/ttyUSB1", "FT2BBBB"}});
    EXPECT_FALSE(rig.row("/dev/ttyUSB0").present);
    EXPECT_FALSE(rig.row("/dev/ttyUSB0").ticked);
    // Row 0 is still ttyUSB0, and its Device column text carries gone.
    EXPECT_NE(rig.window->rows()
                  .data(rig.window->rows().index(0, BenchRows::Device), Qt::DisplayRole)
                  .toString()
                  .indexOf(QStringLiteral("gone")),
              -1);
    // Detect All runs only the ticked, present rows, so it writes just one more record, for
    // ttyUSB1.
    ASSERT_TRUE(rig.run(rig.window->detectAllButton()));
    EXPECT_EQ(rig.records().size(), 2U);
    EXPECT_EQ(rig.records().front().device, "/dev/ttyUSB1");
    // Another adapter under the same name: the row says nothing of the
    // logger that was updated through the first one.
    adapters.plug({{"/dev/ttyUSB0", "FT3CCCC"}, {"/dev/ttyUSB1", "FT2BBBB"}});
    // A new serial under the old name clears the row's outcome and model instead of carrying over
    // the earlier logger's result.
    EXPECT_TRUE(rig.row("/dev/ttyUSB0").present);
    EXPECT_TRUE(rig.row("/dev/ttyUSB0").ticked);
    EXPECT_EQ(rig.row("/dev/ttyUSB0").row.serial, "FT3CCCC");
    EXPECT_TRUE(rig.row("/dev/ttyUSB0").row.outcome.empty());
    EXPECT_TRUE(rig.row("/dev/ttyUSB0").row.model.empty());
}

TEST(BenchWindow, ACloseDuringARunAsksFirstAndYesStopsEveryRowAndSaysWhereEachLoggerIs)
{
    BenchRig rig;
    rig.add("/dev/bench/1", gx485("3.40"));
    rig.add("/dev/bench/2", gx485("3.40"));
    rig.open({"/dev/bench/1", "/dev/bench/2"});
    rig.window->updateAllButton()->click();
    // Waits until the first row is 2 percent in, so the close comes during a transfer.
    ASSERT_TRUE(spinUntil([&] { return rig.row("/dev/bench/1").row.percent >= 2; }, 30000));

    // Answering No to the exit warning keeps the run going and the window open.
    rig.script.answers = {MessageAnswer::No};
    rig.window->close();
    ASSERT_EQ(rig.script.boxes.size(), 1U);
    EXPECT_EQ(rig.script.boxes[0].kind, BoxKind::ExitWarning);
    EXPECT_TRUE(rig.window->running());
    EXPECT_FALSE(rig.window->closed());

    // Yes stops the run. The rig then expects three boxes: the first warning, this second one, and
    // an Information box listing each device with where its logger was left.
    rig.script.answers = {MessageAnswer::Yes};
    rig.window->close();
    ASSERT_TRUE(rig.waitForRunEnd());
    ASSERT_TRUE(spinUntil([&] { return rig.window->closed(); }));
    ASSERT_EQ(rig.script.boxes.size(), 3U);
    EXPECT_EQ(rig.script.boxes[2].kind, BoxKind::Information);
    for (const char* device : {"/dev/bench/1", "/dev/bench/2"}) {
        const PortRow row = rig.row(device).row;
        EXPECT_EQ(row.outcome, "stopped");
        // Each device's line in the Information box reads the device, a colon and a space, then
        // the same text the row's loggerLeft gives.
        EXPECT_NE(rig.script.boxes[2].text.find(std::string(device) + ": " +
                                                toStd(BenchRows::loggerLeftText(row.loggerLeft))),
                  std::string::npos)
            << rig.script.boxes[2].text;
    }
}

// A row on the RS232 cable updates the GX110 only, as the single window does;
// the cable is the operator's to choose for a named port, never for a row in
// a run.
TEST(BenchWindow, AnRs232RowUpdatesTheGx110AndNothingElse)
{
    BenchRig rig;
    // The GX110 profile is on RS232, so this row starts on that cable.
    rig.add("/dev/ttyS0", loggerOf("GX110", "1.50", ConnectionMode::Rs232));
    rig.add("/dev/bench/usb-logger-on-rs232", gx485("3.40"));
    rig.open({"/dev/ttyS0", "/dev/bench/usb-logger-on-rs232"});
    BenchRows& rows = rig.window->rows();
    EXPECT_EQ(rig.row("/dev/ttyS0").mode, ConnectionMode::Rs232);
    ASSERT_EQ(rig.row("/dev/bench/usb-logger-on-rs232").mode, ConnectionMode::Usb);
    // The operator sets the USB logger's row to RS232 before the run; setData must accept this
    // while no run is going.
    ASSERT_TRUE(rows.setData(rows.index(1, BenchRows::Cable), static_cast<int>(ConnectionMode::Rs232), Qt::EditRole));

    rig.window->updateAllButton()->click();
    // During the run, the Cable cell is not editable.
    EXPECT_FALSE(rows.flags(rows.index(1, BenchRows::Cable)) & Qt::ItemIsEditable);
    ASSERT_TRUE(rig.waitForRunEnd());

    EXPECT_EQ(rig.row("/dev/ttyS0").row.outcome, "updated");
    EXPECT_TRUE(rig.lines.at("/dev/ttyS0")->logger.verdict().intact);
    const BenchEntry& refused = rig.row("/dev/bench/usb-logger-on-rs232");
    // The USB logger on the RS232 cable is refused before any transfer, and its tip names the
    // cable.
    EXPECT_NE(refused.row.outcome, "updated");
    EXPECT_EQ(refused.row.loggerLeft, "untouched");
    EXPECT_NE(BenchRows::tip(refused).indexOf(QStringLiteral("not updated on the RS232 cable")), -1)
        << toStd(BenchRows::tip(refused));
    EXPECT_FALSE(rig.lines.at("/dev/bench/usb-logger-on-rs232")->logger.transferStarted());
}

// A port another program holds fails its own row with the reason; a history
// that cannot be written costs each row a note, and the updates go on.
TEST(BenchWindow, APortHeldElsewhereFailsItsRowAndAnUnwritableHistoryStopsNoUpdate)
{
    BenchRig rig;
    // A file where the history's folder should be: not even root writes there.
    std::ofstream(rig.folder.path() / "state") << "not a folder";
    // Replaced before open(), so the window gets this history, whose folder path is a plain file.
    rig.history = std::make_unique<SqliteHistory>((rig.folder.path() / "state" / "history.sqlite").string());
    rig.add("/dev/bench/free", gx485("3.40"));
    EmulatedLine& held = rig.add("/dev/bench/held", gx485("3.40"));
    OpenFailure why = OpenFailure::None;
    // The test holds the port itself before the window opens, so the row's own open finds it busy.
    const std::unique_ptr<SerialPort> holder = held.ports.open("/dev/bench/held", why);
    ASSERT_NE(holder, nullptr);
    rig.open({"/dev/bench/free", "/dev/bench/held"});

    ASSERT_TRUE(rig.run(rig.window->updateAllButton()));
    const BenchEntry& busy = rig.row("/dev/bench/held");
    EXPECT_EQ(busy.row.outcome, "failed");
    EXPECT_EQ(busy.row.loggerLeft, "untouched");
    EXPECT_NE(BenchRows::tip(busy).indexOf(QStringLiteral("another program")), -1) << toStd(BenchRows::tip(busy));
    // linesReceived of 0: nothing reached the held logger.
    EXPECT_EQ(held.logger.linesReceived(), 0);

    const BenchEntry& free = rig.row("/dev/bench/free");
    EXPECT_EQ(free.row.outcome, "updated");
    EXPECT_TRUE(rig.lines.at("/dev/bench/free")->logger.verdict().intact);
    // The failed history write leaves a note in the free row's tip, yet its update still ends as
    // updated.
    EXPECT_NE(BenchRows::tip(free).indexOf(QStringLiteral("history")), -1) << toStd(BenchRows::tip(free));
}

TEST(BenchWindow, RowsBeyondTheRunLimitWaitTheirTurnAndSaySo)
{
    BenchRig rig;
    const std::vector<std::string> devices = {"/dev/bench/1", "/dev/bench/2", "/dev/bench/3"};
    for (const std::string& device : devices) {
        rig.add(device, gx485("3.50"));
    }
    // The same port named twice is one row.
    rig.open({devices[0], devices[1], devices[2], devices[1]}, nullptr, 1);
    ASSERT_EQ(rig.window->rows().rowCount(), 3);
    // The summary names the port that was named twice.
    EXPECT_NE(rig.window->summary().indexOf(QStringLiteral("/dev/bench/2")), -1) << toStd(rig.window->summary());

    rig.window->detectAllButton()->click();
    // Checked right after the click: with one row at a time, the third row is still waiting and
    // its result text says so.
    EXPECT_TRUE(BenchRows::resultText(rig.row(devices[2]).row).startsWith(QStringLiteral("Waiting its turn")));
    ASSERT_TRUE(rig.waitForRunEnd());
    for (const std::string& device : devices) {
        // Each 3.50 logger is current, so Detect reports current as both outcome and verdict.
        EXPECT_EQ(rig.row(device).row.outcome, "current");
        EXPECT_EQ(rig.row(device).row.verdict, "current");
    }
}

} // namespace
} // namespace quillon::guitest
