#include "platform/linux/sqlite_history.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/linux/xdg_base_dir.h"
#include "platform/printable_line.h"

namespace quillon {

namespace {

// Each step brings the layout from the version before it to its own version
// (step i makes version i + 1). A step, once released, never changes: a new
// layout is one more step at the end and one more in kSchemaVersion.
constexpr const char* kSchemaSteps[] = {
    // 1: the records.
    "CREATE TABLE updates ("
    " id INTEGER PRIMARY KEY,"
    " time TEXT NOT NULL DEFAULT '',"
    " front_end TEXT NOT NULL DEFAULT '',"
    " command TEXT NOT NULL DEFAULT '',"
    " connection_mode TEXT NOT NULL DEFAULT '',"
    " device TEXT NOT NULL DEFAULT '',"
    " usb_vendor TEXT NOT NULL DEFAULT '',"
    " usb_product TEXT NOT NULL DEFAULT '',"
    " usb_serial TEXT NOT NULL DEFAULT '',"
    " identification TEXT NOT NULL DEFAULT '',"
    " model TEXT NOT NULL DEFAULT '',"
    " version_found TEXT NOT NULL DEFAULT '',"
    " image_id INTEGER NOT NULL DEFAULT 0,"
    " image_sha256 TEXT NOT NULL DEFAULT '',"
    " image_version TEXT NOT NULL DEFAULT '',"
    " outcome TEXT NOT NULL DEFAULT '',"
    " step TEXT NOT NULL DEFAULT '',"
    " message TEXT NOT NULL DEFAULT '',"
    " bytes_acknowledged INTEGER NOT NULL DEFAULT 0,"
    " frames_acknowledged INTEGER NOT NULL DEFAULT 0,"
    " image_length INTEGER NOT NULL DEFAULT 0,"
    " duration_ms INTEGER NOT NULL DEFAULT 0)",
    // 2: one logger model's records, newest first, without reading them all.
    // The operator may type the model in either case.
    "CREATE INDEX updates_by_model_time ON updates (model COLLATE NOCASE, time)",
    // 3: bytes the line carried between frames that nobody asked for.
    "ALTER TABLE updates ADD COLUMN unexpected_bytes INTEGER NOT NULL DEFAULT 0",
    // 4: the system's word for a port that failed.
    "ALTER TABLE updates ADD COLUMN error TEXT NOT NULL DEFAULT ''",
};
static_assert(std::size(kSchemaSteps) == SqliteHistory::kSchemaVersion);

// What went wrong, in SQLite's words.
struct Failure {
    int code = SQLITE_OK; // primary result code
    std::string text;
};

class Database {
public:
    Database() = default;
    ~Database() { sqlite3_close_v2(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    std::optional<Failure> open(const std::string& path, int flags, int busyTimeoutMs)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            return failure();
        }
        sqlite3_busy_timeout(db_, busyTimeoutMs);
        return std::nullopt;
    }

    std::optional<Failure> exec(const char* sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            return failure();
        }
        return std::nullopt;
    }

    // The first column of the first row of a one-number query.
    std::optional<Failure> number(const char* sql, std::int64_t& value)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
            return failure();
        }
        const int step = sqlite3_step(statement);
        value = step == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
        sqlite3_finalize(statement);
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            return failure();
        }
        return std::nullopt;
    }

    Failure failure() const
    {
        if (db_ == nullptr) {
            return Failure{SQLITE_NOMEM, "out of memory"};
        }
        return Failure{sqlite3_errcode(db_) & 0xFF, sqlite3_errmsg(db_)};
    }

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(Database& db, const std::string& sql)
    {
        sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const { return statement_ != nullptr; }
    sqlite3_stmt* handle() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// The history file as an SQLite URI that opens it immutable: the file is
// read as it stands, without locks or side files. Characters a URI gives a
// meaning to are escaped.
std::string immutableUri(const std::string& path)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%' || c == '?' || c == '#' || byte < 0x20 || byte >= 0x7F) {
            uri += '%';
            uri += kDigits[byte >> 4];
            uri += kDigits[byte & 0xF];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

bool isDamage(const Failure& failure)
{
    return failure.code == SQLITE_NOTADB || failure.code == SQLITE_CORRUPT;
}

// "time, front_end, ..." in the record's field order.
std::string columnList()
{
    const UpdateRecord names;
    std::string columns;
    forEachField(names, [&columns](const char* name, const auto&) {
        columns += columns.empty() ? "" : ", ";
        columns += name;
    });
    return columns;
}

// Brings the file's layout forward to this build's. The version is read
// again inside the write transaction: another program may have moved it on
// while this one waited for the lock.
std::optional<Failure> migrate(Database& db)
{
    std::int64_t version = 0;
    if (auto failed = db.number("PRAGMA user_version", version)) {
        return failed;
    }
    if (version >= SqliteHistory::kSchemaVersion) {
        return std::nullopt; // current, or from a newer build that kept these columns
    }
    if (auto failed = db.exec("BEGIN IMMEDIATE")) {
        return failed;
    }
    std::optional<Failure> failed = db.number("PRAGMA user_version", version);
    for (; !failed && version < SqliteHistory::kSchemaVersion; ++version) {
        failed = db.exec(kSchemaSteps[version]);
    }
    if (!failed) {
        const std::string setVersion = "PRAGMA user_version = " + std::to_string(SqliteHistory::kSchemaVersion);
        failed = db.exec(setVersion.c_str());
    }
    if (!failed) {
        failed = db.exec("COMMIT");
    }
    if (failed) {
        db.exec("ROLLBACK");
    }
    return failed;
}

std::optional<Failure> insert(Database& db, const UpdateRecord& record)
{
    std::string placeholders;
    forEachField(record,
                 [&placeholders](const char*, const auto&) { placeholders += placeholders.empty() ? "?" : ", ?"; });
    Statement statement(db, "INSERT INTO updates (" + columnList() + ") VALUES (" + placeholders + ")");
    if (!statement.prepared()) {
        return db.failure();
    }
    int index = 0;
    forEachField(record, [&statement, &index](const char*, const auto& field) {
        ++index;
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) {
            sqlite3_bind_text(statement.handle(), index, field.data(), static_cast<int>(field.size()),
                              SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(statement.handle(), index, field);
        }
    });
    if (sqlite3_step(statement.handle()) != SQLITE_DONE) {
        return db.failure();
    }
    return std::nullopt;
}

// The columns the file's table has: a file of an older layout is read as it
// is (a look never brings it forward), so it may lack the newest ones.
std::optional<Failure> tableColumns(Database& db, std::set<std::string>& columns)
{
    Statement statement(db, "SELECT name FROM pragma_table_info('updates')");
    if (!statement.prepared()) {
        return db.failure();
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.handle())) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement.handle(), 0));
        columns.insert(name != nullptr ? name : "");
    }
    return step == SQLITE_DONE ? std::nullopt : std::optional<Failure>(db.failure());
}

