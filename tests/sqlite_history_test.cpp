/*
 * Tests SqliteHistory, the record of update attempts kept in an SQLite file. append stores one
 * UpdateRecord and returns an empty string, a one-line warning or a notice; recent reads records
 * newest first, limited in number and filtered by model. The tests cover the round trip of every
 * field, noisy text made printable, an older layout brought forward, two processes writing at
 * once, a damaged file set aside, unwritable paths, a lock, a full disk, the default path from the
 * environment, and reading from a folder the reader cannot write. RawDatabase opens the file
 * directly with sqlite3 for what the history does not do itself, and each test works in a fresh
 * TempFolder.
 */
#include "platform/linux/sqlite_history.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// A record with every field set, each to something of its own.
UpdateRecord fullRecord(int n)
{
    UpdateRecord r;
    char time[32];
    // n picks minute and second: n = 125 gives minute 02 and second 05. Together with the device,
    // serial, counts and duration below, this makes records built from different n compare
    // unequal.
    std::snprintf(time, sizeof time, "2024-05-01T12:%02d:%02d.250Z", n / 60 % 60, n % 60);
    r.time = time;
    r.frontEnd = "cli";
    r.command = "download";
    r.connectionMode = "usb";
    r.device = "/dev/ttyUSB" + std::to_string(n);
    r.usbVendor = "0403";
    r.usbProduct = "6001";
    r.usbSerial = "FT" + std::to_string(1000 + n);
    r.identification = "LOGGER GX485";
    r.model = "GX485";
    r.versionFound = "3.40";
    r.imageId = 148;
    // 64 characters, the length of a hex SHA-256 digest.
    r.imageSha256 = std::string(64, 'a');
    r.imageVersion = "3.50";
    r.outcome = "failed";
    r.step = "transfer";
    r.message = "Firmware update failed.\r\nData send = 4096. Frames sent = 4";
    r.bytesAcknowledged = 4096 + n;
    r.framesAcknowledged = 4;
    r.imageLength = 5'000'000'000LL; // past 32 bits
    r.durationMs = 25'000 + n;
    return r;
}

