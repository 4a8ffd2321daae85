// Which rows of a bench a terminal shows while the bench runs, and the block
// that draws them over the last one in place.

#include "cli/row_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillon::cli {
namespace {

// A bench of n loggers; the ones named in `finished` have finished.
std::vector<PortRow> bench(std::size_t n, const std::vector<std::size_t>& finished = {})
{
    std::vector<PortRow> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        rows[i].device = "/dev/ttyUSB" + std::to_string(i);
        rows[i].status = "Detecting";
        rows[i].finished = std::find(finished.begin(), finished.end(), i) != finished.end();
    }
    return rows;
}

std::vector<std::size_t> range(std::size_t from, std::size_t to)
{
    std::vector<std::size_t> indices;
    for (std::size_t i = from; i < to; ++i) {
        indices.push_back(i);
    }
    return indices;
}

TEST(RowWindowTest, ChoosesNoMoreRowsThanTheTerminalHasLinesWorkingOnesFirst)
{
    const struct {
        const char* name;
        std::size_t loggers;
        std::vector<std::size_t> finished;
        std::size_t height;
        std::vector<std::size_t> shown;
        std::size_t hiddenWorking;
        std::size_t hiddenFinished;
    } cases[] = {
        {"all fit", 5, {}, 24, range(0, 5), 0, 0},
        {"exactly fit above the cursor's line", 23, {}, 24, range(0, 23), 0, 0},
        {"height unknown: every row", 40, {}, 0, range(0, 40), 0, 0},
        {"32 on 24 lines: 22 rows and the count", 32, {}, 24, range(0, 22), 10, 0},
        {"the first ones finished make room for working ones", 32, range(0, 9), 24, range(9, 31), 1, 9},
        {"working ones take the places in bench order", 10, {1, 3, 5, 7}, 6, {0, 2, 4, 6}, 2, 4},
        {"finished ones fill what working ones leave", 10, range(0, 8), 6, {0, 1, 8, 9}, 0, 6},
        {"one line: only the count", 3, {}, 1, {}, 3, 0},
        {"two lines: only the count", 3, {}, 2, {}, 3, 0},
        {"three lines: one row and the count", 3, {0}, 3, {1}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RowWindow window = chooseRows(bench(c.loggers, c.finished), c.height);
        EXPECT_EQ(window.shown, c.shown);
        EXPECT_EQ(window.hiddenWorking, c.hiddenWorking);
        EXPECT_EQ(window.hiddenFinished, c.hiddenFinished);
        if (c.height > 0) {
            EXPECT_LT(window.lines(), std::max<std::size_t>(c.height, 2));
        }
    }
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// The lines of a block as the terminal shows them: without the move back up
// that starts it and the clearing at line ends.
std::vector<std::string> visibleLines(std::string text)
{
    if (text.rfind("\033[", 0) == 0 && text.find('F') != std::string::npos) {
        text.erase(0, text.find('F') + 1);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        std::string line = text.substr(start, end - start);
        if (line.size() >= 3 && line.compare(line.size() - 3, 3, "\033[K") == 0) {
            line.resize(line.size() - 3);
        }
        lines.push_back(line);
    }
    EXPECT_EQ(text.substr(start), "\033[J") << "the block ends clearing what the last one left below";
    return lines;
}

// 32 loggers on a 24-line terminal, 60 columns: every redraw takes the same
// 23 lines, goes back over exactly the lines of the one before, and no line
// is as wide as the terminal (the cursor would wrap).
TEST(RowWindowTest, EveryRedrawOfABigBenchStaysOnTheScreen)
{
    std::vector<PortRow> rows = bench(32);
    const RowBlock first = rowBlock(rows, 100, 24, 0);
    EXPECT_EQ(first.text.find("\033[2"), std::string::npos) << "nothing drawn before: no move up";
    const std::vector<std::string> lines = visibleLines(first.text);
    ASSERT_EQ(lines.size(), 23U);
    EXPECT_EQ(first.lines, 23U);
    EXPECT_EQ(lines.back(), "... 10 more loggers: 10 working, 0 finished; the summary lists every one");

    std::size_t drawn = first.lines;
    for (std::size_t done = 0; done < rows.size(); ++done) {
        SCOPED_TRACE(done);
        rows[done].finished = true;
        const RowBlock next = rowBlock(rows, 60, 24, drawn);
        EXPECT_EQ(next.text.rfind("\033[" + std::to_string(drawn) + "F", 0), 0U);
        const std::vector<std::string> shown = visibleLines(next.text);
        EXPECT_EQ(shown.size(), next.lines);
        EXPECT_EQ(next.lines, 23U);
        for (const std::string& line : shown) {
            EXPECT_LE(line.size(), 59U) << line;
        }
        drawn = next.lines;
    }
    // A bench that fits draws every row, and the count line never.
    const RowBlock small = rowBlock(bench(3), 80, 24, 0);
    EXPECT_EQ(small.lines, 3U);
    EXPECT_EQ(small.text.find("more logger"), std::string::npos);
    EXPECT_EQ(count(small.text, "\n"), 3U);
}

} // namespace
} // namespace quillon::cli