std::optional<Failure> readRecords(Database& db, int limit, std::string_view model, std::vector<UpdateRecord>& records)
{
    std::set<std::string> present;
    if (auto failed = tableColumns(db, present)) {
        return failed;
    }
    // A column the file does not have yet reads as the field's empty value.
    std::string selected;
    const UpdateRecord empty;
    forEachField(empty, [&](const char* name, const auto& field) {
        selected += selected.empty() ? "" : ", ";
        if (present.count(name) != 0) {
            selected += name;
        } else {
            selected += std::is_same_v<std::decay_t<decltype(field)>, std::string> ? "''" : "0";
        }
    });
    const std::string where = model.empty() ? "" : " WHERE model = ?2 COLLATE NOCASE";
    Statement statement(db, "SELECT " + selected + " FROM updates" + where + " ORDER BY time DESC, id DESC LIMIT ?1");
    if (!statement.prepared()) {
        return db.failure();
    }
    sqlite3_stmt* row = statement.handle();
    sqlite3_bind_int64(row, 1, limit > 0 ? limit : -1);
    if (!model.empty()) {
        sqlite3_bind_text(row, 2, model.data(), static_cast<int>(model.size()), SQLITE_TRANSIENT);
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(row)) == SQLITE_ROW) {
        int column = 0;
        forEachField(records.emplace_back(), [row, &column](const char*, auto& field) {
            using Field = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, std::string>) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
                field.assign(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
            } else {
                field = static_cast<Field>(sqlite3_column_int64(row, column));
            }
            ++column;
        });
    }
    if (step != SQLITE_DONE) {
        return db.failure();
    }
    return std::nullopt;
}

std::optional<Failure> appendTo(const std::string& path, int busyTimeoutMs, const UpdateRecord& record)
{
    Database db;
    if (auto failed = db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busyTimeoutMs)) {
        return failed;
    }
    // WAL lets readers and one writer work at once; the setting stays in the
    // file, so this is a no-op after the first time.
    if (auto failed = db.exec("PRAGMA journal_mode = WAL")) {
        return failed;
    }
    if (auto failed = migrate(db)) {
        return failed;
    }
    return insert(db, record);
}

// appendTo, again while another program holds the file. The busy time-out
// covers most waits, but SQLite answers "locked" at once in a few races (the
// journal mode set while another connection opens, the last one closing and
// checkpointing): those are tried again within the same time-out.
std::optional<Failure> appendPatiently(const std::string& path, int busyTimeoutMs, const UpdateRecord& record)
{
    constexpr auto kRetryPause = std::chrono::milliseconds(20);
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
    for (;;) {
        std::optional<Failure> failed = appendTo(path, busyTimeoutMs, record);
        const bool busy = failed && (failed->code == SQLITE_BUSY || failed->code == SQLITE_LOCKED);
        if (!busy || std::chrono::steady_clock::now() >= giveUpAt) {
            return failed;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

std::string errnoText()
{
    return std::strerror(errno);
}

// Makes the history's folder and any missing folder above it, private to the
// user as the XDG rules ask. "" when it is there.
std::string makeFolders(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return {};
    }
    const std::string folder = file.substr(0, slash);
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return part + ": " + errnoText();
        }
        if (end == std::string::npos) {
            break;
        }
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        return folder + ": " + errnoText();
    }
    if (!S_ISDIR(st.st_mode)) {
        return folder + ": not a folder";
    }
    return {};
}

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileId(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileId{st.st_dev, st.st_ino};
}