std::string fileBytes(const fs::path& path)
{
    // Binary mode, so the bytes compare exactly, the random noise of the damage test included.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in the folder that the history set aside.
std::vector<std::string> setAsideFiles(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Set-aside files are recognised by ".corrupt-" in their names.
        if (name.find(".corrupt-") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// A raw connection, for what the history itself never does: lay out an old
// file, hold a lock, look at the layout.
class RawDatabase {
public:
    // Return codes are ignored; a failed open shows up as exec returning false or number returning
    // -1.
    explicit RawDatabase(const fs::path& path) { sqlite3_open(path.c_str(), &db_); }
    ~RawDatabase() { sqlite3_close(db_); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    bool exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    std::int64_t number(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        // -1 tells a statement that failed or gave no row apart from the results these tests
        // expect.
        std::int64_t value = -1;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
        }
        // sqlite3_finalize accepts a null statement, so this runs even when preparation failed.
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3* db_ = nullptr;
};

class SqliteHistoryTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.ok()); }

    // Two levels below the temp folder, so the history has to make the folders its path leads
    // into.
    fs::path folder() const { return temp_.path() / "state" / "quillon"; }
    fs::path file() const { return folder() / "history.sqlite"; }

    TempFolder temp_;
};

TEST_F(SqliteHistoryTest, KeepsEveryFieldAndMakesAPrivateFolder)
{
    SqliteHistory history(file().string());
    // A limit of 0 and an empty model mean all records of every model, as the ordering test shows.
    EXPECT_TRUE(history.recent(0, "").records.empty()) << "nothing recorded yet";
    EXPECT_TRUE(history.recent(0, "").warning.empty());
    EXPECT_FALSE(fs::exists(file())) << "a look does not make the file";

    const UpdateRecord record = fullRecord(7);
    EXPECT_EQ(history.append(record), "");

    const HistoryReading reading = history.recent(0, "");
    EXPECT_EQ(reading.warning, "");
    ASSERT_EQ(reading.records.size(), 1U);
    EXPECT_EQ(reading.records[0], record);

    struct stat st {};
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    // The folder is created private: owner read, write and search only.
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    RawDatabase raw(file());
    // The current schema version is stamped into the file's user_version.
    EXPECT_EQ(raw.number("PRAGMA user_version"), SqliteHistory::kSchemaVersion);
}

TEST_F(SqliteHistoryTest, StoresAnIdentificationFullOfNoiseBoundedAndPrintable)
{
    UpdateRecord record = fullRecord(1);
    // Control bytes, an escape sequence, a line end and 127 bytes above 0x7E.
    record.identification = "\x01LOGGER\x1b[2J\r\n";
    for (int i = 0; i < 127; ++i) {
        record.identification += static_cast<char>(0x80 + i);
    }
    record.time.clear(); // stamped when stored

    SqliteHistory history(file().string());
    ASSERT_EQ(history.append(record), "");
    const HistoryReading reading = history.recent(0, "");
    ASSERT_EQ(reading.records.size(), 1U);
    const std::string& stored = reading.records[0].identification;
    // Stored at most 160 characters long, with each byte outside printable ASCII written as \x and
    // two upper-case hex digits: 0x1b becomes \x1B, and "\r\n" becomes \x0D\x0A.
    EXPECT_LE(stored.size(), 160U);
    EXPECT_EQ(stored.rfind("\\x01LOGGER\\x1B[2J\\x0D\\x0A\\x80", 0), 0U) << stored;
    for (const char c : stored) {
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << stored;
    }
    // An empty time is filled in at append with the current time, in the same fixed-width form
    // with milliseconds.
    EXPECT_EQ(reading.records[0].time.size(), std::string("2024-05-01T12:00:00.000Z").size());
}

TEST_F(SqliteHistoryTest, NewestFirstAtMostTheLimitAndOnlyTheModelAsked)
{
    SqliteHistory history(file().string());
    // Written out of time order; two at the same time keep the order written.
    const struct {
        const char* time;
        const char* model;
    } written[] = {
        {"2024-05-01T10:00:00.000Z", "GX485"},
        {"2024-05-03T10:00:00.000Z", "GX110"},
        {"2024-05-02T10:00:00.000Z", "GX485"},
        {"2024-05-02T10:00:00.000Z", "GX420"},
    };
    for (const auto& w : written) {
        UpdateRecord r = fullRecord(0);
        r.time = w.time;
        r.model = w.model;
        ASSERT_EQ(history.append(r), "");
    }
    // Lists each record as its day of month, from characters 8 and 9 of the time, and its model.
    const auto seen = [&history](int limit, std::string_view model) {
        std::vector<std::string> list;
        for (const UpdateRecord& r : history.recent(limit, model).records) {
            list.push_back(r.time.substr(8, 2) + " " + r.model);
        }
        return list;
    };
    using List = std::vector<std::string>;
    // Newest time first; of the two with equal times, the later-written GX420 comes first.
    EXPECT_EQ(seen(0, ""), (List{"03 GX110", "02 GX420", "02 GX485", "01 GX485"}));
    EXPECT_EQ(seen(2, ""), (List{"03 GX110", "02 GX420"}));
    EXPECT_EQ(seen(10, "GX485"), (List{"02 GX485", "01 GX485"}));
    // The model filter ignores case.
    EXPECT_EQ(seen(1, "gx485"), (List{"02 GX485"}));
    EXPECT_EQ(seen(0, "GX350"), List{});
}

TEST_F(SqliteHistoryTest, BringsAnOlderFileForwardAndKeepsItsRecords)
{
    // A history as the first layout left it, with two records.
    fs::create_directories(folder());
    {
        RawDatabase old(file());
        // The first layout: the updates table with no index.
        ASSERT_TRUE(old.exec("CREATE TABLE updates (id INTEGER PRIMARY KEY, time TEXT NOT NULL DEFAULT '',"
                             " front_end TEXT NOT NULL DEFAULT '', command TEXT NOT NULL DEFAULT '',"
                             " connection_mode TEXT NOT NULL DEFAULT '', device TEXT NOT NULL DEFAULT '',"
                             " usb_vendor TEXT NOT NULL DEFAULT '', usb_product TEXT NOT NULL DEFAULT '',"
                             " usb_serial TEXT NOT NULL DEFAULT '', identification TEXT NOT NULL DEFAULT '',"
                             " model TEXT NOT NULL DEFAULT '', version_found TEXT NOT NULL DEFAULT '',"
                             " image_id INTEGER NOT NULL DEFAULT 0, image_sha256 TEXT NOT NULL DEFAULT '',"
                             " image_version TEXT NOT NULL DEFAULT '', outcome TEXT NOT NULL DEFAULT '',"
                             " step TEXT NOT NULL DEFAULT '', message TEXT NOT NULL DEFAULT '',"
                             " bytes_acknowledged INTEGER NOT NULL DEFAULT 0,"
                             " frames_acknowledged INTEGER NOT NULL DEFAULT 0,"
                             " image_length INTEGER NOT NULL DEFAULT 0, duration_ms INTEGER NOT NULL DEFAULT 0)"));
        ASSERT_TRUE(old.exec("INSERT INTO updates (time, command, model, outcome) VALUES"
                             " ('2023-01-01T00:00:00.000Z', 'detect', 'GX110', 'current'),"
                             " ('2023-01-02T00:00:00.000Z', 'download', 'GX140', 'updated')"));
        // user_version 1 marks this layout as older than kSchemaVersion.
        ASSERT_TRUE(old.exec("PRAGMA user_version = 1"));
    }

    SqliteHistory history(file().string());
    // Read as it is, before anything is written to it.
    EXPECT_EQ(history.recent(0, "").records.size(), 2U);

    // The first append brings the file up to the current layout, and the old rows keep their
    // values.
    ASSERT_EQ(history.append(fullRecord(3)), "");
    const HistoryReading reading = history.recent(0, "");
    ASSERT_EQ(reading.records.size(), 3U) << reading.warning;
    EXPECT_EQ(reading.records[0], fullRecord(3));
    EXPECT_EQ(reading.records[1].model, "GX140");
    EXPECT_EQ(reading.records[1].outcome, "updated");
    EXPECT_EQ(reading.records[2].model, "GX110");
    EXPECT_EQ(reading.records[2].command, "detect");

    RawDatabase raw(file());
    EXPECT_EQ(raw.number("PRAGMA user_version"), SqliteHistory::kSchemaVersion);
    // The upgrade creates the updates_by_model_time index.
    EXPECT_EQ(raw.number("SELECT count(*) FROM sqlite_master WHERE name = 'updates_by_model_time'"), 1);
}

TEST_F(SqliteHistoryTest, TwoProgramsWritingAtOnceLoseNothing)
{
    // 200 records per child, 400 in all, each told apart by its device and message.
    constexpr int kEach = 200;
    int gate[2];
    // A start gate: each child blocks in read until every write end is closed, and then both reads
    // return at once.
    ASSERT_EQ(::pipe(gate), 0);
    pid_t children[2] = {-1, -1};
    for (int child = 0; child < 2; ++child) {
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        // The child closes its own copy of the write end, or its read would never see the end of
        // the pipe.
        if (children[child] == 0) {
            ::close(gate[1]);
            char go;
            (void)::read(gate[0], &go, 1); // both start when the gate closes
            SqliteHistory history(file().string());
            int lost = 0;
            // Any append that returns a warning makes the child exit with 1, so a record refused
            // under contention fails the test.
            for (int i = 0; i < kEach; ++i) {
                UpdateRecord r = fullRecord(i);
                r.device = "/dev/ttyUSB" + std::to_string(child);
                r.message = std::to_string(i);
                const std::string warning = history.append(r);
                if (!warning.empty()) {
                    std::fprintf(stderr, "%s\n", warning.c_str());
                }
                lost += warning.empty() ? 0 : 1;
            }
            ::_exit(lost == 0 ? 0 : 1);
        }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer was refused";
    }

    // A fresh SqliteHistory reads the result, as a third program would.
    const HistoryReading reading = SqliteHistory(file().string()).recent(0, "");
    EXPECT_EQ(reading.warning, "");
    std::set<std::string> kept;
    for (const UpdateRecord& r : reading.records) {
        kept.insert(r.device + " " + r.message);
    }
    EXPECT_EQ(reading.records.size(), 2U * kEach);
    // 400 distinct device and message pairs, so no record replaced another.
    EXPECT_EQ(kept.size(), 2U * kEach);
}

TEST_F(SqliteHistoryTest, AFileThatIsNotADatabaseIsSetAsideAndANewHistoryStarted)
{
    fs::create_directories(folder());
    // 8192 seeded pseudo-random bytes, the same on every run, which SQLite cannot open as a
    // database.
    std::string noise(8192, '\0');
    std::mt19937 random(14);
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    std::ofstream(file(), std::ios::binary) << noise;

    SqliteHistory history(file().string());
    // A look only says so and leaves the file alone.
    const HistoryReading unreadable = history.recent(0, "");
    EXPECT_TRUE(unreadable.records.empty());
    EXPECT_NE(unreadable.warning.find("cannot be read"), std::string::npos) << unreadable.warning;
    // recent reports the file as unreadable and leaves it in place.
    EXPECT_TRUE(setAsideFiles(folder()).empty());

    // append moves the damaged file aside under a name holding ".corrupt-", starts a new history
    // and names the kept file in its notice.
    const std::string notice = history.append(fullRecord(5));
    EXPECT_NE(notice.find("kept as"), std::string::npos) << notice;

    const std::vector<std::string> aside = setAsideFiles(folder());
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_NE(notice.find(aside[0]), std::string::npos) << notice;
    // The set-aside copy holds the damaged bytes unchanged.
    EXPECT_EQ(fileBytes(folder() / aside[0]), noise);

    const HistoryReading reading = history.recent(0, "");
    EXPECT_EQ(reading.warning, "");
    ASSERT_EQ(reading.records.size(), 1U);
    EXPECT_EQ(reading.records[0], fullRecord(5));
    // From now on, nothing more to say.
    EXPECT_EQ(history.append(fullRecord(6)), "");

    // Damaged again within the same second: a second name, the first kept.
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << noise.substr(0, 4096);
    EXPECT_NE(history.append(fullRecord(7)).find("kept as"), std::string::npos);
    // Two set-aside files now; the first still holds the first noise.
    EXPECT_EQ(setAsideFiles(folder()).size(), 2U);
    EXPECT_EQ(fileBytes(folder() / aside[0]), noise);
}

TEST_F(SqliteHistoryTest, AHistoryThatCannotBeWrittenCostsOneWarningLine)
{
    // Four paths that cannot hold a history: one through a plain file, one with a folder where the
    // database should be, one under /proc where folders cannot be made, and an empty path.
    fs::create_directories(temp_.path() / "a-file");
    std::ofstream(temp_.path() / "a-file" / "history") << "not a folder";
    fs::create_directories(temp_.path() / "a-folder" / "history.sqlite");

    const struct {
        fs::path path;
        const char* why;
    } cases[] = {
        {temp_.path() / "a-file" / "history" / "quillon" / "history.sqlite", "Not a directory"},
        {temp_.path() / "a-folder" / "history.sqlite", "unable to open"},
        {"/proc/quillon-no-such-place/history.sqlite", "/proc/quillon-no-such-place"},
        {"", "no home folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string warning = SqliteHistory(c.path.string()).append(fullRecord(1));
        // Each failure is one line that starts "history not written: " and carries the reason.
        EXPECT_EQ(warning.rfind("history not written: ", 0), 0U) << warning;
        EXPECT_NE(warning.find(c.why), std::string::npos) << warning;
        EXPECT_EQ(warning.find('\n'), std::string::npos) << warning;
    }
    // A folder in the database's place is reported but never moved aside as damage.
    EXPECT_TRUE(fs::is_directory(temp_.path() / "a-folder" / "history.sqlite")) << "not set aside";
    EXPECT_TRUE(setAsideFiles(temp_.path() / "a-folder").empty());
}

TEST_F(SqliteHistoryTest, ALockedHistoryIsWaitedForThenGivenUpWithoutHarm)
{
    // Built with 50 where the other tests take the default, so the locked append below gives up
    // soon.
    SqliteHistory history(file().string(), 50);
    ASSERT_EQ(history.append(fullRecord(1)), "");
    {
        RawDatabase holder(file());
        // An exclusive transaction on a second connection blocks the history's write until holder
        // leaves scope.
        ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE"));
        const std::string warning = history.append(fullRecord(2));
        EXPECT_NE(warning.find("locked"), std::string::npos) << warning;
    }
    // Once the lock is gone, appends work again; the refused record was not kept, so two records
    // remain.
    EXPECT_EQ(history.append(fullRecord(3)), "");
    EXPECT_EQ(history.recent(0, "").records.size(), 2U);
    EXPECT_TRUE(setAsideFiles(folder()).empty());
}

TEST_F(SqliteHistoryTest, AFullDiskIsNotTakenForDamage)
{
    SqliteHistory history(file().string());
    ASSERT_EQ(history.append(fullRecord(1)), "");
    // The child may not grow any file past this size, so the database cannot grow at all.
    const auto size = static_cast<rlim_t>(fs::file_size(file()));

    // A child whose files cannot grow past the history's size: the disk is
    // full as far as it can tell.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{size, size};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        UpdateRecord big = fullRecord(2);
        // A 256 KiB message needs more room than the file has.
        big.message.assign(256 * 1024, 'm');
        const std::string warning = history.append(big);
        (void)::write(report[1], warning.data(), warning.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string warning;
    char buffer[512];
    // Reads until the child's end of the pipe closes at its exit.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) {
        warning.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    EXPECT_EQ(warning.rfind("history not written: ", 0), 0U) << warning;
    // A full disk is reported, nothing is set aside, and the earlier record still reads back.
    EXPECT_TRUE(setAsideFiles(folder()).empty());
    const HistoryReading reading = history.recent(0, "");
    ASSERT_EQ(reading.records.size(), 1U) << reading.warning;
    EXPECT_EQ(reading.records[0], fullRecord(1));
}

TEST(HistoryPath, XdgStateHomeThenHomeLocalState)
{
    // ScopedEnv puts both variables back as they were after the test.
    ScopedEnv xdg("XDG_STATE_HOME");
    ScopedEnv home("HOME");
    ::setenv("HOME", "/home/operator", 1);

    ::setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(defaultHistoryPath(), "/state/quillon/history.sqlite");
    ::setenv("XDG_STATE_HOME", "relative/state", 1); // ignored, as XDG says
    EXPECT_EQ(defaultHistoryPath(), "/home/operator/.local/state/quillon/history.sqlite");
    ::unsetenv("XDG_STATE_HOME");
    // Without XDG_STATE_HOME, the path falls back to HOME's .local/state.
    EXPECT_EQ(defaultHistoryPath(), "/home/operator/.local/state/quillon/history.sqlite");
}

// A history in a folder the reader cannot write (another account's, a copy
// on read-only media) is still read whole: its WAL side files cannot be made
// there and are not needed. The file and the folder stay as they were.
TEST_F(SqliteHistoryTest, AHistoryInAFolderTheReaderCannotWriteIsRead)
{
    {
        // The writer is destroyed at the end of this scope, and the checks below expect no -wal
        // file left behind it.
        SqliteHistory writer(file().string());
        ASSERT_EQ(writer.append(fullRecord(1)), "");
        ASSERT_EQ(writer.append(fullRecord(2)), "");
    }
    const std::string before = fileBytes(file());
    // The header's read and write versions are 2 in WAL mode.
    ASSERT_GT(before.size(), 19U);
    ASSERT_EQ(before[18], 2) << "the history is not in WAL mode";
    ASSERT_FALSE(fs::exists(file().string() + "-wal")) << "the writer left its log";
    // The parent folders stay searchable by group and others, so a reader under another account
    // can reach the file.
    fs::permissions(temp_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(temp_.path() / "state", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    // The history's folder is made read-only, so no -wal or -shm file can be created beside the
    // database.
    fs::permissions(folder(), readOnly);

    // The reader: this process when it is bound by permissions; as root, a
    // child that gives up root first, for root may write anywhere.
    const auto readAll = [this] {
        const HistoryReading reading = SqliteHistory(file().string()).recent(0, "");
        // Read whole means no warning, both records, and newest first: fullRecord(2)'s device is
        // /dev/ttyUSB2.
        return reading.warning.empty() && reading.records.size() == 2 && reading.records[0].device == "/dev/ttyUSB2";
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(readAll());
    } else {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes before the user, since after giving up root as user the process may
            // no longer change its group.
            const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            ::_exit(!dropped ? 3 : readAll() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not read whole, 3: could not give up root";
    }
    // Reading changed no byte of the file and left no side files.
    EXPECT_EQ(fileBytes(file()), before);
    EXPECT_FALSE(fs::exists(file().string() + "-wal"));
    EXPECT_FALSE(fs::exists(file().string() + "-shm"));
    // Owner rights are given back so the folder can be removed afterwards.
    fs::permissions(folder(), fs::perms::owner_all);
}

} // namespace
} // namespace quillon
