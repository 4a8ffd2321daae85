// `quillon-cli history`: its options, the table, the JSON Lines, and the
// built program run against histories in a folder of the test's own.

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/history_json.h"
#include "cli/history_table.h"
#include "cli/options.h"
#include "platform/linux/sqlite_history.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_lines.h"

// The process's environment, which run copies for the spawned program after dropping any
// XDG_STATE_HOME it holds.
extern char** environ;

namespace quillon::cli {
namespace {

namespace fs = std::filesystem;

// Builds a download record with every field set, so that tests comparing whole records or every
// column cover each field; only the time, model and outcome vary from call to call.
UpdateRecord download(const std::string& time, const std::string& model, std::string_view outcome)
{
    UpdateRecord r;
    r.time = time;
    r.frontEnd = "cli";
    r.command = "download";
    r.connectionMode = "usb";
    r.device = "/dev/ttyUSB0";
    r.usbVendor = "0403";
    r.usbProduct = "6001";
    r.usbSerial = "FT5X1ABC";
    r.identification = "LOGGER " + model;
    r.model = model;
    r.versionFound = "3.40";
    r.imageId = 148;
    r.imageSha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    r.imageVersion = "3.50";
    r.outcome = outcome;
    // Step is empty only for an updated outcome and "transfer" for any other, while the failure
    // message below is kept whatever the outcome.
    r.step = outcome == kOutcomeUpdated ? "" : "transfer";
    r.message = "Firmware update failed.\r\nData send = 1024. Frames sent = 4";
    r.bytesAcknowledged = 1024;
    r.framesAcknowledged = 4;
    r.imageLength = 37416;
    r.durationMs = 12345;
    return r;
}

// In the good rows a limit of 0 and an empty model are what a command gets when --limit or --model
// is not given.
TEST(HistoryOptionsTest, ReadsTheHistorysOptionsAndJsonForTheLoggerCommands)
{
    const struct {
        std::vector<std::string> args;
        Command command;
        bool json;
        int limit;
        std::string model;
    } good[] = {
        {{"history"}, Command::History, false, 0, ""},
        {{"history", "--json", "--limit", "5", "--model", "GX485"}, Command::History, true, 5, "GX485"},
        {{"history", "--limit=1", "--model=QCM C"}, Command::History, false, 1, "QCM C"},
        {{"detect", "--json", "--usb"}, Command::Detect, true, 0, ""},
        {{"download", "--yes", "--json"}, Command::Download, true, 0, ""},
        {{"doctor"}, Command::Doctor, false, 0, ""},
        {{"doctor", "--json"}, Command::Doctor, true, 0, ""},
    };
    // Each row is parsed on its own, and the four fields are compared only once the options are
    // known to exist.
    for (const auto& line : good) {
        SCOPED_TRACE(testing::PrintToString(line.args));
        const ParsedOptions parsed = parseOptions(line.args);
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        EXPECT_EQ(parsed.options->command, line.command);
        EXPECT_EQ(parsed.options->json, line.json);
        EXPECT_EQ(parsed.options->limit, line.limit);
        EXPECT_EQ(parsed.options->model, line.model);
    }

    // Each bad row holds only a part of the expected error, checked as a substring, so a row such
    // as "not '-3'" leaves the rest of the message free.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } bad[] = {
        {{"history", "--limit", "0"}, "--limit needs a positive number, not '0'"},
        {{"history", "--limit", "x"}, "--limit needs a positive number, not 'x'"},
        {{"history", "--limit", "-3"}, "not '-3'"},
        {{"history", "--limit=5x"}, "not '5x'"},
        {{"history", "--limit", "99999999999"}, "not '99999999999'"},
        {{"history", "--limit"}, "--limit needs a positive number"},
        {{"history", "--limit", "--json"}, "--limit needs a positive number"},
        {{"history", "--model"}, "--model needs a model"},
        {{"history", "--json=yes"}, "--json takes no value"},
        {{"history", "--usb"}, "--usb is not an option of history"},
        {{"history", "extra"}, "unexpected argument 'extra'"},
        {{"detect", "--limit", "3"}, "--limit is an option of history only"},
        {{"download", "--model", "GX485"}, "--model is an option of history only"},
        {{"versions", "--json"}, "--json is not an option of versions"},
        {{"doctor", "--usb"}, "--usb is not an option of doctor"},
        {{"doctor", "--limit", "3"}, "--limit is an option of history only"},
    };
    for (const auto& line : bad) {
        SCOPED_TRACE(testing::PrintToString(line.args));
        const ParsedOptions parsed = parseOptions(line.args);
        EXPECT_FALSE(parsed.options.has_value());
        EXPECT_NE(parsed.error.find(line.error), std::string::npos) << parsed.error;
    }
}

TEST(HistoryJsonTest, OneLineWithTheSameValuesUnderTheDatabasesColumnNames)
{
    UpdateRecord record = download("2024-05-01T12:34:56.789Z", "GX485", kOutcomeFailed);
    // The invalid byte must come out of the JSON as U+FFFD (EF BF BD, as the device check below
    // expects), while the quotes and backslash survive escaping.
    record.device = "/dev/serial/by-id/usb-\"odd\"\\name\xff"; // quotes, a backslash, a byte that is not UTF-8
    // Five billion does not fit in 32 bits, so this checks that the length reaches the JSON
    // without being cut.
    record.imageLength = 5'000'000'000LL;
    const std::string line = historyJsonLine(record);
    // One record must be one line for the JSON Lines output to hold.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;

    const nlohmann::json parsed = nlohmann::json::parse(line);
    std::set<std::string> keys;
    // forEachField hands over each field with its name; every name must be a key holding the same
    // value, and the size check after the loop rules out keys beyond these.
    forEachField(record, [&](const char* name, const auto& field) {
        SCOPED_TRACE(name);
        keys.insert(name);
        ASSERT_TRUE(parsed.contains(name));
        using Field = std::decay_t<decltype(field)>;
        if (std::string(name) == "device") {
            EXPECT_EQ(parsed[name].get<std::string>(), "/dev/serial/by-id/usb-\"odd\"\\name\xef\xbf\xbd");
        } else {
            EXPECT_EQ(parsed[name].get<Field>(), field);
        }
    });
    EXPECT_EQ(parsed.size(), keys.size());

    // The keys are the columns of the history's table.
    TempFolder temp;
    ASSERT_TRUE(temp.ok());
    const fs::path file = temp.path() / "history.sqlite";
    // append returns an empty string when the record was written.
    ASSERT_EQ(SqliteHistory(file.string()).append(record), "");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* columns = nullptr;
    // Every column of the updates table except id must match a key, so the JSON and the database
    // agree on names.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('updates') WHERE name != 'id'", -1, &columns,
                                 nullptr),
              SQLITE_OK);
    std::set<std::string> columnNames;
    while (sqlite3_step(columns) == SQLITE_ROW) {
        columnNames.insert(reinterpret_cast<const char*>(sqlite3_column_text(columns, 0)));
    }
    sqlite3_finalize(columns);
    sqlite3_close(db);
    EXPECT_EQ(columnNames, keys);
}

