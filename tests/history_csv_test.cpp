#include "platform/history_csv.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/linux/sqlite_history.h"
#include "tests/support/temp_folder.h"

namespace quillon {
namespace {

using Table = std::vector<std::vector<std::string>>;

// An RFC 4180 reader of our own, strict where the writer must be: CR LF ends
// a line, a quoted field ends at a lone quote followed by a comma or the line
// end. Anything else fails the test.
Table readCsv(const std::string& csv)
{
    Table rows(1, std::vector<std::string>(1));
    std::size_t i = 0;
    while (i < csv.size()) {
        std::string& field = rows.back().back();
        if (csv[i] == '"') {
            for (++i;; ++i) {
                if (i >= csv.size()) {
                    ADD_FAILURE() << "a quoted field runs to the end";
                    return rows;
                }
                if (csv[i] == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else if (csv[i] == '"') {
                    ++i;
                    break;
                } else {
                    field += csv[i];
                }
            }
        } else {
            while (i < csv.size() && csv[i] != ',' && csv[i] != '\r' && csv[i] != '\n' && csv[i] != '"') {
                field += csv[i++];
            }
        }
        if (csv.compare(i, 2, "\r\n") == 0) {
            i += 2;
            if (i < csv.size()) {
                rows.emplace_back(1);
            }
        } else if (i < csv.size() && csv[i] == ',') {
            ++i;
            rows.back().emplace_back();
        } else {
            ADD_FAILURE() << "unexpected byte at " << i << " of " << csv;
            return rows;
        }
    }
    return rows;
}

UpdateRecord sampleRecord()
{
    UpdateRecord r;
    r.time = "2024-05-01T12:34:56.789Z";
    r.frontEnd = "window";
    r.command = "download";
    r.connectionMode = "usb";
    r.device = "/dev/ttyUSB0";
    r.usbVendor = "0403";
    r.usbProduct = "6001";
    r.usbSerial = "FT12AB";
    r.identification = "LOGGER GX485";
    r.model = "GX485";
    r.versionFound = "3.40";
    r.imageId = 148;
    r.imageSha256 = std::string(64, 'a');
    r.imageVersion = "3.50";
    r.outcome = "failed";
    r.step = "transfer";
    r.message = "Firmware update failed.\r\nData send = 4096. Frames sent = 4";
    r.bytesAcknowledged = 4096;
    r.framesAcknowledged = 4;
    r.imageLength = 5'000'000'000LL;
    r.durationMs = 25'000;
    r.unexpectedBytes = -1;
    r.error = "";
    return r;
}

// The heading is the history database's own columns, in the table's order:
// a spreadsheet of an export and a look at the database name them alike.
TEST(HistoryCsv, HeadingIsTheDatabasesColumnsAndEmptyRecordsGiveItAlone)
{
    TempFolder temp;
    ASSERT_TRUE(temp.ok());
    const std::string file = (temp.path() / "history.sqlite").string();
    ASSERT_EQ(SqliteHistory(file).append(sampleRecord()), "");

    std::string columns;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('updates') ORDER BY cid", -1, &statement, nullptr),
        SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        if (name != "id") {
            columns += (columns.empty() ? "" : ",") + name;
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);

    EXPECT_EQ(historyCsv({}), columns + "\r\n");
}

// One text field (the message) through the writer: exactly what the file
// gets, and what a reader gets back from it.
struct FieldCase {
    const char* name;
    std::string text;
    std::string written; // the field as it stands in the line
    std::string read;    // what a CSV reader takes from it
};

void PrintTo(const FieldCase& c, std::ostream* out)
{
    *out << c.name;
}

class HistoryCsvField : public testing::TestWithParam<FieldCase> {};

TEST_P(HistoryCsvField, IsQuotedWhereItMustBeAndReadBackWhole)
{
    UpdateRecord record = sampleRecord();
    record.message = GetParam().text;
    const std::string csv = historyCsv({record});
    const std::string line = csv.substr(csv.find("\r\n") + 2);
    // The message stands between the step and the counts.
    const std::string expected = ",transfer," + GetParam().written + ",4096,4,";
    EXPECT_NE(line.find(expected), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");

    const Table table = readCsv(csv);
    ASSERT_EQ(table.size(), 2U);
    ASSERT_EQ(table[1].size(), table[0].size());
    EXPECT_EQ(table[0][16], "message");
    EXPECT_EQ(table[1][16], GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, HistoryCsvField,
    testing::Values(FieldCase{"plain", "Logger firmware updated", "Logger firmware updated", "Logger firmware updated"},
                    FieldCase{"empty", "", "", ""},
                    FieldCase{"comma", "Data send = 4096, frames 4", "\"Data send = 4096, frames 4\"",
                              "Data send = 4096, frames 4"},
                    FieldCase{"quote", "logger said \"NO\"", "\"logger said \"\"NO\"\"\"", "logger said \"NO\""},
                    FieldCase{"crlf", "failed.\r\nData send = 0", "\"failed.\r\nData send = 0\"",
                              "failed.\r\nData send = 0"},
                    FieldCase{"lf", "a\nb", "\"a\nb\"", "a\nb"}, FieldCase{"cr", "a\rb", "\"a\rb\"", "a\rb"},
                    FieldCase{"equals", "=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"",
                              "'=HYPERLINK(\"http://x\",\"y\")"},
                    FieldCase{"plus", "+1+2", "\"'+1+2\"", "'+1+2"}, FieldCase{"minus", "-2+3", "\"'-2+3\"", "'-2+3"},
                    FieldCase{"at", "@SUM(A1)", "\"'@SUM(A1)\"", "'@SUM(A1)"},
                    FieldCase{"tab", "\t=1", "\"'\t=1\"", "'\t=1"},
                    FieldCase{"formula inside", "a=1+2", "a=1+2", "a=1+2"}),
    [](const testing::TestParamInfo<FieldCase>& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            c = c == ' ' ? '_' : c;
        }
        return name;
    });

// Several records in the order given, every field in its column, the numbers
// as numbers (a negative one is no formula) and a formula-looking field
// anywhere in the record made text.
TEST(HistoryCsv, EveryRecordOneLineInTheOrderGiven)
{
    std::vector<UpdateRecord> records(3, sampleRecord());
    records[1].time = "2024-05-01T10:00:00.000Z";
    records[1].usbSerial = "=cmd|'/c calc'!A1";
    records[1].command = "detect";
    records[2].time = "2024-04-30T09:00:00.000Z";
    records[2].model = "GX110";

    const Table table = readCsv(historyCsv(records));
    ASSERT_EQ(table.size(), 4U);
    std::vector<std::string> heading;
    std::vector<std::string> first;
    const UpdateRecord& r = records[0];
    forEachField(r, [&](const char* name, const auto& field) {
        heading.push_back(name);
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) {
            first.push_back(field);
        } else {
            first.push_back(std::to_string(field));
        }
    });
    EXPECT_EQ(table[0], heading);
    EXPECT_EQ(table[1], first);
    EXPECT_EQ(table[1][21], "-1") << "unexpected_bytes";
    EXPECT_EQ(table[1][19], "5000000000") << "image_length";
    EXPECT_EQ(table[2][0], "2024-05-01T10:00:00.000Z");
    EXPECT_EQ(table[2][2], "detect");
    EXPECT_EQ(table[2][7], "'=cmd|'/c calc'!A1");
    EXPECT_EQ(table[3][9], "GX110");
}

} // namespace
} // namespace quillon