// "20240501T123456Z" from "2024-05-01T12:34:56.789Z": a file name part.
std::string compactTime(const std::string& timestamp)
{
    std::string compact;
    for (const char c : timestamp.substr(0, 19)) {
        if (c != '-' && c != ':') {
            compact += c;
        }
    }
    return compact + "Z";
}

// Renames without ever replacing a file that is there already. A file
// system that cannot rename that way gets a second name and loses the first.
bool renameAside(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL) {
        return false;
    }
    return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}

// Moves a damaged history (and its write-ahead log, which belongs to it and
// must not be replayed into the new file) to <path>.corrupt-<time>, with a
// number added when that name is taken. Returns the new name, or "" and
// the reason in why.
std::string setAside(const std::string& path, std::string& why)
{
    const std::string stem = path + ".corrupt-" + compactTime(utcTimestamp(std::chrono::system_clock::now()));
    for (int n = 1; n <= 100; ++n) {
        const std::string aside = n == 1 ? stem : stem + "-" + std::to_string(n);
        if (renameAside(path, aside)) {
            for (const char* companion : {"-wal", "-shm"}) {
                renameAside(path + companion, aside + companion);
            }
            return aside;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    why = errnoText();
    return {};
}

} // namespace

std::string defaultHistoryPath()
{
    const std::string state = xdgBaseDir("XDG_STATE_HOME", ".local/state");
    return state.empty() ? std::string() : state + "/quillon/history.sqlite";
}

SqliteHistory::SqliteHistory(std::string path, int busyTimeoutMs)
    : path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs)
{
}

std::string SqliteHistory::append(const UpdateRecord& record)
{
    const std::string notWritten = "history not written: ";
    if (path_.empty()) {
        return notWritten + "no home folder to keep it in";
    }
    if (const std::string why = makeFolders(path_); !why.empty()) {
        return notWritten + why;
    }

    UpdateRecord stored = record;
    stored.identification = printableLine(record.identification);
    if (stored.time.empty()) {
        stored.time = utcTimestamp(std::chrono::system_clock::now());
    }

    const std::optional<FileId> before = fileId(path_);
    std::optional<Failure> failed = appendPatiently(path_, busyTimeoutMs_, stored);
    if (!failed) {
        return {};
    }
    if (!isDamage(*failed)) {
        return notWritten + path_ + ": " + failed->text;
    }

    // Another program may have found the same damage and set the file aside
    // already; then the file here now is its new one, and is left alone.
    std::string notice;
    if (before && fileId(path_) == before) {
        std::string why;
        const std::string aside = setAside(path_, why);
        if (aside.empty()) {
            return notWritten + path_ + " is damaged (" + failed->text + ") and cannot be set aside: " + why;
        }
        notice =
            "history: " + path_ + " was damaged (" + failed->text + "); kept as " + aside + ", a new history started";
    }
    failed = appendPatiently(path_, busyTimeoutMs_, stored);
    if (failed) {
        return notWritten + path_ + ": " + failed->text;
    }
    return notice;
}

HistoryReading SqliteHistory::recent(int limit, std::string_view model) const
{
    HistoryReading reading;
    const std::string cannotRead = "history cannot be read: ";
    if (path_.empty()) {
        reading.warning = cannotRead + "no home folder to keep it in";
        return reading;
    }
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) {
        return reading; // nothing recorded yet
    }

    // Read-only: a look never changes the file, not even its layout.
    const auto readFrom = [&](const std::string& name, int flags) {
        Database db;
        std::int64_t version = 0;
        reading.records.clear();
        std::optional<Failure> failed = db.open(name, flags, busyTimeoutMs_);
        if (!failed) {
            failed = db.number("PRAGMA user_version", version);
        }
        if (!failed && version > 0) { // at 0 a file was made, but nothing written to it
            failed = readRecords(db, limit, model, reading.records);
        }
        return failed;
    };
    std::optional<Failure> failed = readFrom(path_, SQLITE_OPEN_READONLY);
    if (failed && (failed->code == SQLITE_READONLY || failed->code == SQLITE_CANTOPEN)) {
        // A history in WAL mode wants its side files (-wal, -shm) even to be
        // read, and a folder the reader may not write (another account's
        // history, a copy on read-only media) cannot hold them. Where they
        // could not be made there is no write-ahead log to miss: the file
        // alone, opened as immutable, is the whole history.
        failed = readFrom(immutableUri(path_), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    }
    if (failed) {
        reading.records.clear();
        reading.warning = cannotRead + path_ + ": " + failed->text;
    }
    return reading;
}

} // namespace quillon
