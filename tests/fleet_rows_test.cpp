// The rows of a run on several loggers: what each one shows while it runs
// and the summary at the end, and how a logger's dialog becomes its row.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/fleet_command.h"
#include "cli/output_queue.h"
#include "cli/port_row.h"
#include "cli/row_observer.h"
#include "cli/terminal_stream.h"
#include "tests/support/captured_stream.h"

namespace quillon::cli {
namespace {

// Builds a row that has already ended. loggerLeft takes the raw state word that summaryTable turns
// into prose, for example part_image becomes "in bootloader, part image".
PortRow finishedRow(std::string device, bool reached, std::string outcome, std::string left, std::string status)
{
    PortRow row;
    row.device = std::move(device);
    row.finished = true;
    row.reachedGoal = reached;
    row.outcome = std::move(outcome);
    row.loggerLeft = std::move(left);
    row.status = std::move(status);
    return row;
}

TEST(FleetRowsTest, ALiveRowShowsProgressThenTheResultWithinTheWidth)
{
    PortRow row;
    row.device = "/dev/ttyUSB3";
    row.serial = "FT4XK2AB";
    row.model = "GX485";
    row.versionFound = "3.40";
    row.status = "Downloading the firmware";
    row.percent = 37;
    row.bytesAcknowledged = 12000;
    row.imageLength = 32000;
    // With width 0 the line still holds every field, including the percentage and the
    // acknowledged/total bytes joined by a slash.
    const std::string running = rowLine(row, 0);
    for (const char* part : {"/dev/ttyUSB3", "FT4XK2AB", "GX485", "3.40", "37% 12000/32000", "Downloading"}) {
        EXPECT_NE(running.find(part), std::string::npos) << part << " in " << running;
    }

    row.finished = true;
    row.outcome = "updated";
    row.reachedGoal = true;
    // Once finished, the row shows the verdict word and the outcome in place of the percentage.
    EXPECT_NE(rowLine(row, 0).find("ok updated"), std::string::npos);
    EXPECT_EQ(rowLine(row, 0).find('%'), std::string::npos);
    // A narrow terminal: the row is cut, never wrapped (the redraw counts lines).
    EXPECT_EQ(rowLine(row, 30).size(), 30U);

    PortRow unknown;
    unknown.device = "/dev/pts/4";
    // rfind with start 0 matches only at the front, so the device must open the line even when
    // every other field is unset.
    EXPECT_EQ(rowLine(unknown, 0).rfind("/dev/pts/4", 0), 0U);
    EXPECT_NE(rowLine(unknown, 0).find("- "), std::string::npos) << "unknown fields read as -";
}

TEST(FleetRowsTest, TheSummarySaysPerLoggerWhatItCameToAndWhereItIsLeft)
{
    std::vector<PortRow> rows = {
        finishedRow("/dev/pts/1", true, "updated", "updated", "Download successful"),
        finishedRow("/dev/pts/2", false, "failed", "part_image", "The logger stopped responding"),
        finishedRow("/dev/pts/3", false, "stopped", "untouched", "Stopped."),
    };
    rows[1].model = "GX420";
    rows[2].notes.push_back("stopped (interrupted): nothing was sent that changes the logger");
    const std::string table = summaryTable(rows);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < table.size();) {
        const std::size_t end = table.find('\n', start);
        lines.push_back(table.substr(start, end - start));
        start = end + 1;
    }
    // The six lines are the header, one line per row, the single note (prefixed with its device)
    // and the closing tally.
    ASSERT_EQ(lines.size(), 6U) << table;
    EXPECT_EQ(lines[0].rfind("DEVICE", 0), 0U);
    EXPECT_NE(lines[1].find("ok updated"), std::string::npos);
    EXPECT_NE(lines[2].find("FAIL failed"), std::string::npos);
    EXPECT_NE(lines[2].find("in bootloader, part image"), std::string::npos);
    EXPECT_NE(lines[2].find("GX420"), std::string::npos);
    EXPECT_NE(lines[3].find("untouched"), std::string::npos);
    // The columns line up: every row's status starts where the header's does.
    const std::size_t statusColumn = lines[0].find("STATUS");
    EXPECT_EQ(lines[1].find("Download successful"), statusColumn);
    EXPECT_EQ(lines[2].find("The logger stopped"), statusColumn);
    EXPECT_EQ(lines[4], "/dev/pts/3: stopped (interrupted): nothing was sent that changes the logger");
    // Only the first row has reachedGoal set, so one of three loggers reached the goal.
    EXPECT_EQ(lines[5], "1 of 3 loggers reached the goal");
}

TEST(FleetRowsTest, NoQuestionIsAskedOfABenchAndTheRowSaysHowItWasAnswered)
{
    // With several loggers, Ask is answered No just like --no; only Yes makes ask return true.
    // Every No is recorded as a note that pairs the question with how it was answered.
    const struct {
        AnswerPolicy policy;
        bool yes;
        const char* said;
    } cases[] = {
        {AnswerPolicy::Ask, false, "No (no question is asked with several loggers; --yes answers Yes)"},
        {AnswerPolicy::No, false, "No (--no)"},
        {AnswerPolicy::Yes, true, "Yes (--yes)"},
    };
    for (const auto& c : cases) {
        CapturedStream out;
        CapturedStream err;
        std::string printed;
        {
            // The queue lives only inside this block, and out.text() is read after the block ends,
            // once the queue is gone.
            OutputQueue output(out.stream(), err.stream());
            const auto observer = makeRowObserver("/dev/pts/9", c.policy, &output);
            observer->status("The logger runs 3.50.", StatusTone::Success);
            EXPECT_EQ(observer->ask(Question{QuestionKind::Reload, "The logger runs 3.50.", "\n", "Load it again?"}),
                      c.yes);
            observer->status("Download cancelled.", StatusTone::Failure);
            // The row's status is the last one given, "Download cancelled."; the answered question
            // lands in notes, not in the status.
            const PortRow row = observer->row();
            EXPECT_EQ(row.status, "Download cancelled.");
            if (!c.yes) {
                ASSERT_EQ(row.notes.size(), 1U);
                EXPECT_EQ(row.notes[0], std::string("Load it again? ") + c.said);
            } else {
                EXPECT_TRUE(row.notes.empty());
            }
        }
        // Without a live view every line carries its device.
        EXPECT_EQ(out.text(), std::string("/dev/pts/9: The logger runs 3.50.\n/dev/pts/9: Load it again? ") + c.said +
                                  "\n/dev/pts/9: Download cancelled.\n");
    }
}

} // namespace
} // namespace quillon::cli

