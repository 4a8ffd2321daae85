/*
 * Tests the history tab, the read-only table of past update records, against real SQLite history
 * files and a gated in-memory history. A fixture writes four records into a history under a temp
 * folder, out of time order, and each test builds a HistoryTab on it. The tab reads on its own and
 * signals refreshed, so every test calls waitForLook before reading the table. shownColumn reads
 * through the view's model, so what it returns reflects the filter and sort in effect.
 */
#include "gui/history_tab.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/history_csv.h"
#include "platform/linux/sqlite_history.h"
#include "tests/support/temp_folder.h"

namespace quillon::guitest {
namespace {

namespace fs = std::filesystem;

// Builds one record from four fields. An empty serial makes an RS232 record on COM1: with no USB
// ids; any other serial makes a USB record on ttyUSB0. A download gets a fixed 4096-byte, 4-frame
// update to 3.50; any other command is a current Detect that leaves image, frames and bytes unset.
UpdateRecord recordOf(const char* time, const char* command, const char* model, const char* serial)
{
    UpdateRecord r;
    r.time = time;
    r.frontEnd = "window";
    r.command = command;
    r.connectionMode = serial[0] != '\0' ? "usb" : "rs232";
    r.device = serial[0] != '\0' ? "ttyUSB0" : "COM1:";
    r.usbVendor = serial[0] != '\0' ? "0403" : "";
    r.usbProduct = serial[0] != '\0' ? "6001" : "";
    r.usbSerial = serial;
    r.identification = std::string("LOGGER ") + model;
    r.model = model;
    r.versionFound = "3.40";
    if (std::string(command) == "download") {
        r.imageId = 148;
        r.imageVersion = "3.50";
        r.outcome = "updated";
        r.message = "Logger firmware updated to version 3.50";
        r.bytesAcknowledged = 4096;
        r.framesAcknowledged = 4;
        r.imageLength = 4096;
    } else {
        r.outcome = "current";
        r.message = "Logger firmware is current";
    }
    return r;
}

std::string fileBytes(const fs::path& path)
{
    // Reads the whole file as raw bytes, so byte-for-byte comparisons see every byte, CRs and NULs
    // included.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits until the tab's look has ended. The limit only keeps a broken tab
// from hanging the suite; nothing is timed.
bool waitForLook(HistoryTab& tab)
{
    QEventLoop loop;
    bool ended = false;
    // The connection is made before the loop runs, and ended tells a refreshed signal apart from
    // the timer's quit: false means no look ended within the limit.
    QObject::connect(&tab, &HistoryTab::refreshed, &loop, [&] {
        ended = true;
        loop.quit();
    });
    // The timer is parented to the loop, so it is dropped with the loop when the look ends first.
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
    loop.exec();
    return ended;
}

// The shown texts of one column, top to bottom.
std::vector<std::string> shownColumn(const HistoryTab& tab, int column)
{
    // Reads the view's model rather than the tab's records, so rows hidden by the filter are left
    // out and rows come in the view's sort order.
    const QAbstractItemModel* model = tab.table()->model();
    std::vector<std::string> texts;
    for (int row = 0; row < model->rowCount(); ++row) {
        texts.push_back(model->index(row, column).data().toString().toStdString());
    }
    return texts;
}

std::string statusOf(const HistoryTab& tab)
{
    return tab.statusLabel()->text().toStdString();
}

// The computer's time zone for one test: two hours east of UTC.
class LocalZone {
public:
    // Saves any TZ already set, then sets the new one and calls tzset so local-time conversions
    // use it at once. With XST-2, a UTC time of 10:15 is shown as 12:15.
    explicit LocalZone(const char* zone)
    {
        if (const char* value = ::getenv("TZ")) {
            saved_ = value;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts back the saved TZ, or removes it if there was none, and calls tzset again so later
    // tests convert in the computer's own zone.
    ~LocalZone()
    {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // Not copyable, so the zone is restored exactly once.
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    // Empty when TZ was not set, so the destructor unsets it instead of restoring a value.
    std::optional<std::string> saved_;
};

using Texts = std::vector<std::string>;

// A history of four records, written out of time order; the last two were
// written at the same moment.
class HistoryTabTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every path is under temp_, so it must be usable first. Appending b, a, c, d means the
        // expected order d, c, b, a cannot come from reversing the writes, which would give d, c,
        // a, b.
        ASSERT_TRUE(temp_.ok());
        SqliteHistory writer(file().string());
        for (const UpdateRecord* r : {&b_, &a_, &c_, &d_}) {
            ASSERT_EQ(writer.append(*r), "");
        }
    }

    // The history sits in a state subfolder, which the unreadable-file test removes whole before
    // writing it again.
    fs::path file() const { return temp_.path() / "state" / "history.sqlite"; }

    TempFolder temp_;
    const UpdateRecord a_ = recordOf("2024-05-01T08:00:00.000Z", "download", "GX485", "FT1001");
    const UpdateRecord b_ = recordOf("2024-05-02T09:30:00.000Z", "detect", "GX110", "");
    // A failed download at the transfer step with a two-line message; it shares its time with d_.
    const UpdateRecord c_ = [] {
        UpdateRecord r = recordOf("2024-05-03T10:15:00.000Z", "download", "GX420", "FTab12");
        r.outcome = "failed";
        r.step = "transfer";
        r.message = "Firmware update failed.\r\nData send = 4096. Frames sent = 4";
        return r;
    }();
    // Written after c_ at the same moment; the tab shows d_ above c_.
    const UpdateRecord d_ = recordOf("2024-05-03T10:15:00.000Z", "download", "GX485", "FT9001");
};

TEST_F(HistoryTabTest, ShowsTheRecordsNewestFirstInLocalTimeReadOnly)
{
    // Two hours ahead of UTC: 10:15 UTC shows as 12:15 local, and 08:00 UTC as 10:00.
    const LocalZone zone("XST-2");
    SqliteHistory history(file().string());
    HistoryTab tab(&history);
    ASSERT_TRUE(waitForLook(tab));

    EXPECT_EQ(shownColumn(tab, HistoryTab::ModelColumn), (Texts{"GX485", "GX420", "GX110", "GX485"}));
    EXPECT_EQ(shownColumn(tab, HistoryTab::AdapterSerialColumn), (Texts{"FT9001", "FTab12", "", "FT1001"}));
    EXPECT_EQ(shownColumn(tab, HistoryTab::TimeColumn),
              (Texts{"2024-05-03 12:15:00", "2024-05-03 12:15:00", "2024-05-02 11:30:00", "2024-05-01 10:00:00"}));
    EXPECT_EQ(shownColumn(tab, HistoryTab::CommandColumn), (Texts{"download", "download", "detect", "download"}));
    EXPECT_EQ(shownColumn(tab, HistoryTab::OutcomeColumn), (Texts{"updated", "failed", "current", "updated"}));
    EXPECT_EQ(shownColumn(tab, HistoryTab::StepColumn), (Texts{"", "transfer", "", ""}));
    EXPECT_EQ(shownColumn(tab, HistoryTab::FramesColumn), (Texts{"4", "4", "", "4"})) << "a Detect sends none";
    EXPECT_EQ(shownColumn(tab, HistoryTab::BytesColumn), (Texts{"4096", "4096", "", "4096"}));
    EXPECT_EQ(shownColumn(tab, HistoryTab::ImageVersionColumn), (Texts{"3.50", "3.50", "", "3.50"}));
    EXPECT_EQ(shownColumn(tab, HistoryTab::FirmwareFoundColumn), (Texts{"3.40", "3.40", "3.40", "3.40"}));
    EXPECT_EQ(shownColumn(tab, HistoryTab::DeviceColumn), (Texts{"ttyUSB0", "ttyUSB0", "COM1:", "ttyUSB0"}));
    EXPECT_EQ(statusOf(tab), "4 records");

    const QAbstractItemModel* model = tab.table()->model();
    EXPECT_EQ(model->headerData(HistoryTab::TimeColumn, Qt::Horizontal).toString(), QStringLiteral("Time (local)"));
    // The tool tip keeps the stored UTC text as written, followed by (UTC).
    EXPECT_EQ(model->index(0, HistoryTab::TimeColumn).data(Qt::ToolTipRole).toString(),
              QStringLiteral("2024-05-03T10:15:00.000Z (UTC)"));
    // A two-line status text: one line in the table, both in its tool tip.
    const QModelIndex message = model->index(1, HistoryTab::MessageColumn);
    // The CR LF in c_'s message becomes a single space in the cell and a bare newline in the tool
    // tip.
    EXPECT_EQ(message.data().toString(), QStringLiteral("Firmware update failed. Data send = 4096. Frames sent = 4"));
    EXPECT_EQ(message.data(Qt::ToolTipRole).toString(),
              QStringLiteral("Firmware update failed.\nData send = 4096. Frames sent = 4"));

    // The view allows no editing, and the model marks no cell of the first row editable in any
    // column.
    EXPECT_EQ(tab.table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int column = 0; column < HistoryTab::ColumnCount; ++column) {
        EXPECT_FALSE(model->flags(model->index(0, column)) & Qt::ItemIsEditable) << column;
    }
}

// One typed filter, with the serial column and the status it should produce.
struct FilterCase {
    const char* typed;
    Texts serials; // of the rows shown, top to bottom
    const char* status;
};

TEST_F(HistoryTabTest, FiltersByModelOrAdapterSerialInAnyCase)
{
    SqliteHistory history(file().string());
    HistoryTab tab(&history);
    ASSERT_TRUE(waitForLook(tab));
    EXPECT_EQ(tab.filterEdit()->placeholderText(), QStringLiteral("Filter by model or adapter serial number"));

    // Matches are case-insensitive substrings of the model or the serial, with the typed text
    // trimmed: " gX1 " finds GX110, whose serial is empty, so one empty cell is shown. An empty
    // filter gives the plain count, without Showing.
    const FilterCase cases[] = {
        {"gx485", {"FT9001", "FT1001"}, "Showing 2 of 4 records"},
        {"FTAB", {"FTab12"}, "Showing 1 of 4 records"},
        {"ft", {"FT9001", "FTab12", "FT1001"}, "Showing 3 of 4 records"},
        {" gX1 ", {""}, "Showing 1 of 4 records"},
        {"9001", {"FT9001"}, "Showing 1 of 4 records"},
        // Only the model and the adapter's serial number are searched.
        {"ttyUSB", {}, "Showing 0 of 4 records"},
        {"updated", {}, "Showing 0 of 4 records"},
        {"", {"FT9001", "FTab12", "", "FT1001"}, "4 records"},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // setText alone applies the filter; the expectations read the table straight after, with
        // no event processing.
        tab.filterEdit()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(shownColumn(tab, HistoryTab::AdapterSerialColumn), c.serials);
        EXPECT_EQ(statusOf(tab), c.status);
    }
}

TEST_F(HistoryTabTest, RefreshShowsNewRecordsAndKeepsTheFilter)
{
    SqliteHistory history(file().string());
    HistoryTab tab(&history);
    ASSERT_TRUE(waitForLook(tab));
    tab.filterEdit()->setText(QStringLiteral("gx485"));

    // Appended through a second connection to the same file, so the tab learns of it only by
    // looking again.
    ASSERT_EQ(SqliteHistory(file().string()).append(recordOf("2024-05-04T07:00:00.000Z", "detect", "GX485", "FT5")),
              "");
    EXPECT_EQ(shownColumn(tab, HistoryTab::AdapterSerialColumn), (Texts{"FT9001", "FT1001"})) << "not yet looked";
    tab.refreshButton()->click();
    ASSERT_TRUE(waitForLook(tab));
    EXPECT_EQ(shownColumn(tab, HistoryTab::AdapterSerialColumn), (Texts{"FT5", "FT9001", "FT1001"}));
    EXPECT_EQ(statusOf(tab), "Showing 3 of 5 records");
}

// A history whose look waits at a gate the test opens: a look under way, for
// as long as the test wants. It records newest first as they are added.
class GatedHistory final : public HistoryLog {
public:
    std::string append(const UpdateRecord& record) override
    {
        const std::lock_guard lock(mutex_);
        // Inserts at the front, so records_ is always newest first, by order of addition.
        records_.insert(records_.begin(), record);
        return {};
    }

    HistoryReading recent(int, std::string_view) const override
    {
        // Counts the look and wakes awaitLooks, copies the records present now, then blocks until
        // the gate is open. The copy comes before the wait, so a look never sees records added
        // while it waited. Both arguments are ignored.
        std::unique_lock lock(mutex_);
        ++looksBegun_;
        changed_.notify_all();
        HistoryReading reading{records_, {}};
        changed_.wait(lock, [this] { return open_; });
        return reading;
    }

    void setOpen(bool open)
    {
        const std::lock_guard lock(mutex_);
        // Closing the gate blocks later looks in recent; opening it releases every look waiting
        // there.
        open_ = open;
        changed_.notify_all();
    }

    // Waits until that many looks have taken their records.
    void awaitLooks(int count) const
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return looksBegun_ >= count; });
    }

private:
    // mutable because recent and awaitLooks are const, yet they lock, wait and count.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int looksBegun_ = 0;
    // Open from the start, so the tab's first look returns at once.
    bool open_ = true;
    std::vector<UpdateRecord> records_;
};

// The bench window asks again when a run ends, perhaps while a look runs
// (another program holding the history, say): the tab keeps answering, and
// what it reports at last includes what was recorded before the last ask.
TEST(HistoryTabLooks, AnAskDuringALookBringsALookAfterIt)
{
    GatedHistory history;
    history.append(recordOf("2024-05-01T08:00:00.000Z", "download", "GX485", "FT1"));
    HistoryTab tab(&history);
    ASSERT_TRUE(waitForLook(tab));

    // With the gate shut, the refresh below starts look 2, which copies FT2 and FT1 and then
    // waits.
    history.setOpen(false);
    history.append(recordOf("2024-05-02T08:00:00.000Z", "download", "GX485", "FT2"));
    tab.refresh();
    history.awaitLooks(2); // that look has its records, without the next one
    // FT3 arrives after look 2 took its copy, so only a look begun after this refresh can show it.
    history.append(recordOf("2024-05-03T08:00:00.000Z", "download", "GX485", "FT3"));
    tab.refresh();

    // Meanwhile the tab answers with what it has.
    QApplication::processEvents();
    // While look 2 waits, the tab still holds look 1's single record, so the filter finds 1 of 1.
    tab.filterEdit()->setText(QStringLiteral("ft1"));
    EXPECT_EQ(statusOf(tab), "Showing 1 of 1 record");
    tab.filterEdit()->clear();

    // Opening the gate lets the waiting look finish; the final table must come from a later look
    // that has all three records.
    history.setOpen(true);
    ASSERT_TRUE(waitForLook(tab));
    EXPECT_EQ(shownColumn(tab, HistoryTab::AdapterSerialColumn), (Texts{"FT3", "FT2", "FT1"}));
    EXPECT_EQ(statusOf(tab), "3 records");
}

TEST_F(HistoryTabTest, ExportWritesExactlyTheRowsShownInTheirOrder)
{
    SqliteHistory history(file().string());
    HistoryTab tab(&history);
    ASSERT_TRUE(waitForLook(tab));
    const fs::path out = temp_.path() / "export.csv";
    QString error;

    tab.filterEdit()->setText(QStringLiteral("GX485"));
    // With the filter on GX485, the export holds d_ then a_, the rows shown, newest first.
    ASSERT_TRUE(tab.exportTo(QString::fromStdString(out.string()), &error)) << error.toStdString();
    EXPECT_EQ(fileBytes(out), historyCsv({d_, a_}));

    // Sorted by model, every record: an export that was there is replaced.
    tab.filterEdit()->clear();
    // Sorted by model ascending: GX110 (b_), GX420 (c_), then the two GX485 rows d_ and a_ in the
    // order they already had. The file is overwritten.
    tab.table()->sortByColumn(HistoryTab::ModelColumn, Qt::AscendingOrder);
    ASSERT_TRUE(tab.exportTo(QString::fromStdString(out.string()), &error)) << error.toStdString();
    EXPECT_EQ(fileBytes(out), historyCsv({b_, c_, d_, a_}));

    // Nothing shown: the heading alone.
    tab.filterEdit()->setText(QStringLiteral("no such logger"));
    ASSERT_TRUE(tab.exportTo(QString::fromStdString(out.string()), &error));
    EXPECT_EQ(fileBytes(out), historyCsv({}));

    const fs::path nowhere = temp_.path() / "no-such-folder" / "export.csv";
    // A path in a folder that does not exist fails with an error text and does not create the
    // folder.
    EXPECT_FALSE(tab.exportTo(QString::fromStdString(nowhere.string()), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

// Another program's hold on a file: no reader gets in until it lets go.
class LockHolder {
public:
    explicit LockHolder(const fs::path& file)
    {
        // Opens its own connection and takes an exclusive lock that lasts until the destructor
        // closes it; held() reports whether the statement succeeded.
        sqlite3_open(file.c_str(), &db_);
        held_ = sqlite3_exec(db_, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) ==
                SQLITE_OK;
    }
    ~LockHolder() { sqlite3_close(db_); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool held() const { return held_; }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

struct UnreadableCase {
    const char* name;
    // Spoils the history; may return a hold on it that lasts the test.
    std::function<std::unique_ptr<LockHolder>(const fs::path&)> spoil;
    // A text the tab's status must contain for this case.
    const char* why;
};

// The tab only looks: a history it cannot read is said so and stays exactly
// as it was, neither set aside nor written, for the operator to inspect.
TEST_F(HistoryTabTest, AHistoryThatCannotBeReadIsSaidSoAndLeftAlone)
{
    const UnreadableCase cases[] = {
        {"a damaged first page",
         [](const fs::path& file) {
             std::string bytes = fileBytes(file);
             // Bytes 100 to 4095 are overwritten and the first 100, the SQLite header, are kept,
             // so the file is still taken for a database but reads as malformed.
             for (std::size_t i = 100; i < 4096 && i < bytes.size(); ++i) {
                 bytes[i] = static_cast<char>(0xA5);
             }
             std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
             return nullptr;
         },
         "malformed"},
        {"not a database",
         [](const fs::path& file) {
             // 8192 pseudo-random bytes from a fixed seed, the same on every run.
             std::string noise(8192, '\0');
             std::mt19937 random(14);
             for (char& c : noise) {
                 c = static_cast<char>(random());
             }
             std::ofstream(file, std::ios::binary | std::ios::trunc) << noise;
             return nullptr;
         },
         "not a database"},
        {"locked by another program",
         [](const fs::path& file) {
             auto holder = std::make_unique<LockHolder>(file);
             EXPECT_TRUE(holder->held());
             // The holder goes back to the loop, which keeps it until this case ends.
             return holder;
         },
         "locked"},
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh four-record history, since the previous case spoiled the
        // file.
        fs::remove_all(file().parent_path());
        SetUp();
        const std::unique_ptr<LockHolder> hold = c.spoil(file());
        // Taken after spoiling, so the comparison below proves the tab itself changed nothing.
        const std::string before = fileBytes(file());

        SqliteHistory history(file().string(), 50);
        HistoryTab tab(&history);
        ASSERT_TRUE(waitForLook(tab));
        const std::string status = statusOf(tab);
        // rfind at 0 checks that the status begins with the fixed text followed by the file's
        // path.
        EXPECT_EQ(status.rfind("The history could not be read: " + file().string() + ": ", 0), 0U) << status;
        EXPECT_NE(status.find(c.why), std::string::npos) << status;
        EXPECT_EQ(tab.table()->model()->rowCount(), 0);
        // Refresh stays enabled, so the operator can try again.
        EXPECT_TRUE(tab.refreshButton()->isEnabled());

        // A second look must also leave the file byte for byte as it was, with no file named with
        // .corrupt- beside it.
        tab.refresh();
        ASSERT_TRUE(waitForLook(tab));
        EXPECT_EQ(fileBytes(file()), before);
        for (const auto& entry : fs::directory_iterator(file().parent_path())) {
            EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos) << entry.path();
        }
    }
}

TEST(HistoryTabWithout, NoHistoryIsSaidSoAndNothingToDo)
{
    // With a null history, the tab says none is kept and disables filter, refresh and export.
    HistoryTab tab(nullptr);
    QApplication::processEvents();
    EXPECT_EQ(statusOf(tab), "No history is kept on this computer.");
    EXPECT_EQ(tab.table()->model()->rowCount(), 0);
    EXPECT_FALSE(tab.filterEdit()->isEnabled());
    EXPECT_FALSE(tab.refreshButton()->isEnabled());
    EXPECT_FALSE(tab.exportButton()->isEnabled());
    // refresh with no history leaves the status as it was.
    tab.refresh();
    QApplication::processEvents();
    EXPECT_EQ(statusOf(tab), "No history is kept on this computer.");
}

} // namespace
} // namespace quillon::guitest