TEST(HistoryTableTest, AlignsTheColumnsAndShowsWhereAndWhyACommandEnded)
{
    UpdateRecord detect;
    detect.time = "2024-05-02T08:00:00.000Z";
    detect.command = "detect";
    detect.connectionMode = "rs232";
    detect.device = "/dev/ttyS0";
    detect.model = "GX110";
    detect.versionFound = "1.73";
    detect.outcome = kOutcomeCurrent;
    detect.message = "Upgrade not required.";
    // Rows come out in the order given, the heading first.
    const std::vector<std::string> lines = linesOf(historyTable({
        detect,
        download("2024-05-01T12:34:56.789Z", "GX485", kOutcomeFailed),
    }));

    ASSERT_EQ(lines.size(), 3U);
    // The time loses its T, milliseconds and Z; absent fields show as "-", and the message's line
    // break becomes a space.
    EXPECT_EQ(lines[1], "2024-05-02 08:00:00  rs232  /dev/ttyS0    GX110  1.73   -         current             "
                        "-             Upgrade not required.");
    EXPECT_EQ(lines[2], "2024-05-01 12:34:56  usb    /dev/ttyUSB0  GX485  3.40   148 3.50  failed at transfer  "
                        "4/1024        Firmware update failed. Data send = 1024. Frames sent = 4");
    // The heading's words stand over their columns.
    for (const char* column : {"mode", "device", "model", "found", "image", "outcome", "frames/bytes", "message"}) {
        SCOPED_TRACE(column);
        const std::size_t at = lines[0].find(column);
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(lines[1][at], ' ');
        EXPECT_EQ(lines[1][at - 1], ' ');
        EXPECT_EQ(lines[2][at - 1], ' ');
    }
}

// ---- The built program ----

struct CliRun {
    // Stays -1 if the program was not spawned or did not exit normally.
    int status = -1;
    std::string out;
    std::string err;
};

class HistoryCommandTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.ok()); }

    // XDG_STATE_HOME is set to the test's state folder in run, so this is where the program keeps
    // its history and the path its messages name.
    fs::path historyFile() const { return temp_.path() / "state" / "quillon" / "history.sqlite"; }

    // Runs quillon-cli with its history under the test's folder; it reads
    // from /dev/null and writes to files.
    CliRun run(const std::vector<std::string>& args)
    {
        // The program's path doubles as the path posix_spawn runs, which does no PATH search.
        std::vector<std::string> argv{QUILLON_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        // rfind from position 0 tests for the prefix, so only XDG_STATE_HOME itself is left out
        // before the test's own value is added.
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("XDG_STATE_HOME=", 0) != 0) {
                env.emplace_back(*e);
            }
        }
        env.push_back("XDG_STATE_HOME=" + (temp_.path() / "state").string());
        const fs::path out = temp_.path() / "out";
        const fs::path err = temp_.path() / "err";

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input is /dev/null so any question meets end of input at once; the output files
        // are truncated so each run sees only its own text.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argvPtrs;
        // The pointers point into argv and env, which stay alive until the spawn has returned.
        for (std::string& a : argv) {
            argvPtrs.push_back(a.data());
        }
        argvPtrs.push_back(nullptr);
        std::vector<char*> envPtrs;
        for (std::string& e : env) {
            envPtrs.push_back(e.data());
        }
        envPtrs.push_back(nullptr);

        CliRun result;
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPtrs.data(), envPtrs.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        int status = 0;
        // The exit status is taken only when the child exited normally; a signal leaves -1.
        if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        }
        // Both files are read even when the spawn failed, so a failing assertion can still print
        // them.
        result.out = contents(out);
        result.err = contents(err);
        return result;
    }

    static std::string contents(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempFolder temp_;
};

// With no history file yet, the table form names the file on standard output, while --json keeps
// standard output empty and says it on standard error.
TEST_F(HistoryCommandTest, ShowsTheRecordsNewestFirstAsATableOrJsonLines)
{
    const CliRun empty = run({"history"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "no updates recorded yet (" + historyFile().string() + ")\n");
    const CliRun emptyJson = run({"history", "--json"});
    EXPECT_EQ(emptyJson.status, 0);
    EXPECT_EQ(emptyJson.out, "") << "a script gets no lines";
    EXPECT_NE(emptyJson.err.find("no updates recorded yet"), std::string::npos);

    // Records are written straight into the file the program will read, through the same history
    // class.
    SqliteHistory history(historyFile().string());
    const UpdateRecord older = download("2024-05-01T09:00:00.000Z", "GX485", kOutcomeFailed);
    const UpdateRecord newer = download("2024-05-01T10:00:00.000Z", "GX420", kOutcomeUpdated);
    ASSERT_EQ(history.append(older), "");
    ASSERT_EQ(history.append(newer), "");

    // The heading comes first and then the records newest first, so the later GX420 stands above
    // the GX485.
    const CliRun table = run({"history"});
    EXPECT_EQ(table.status, 0) << table.err;
    const std::vector<std::string> rows = linesOf(table.out);
    ASSERT_EQ(rows.size(), 3U) << table.out;
    EXPECT_EQ(rows[0].rfind("time (UTC)", 0), 0U);
    EXPECT_NE(rows[1].find("GX420"), std::string::npos);
    EXPECT_NE(rows[2].find("GX485"), std::string::npos);

    const CliRun json = run({"history", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, historyJsonLine(newer) + "\n" + historyJsonLine(older) + "\n");

    const CliRun limited = run({"history", "--json", "--limit", "1"});
    EXPECT_EQ(limited.out, historyJsonLine(newer) + "\n");
    // The model filter matches without regard to case: "gx485" finds the GX485 record.
    const CliRun oneModel = run({"history", "--json", "--model", "gx485"});
    EXPECT_EQ(oneModel.out, historyJsonLine(older) + "\n");
    // No matching record is not a failure: exit 0 with a message naming the model.
    const CliRun noneOfThem = run({"history", "--model", "GX350"});
    EXPECT_EQ(noneOfThem.status, 0);
    EXPECT_EQ(noneOfThem.out.rfind("no updates of a GX350 recorded yet", 0), 0U) << noneOfThem.out;
}

TEST_F(HistoryCommandTest, BadLimitsAreUsageErrorsAndADamagedHistoryAFailure)
{
    // The empty value is refused like the others; each bad limit exits with 2 and writes nothing
    // to standard output.
    for (const char* limit : {"0", "x", "-1", ""}) {
        SCOPED_TRACE(limit);
        const CliRun bad = run({"history", "--limit=" + std::string(limit)});
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.err.find("--limit needs a positive number"), std::string::npos) << bad.err;
        EXPECT_EQ(bad.out, "");
    }

    fs::create_directories(historyFile().parent_path());
    // 4096 bytes of 'Z' are not a database, so reading the history must fail.
    std::ofstream(historyFile()) << std::string(4096, 'Z');
    const CliRun damaged = run({"history"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out, "");
    EXPECT_NE(damaged.err.find("history cannot be read: " + historyFile().string()), std::string::npos) << damaged.err;
    // Reading a damaged history leaves the file byte for byte as it was.
    EXPECT_EQ(contents(historyFile()), std::string(4096, 'Z')) << "a look changes nothing";
}

} // namespace
} // namespace quillon::cli