namespace quillon::cli {
namespace {

// A run that throws inside the program ends its own row as failed, with
// what went wrong; the worker's next logger runs as if nothing happened.
TEST(FleetRowsTest, AnExceptionInOneLoggersRunFailsItsRowOnly)
{
    CapturedStream out;
    CapturedStream err;
    OutputQueue output(out.stream(), err.stream());
    // Both observers get no output queue; only their rows and the returned results are checked.
    const auto broken = makeRowObserver("/dev/pts/1", AnswerPolicy::Yes, nullptr);
    const auto healthy = makeRowObserver("/dev/pts/2", AnswerPolicy::Yes, nullptr);

    // runLoggerGuarded catches the thrown runtime_error and returns status 1. It also marks the
    // broken observer's row finished and failed, with the exception text in a single note.
    const LoggerResult failed =
        runLoggerGuarded(*broken, []() -> LoggerResult { throw std::runtime_error("out of luck"); });
    // The second run, on its own observer, returns the lambda's result as given and leaves its row
    // with no notes.
    const LoggerResult fine = runLoggerGuarded(*healthy, [] { return LoggerResult{0, "{}"}; });

    EXPECT_EQ(failed.status, 1);
    const PortRow row = broken->row();
    EXPECT_TRUE(row.finished);
    EXPECT_FALSE(row.reachedGoal);
    EXPECT_EQ(row.outcome, "failed");
    ASSERT_EQ(row.notes.size(), 1U);
    EXPECT_EQ(row.notes[0], "this logger's run failed inside quillon-cli: out of luck");
    EXPECT_EQ(fine.status, 0);
    EXPECT_TRUE(healthy->row().notes.empty());
}

} // namespace
} // namespace quillon::cli
