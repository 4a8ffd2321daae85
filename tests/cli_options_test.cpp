/*
 * Checks parseOptions against tables of argument lists. Each accepted line must yield options
 * whose command, connection mode, port, answer policy and trace flag match its row. Each
 * multi-logger line must keep its ports in order, and each refused line must yield no options and
 * an error containing a given fragment. The tables also fix the precedence: --help beats
 * --version, which beats the command's other options, yet an unknown command or option is still
 * reported over both.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillon::cli {
namespace {

// One accepted argument list and every field parseOptions must produce for it; an empty port means
// no --port was given.
struct GoodLine {
    std::vector<std::string> args;
    Command command;
    // nullopt when the line names neither --usb nor --rs232, which the rows keep apart from an
    // explicit choice of either.
    std::optional<ConnectionMode> mode;
    std::string port;
    AnswerPolicy answers;
    bool trace;
};

TEST(CliOptionsTest, ReadsEveryGoodCommandLine)
{
    // Short names keep each table row on one line.
    const auto usb = ConnectionMode::Usb;
    const auto rs232 = ConnectionMode::Rs232;
    // clang-format off
    const GoodLine lines[] = {
        {{"detect"}, Command::Detect, std::nullopt, "", AnswerPolicy::Ask, false},
        {{"detect", "--usb"}, Command::Detect, usb, "", AnswerPolicy::Ask, false},
        {{"detect", "--rs232", "--trace"}, Command::Detect, rs232, "", AnswerPolicy::Ask, true},
        {{"detect", "--port", "/dev/pts/3"}, Command::Detect, std::nullopt, "/dev/pts/3", AnswerPolicy::Ask, false},
        {{"detect", "--port=/dev/ttyUSB1", "--usb"}, Command::Detect, usb, "/dev/ttyUSB1", AnswerPolicy::Ask, false},
        {{"download"}, Command::Download, std::nullopt, "", AnswerPolicy::Ask, false},
        {{"download", "--yes", "--usb", "--port", "/dev/pts/7"}, Command::Download, usb, "/dev/pts/7",
         AnswerPolicy::Yes, false},
        {{"download", "--trace", "--no", "--rs232"}, Command::Download, rs232, "", AnswerPolicy::No, true},
        // Saying the same thing twice is no conflict.
        {{"download", "--usb", "--usb", "--yes", "--yes"}, Command::Download, usb, "", AnswerPolicy::Yes, false},
        {{"versions"}, Command::Versions, std::nullopt, "", AnswerPolicy::Ask, false},
        {{"images"}, Command::Images, std::nullopt, "", AnswerPolicy::Ask, false},
        {{"ports"}, Command::Ports, std::nullopt, "", AnswerPolicy::Ask, false},
        {{"help"}, Command::Help, std::nullopt, "", AnswerPolicy::Ask, false},
        // --help anywhere asks for the usage text, whatever else is wrong
        // but an unknown word.
        {{"--help"}, Command::Help, std::nullopt, "", AnswerPolicy::Ask, false},
        {{"download", "--yes", "--no", "-h"}, Command::Help, std::nullopt, "", AnswerPolicy::Ask, false},
        {{"versions", "--port", "-h"}, Command::Help, std::nullopt, "", AnswerPolicy::Ask, false},
        // --version needs no command and wins over everything but --help.
        {{"--version"}, Command::Version, std::nullopt, "", AnswerPolicy::Ask, false},
        {{"detect", "--usb", "--version", "--rs232"}, Command::Version, std::nullopt, "", AnswerPolicy::Ask, false},
        {{"--version", "--help"}, Command::Help, std::nullopt, "", AnswerPolicy::Ask, false},
    };
    // clang-format on
    for (const GoodLine& line : lines) {
        // Printing the arguments with each failure names the row that caused it.
        SCOPED_TRACE(testing::PrintToString(line.args));
        const ParsedOptions parsed = parseOptions(line.args);
        // ASSERT returns from the whole test on the first row that fails to parse, so later rows
        // go unchecked until it passes; the streamed error text shows why it was refused.
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        EXPECT_EQ(parsed.options->command, line.command);
        EXPECT_EQ(parsed.options->mode, line.mode);
        EXPECT_EQ(parsed.options->port, line.port);
        EXPECT_EQ(parsed.options->answers, line.answers);
        EXPECT_EQ(parsed.options->trace, line.trace);
    }
}

// Repeated --port options are collected into ports in the order given, duplicates kept. --all sets
// allAdapters and leaves ports empty.
TEST(CliOptionsTest, ReadsSeveralLoggersInTheOrderGiven)
{
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> ports;
        // The expected allAdapters flag.
        bool all;
    } lines[] = {
        {{"download", "--port", "/dev/pts/3", "--port=/dev/pts/4", "--yes"}, {"/dev/pts/3", "/dev/pts/4"}, false},
        // The same port twice is read as given; the run uses it once.
        {{"detect", "--port", "a", "--port", "a"}, {"a", "a"}, false},
        {{"download", "--all", "--usb", "--no"}, {}, true},
        {{"detect", "--all", "--all", "--json"}, {}, true},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(testing::PrintToString(line.args));
        const ParsedOptions parsed = parseOptions(line.args);
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        EXPECT_EQ(parsed.options->ports, line.ports);
        // allAdapters is true only on the rows that give --all, and those rows name no port.
        EXPECT_EQ(parsed.options->allAdapters, line.all);
        // A single run's device is the first one named.
        EXPECT_EQ(parsed.options->port, line.ports.empty() ? "" : line.ports.front());
    }
}

// One refused argument list and a fragment its error message must contain.
struct BadLine {
    std::vector<std::string> args;
    // Matched as a substring, so the full message may carry more text around it.
    std::string error; // a part of the message that names the fault
};

TEST(CliOptionsTest, RefusesBadCommandLinesWithAMessageThatNamesTheFault)
{
    // The rows cover unknown words, missing device values, options that exclude each other,
    // options that belong to another command and values given to plain flags. In the last row the
    // word after --model is taken as its value even though it looks like -h. So no help is asked
    // for, and --bogus is the fault reported.
    const BadLine lines[] = {
        {{}, "no command"},
        {{"flash"}, "unknown command 'flash'"},
        {{"--usb", "detect"}, "command comes first"},
        {{"detect", "--bogus"}, "unknown option '--bogus'"},
        {{"detect", "-u"}, "unknown option '-u'"},
        {{"detect", "extra"}, "unexpected argument 'extra'"},
        {{"detect", "--port"}, "--port needs a device"},
        {{"detect", "--port="}, "--port needs a device"},
        // A following option is not taken for the device.
        {{"download", "--port", "--yes"}, "--port needs a device"},
        // Several loggers: the whole bench, or the ones named, and one wire's trace.
        {{"detect", "--all", "--port", "a"}, "exclude each other"},
        {{"download", "--all", "--rs232"}, "excludes --rs232"},
        {{"download", "--port", "a", "--port", "b", "--trace"}, "--trace follows one logger"},
        {{"download", "--all", "--trace"}, "--trace follows one logger"},
        {{"download", "--all=1"}, "takes no value"},
        {{"detect", "--usb", "--rs232"}, "exclude each other"},
        {{"download", "--yes", "--no"}, "exclude each other"},
        {{"detect", "--yes"}, "download only"},
        {{"detect", "--allow-stand-in-images"}, "download only"},
        {{"versions", "--usb"}, "not an option of versions"},
        {{"images", "--trace"}, "not an option of images"},
        {{"ports", "--port", "/dev/ttyS0"}, "not an option of ports"},
        {{"detect", "--usb=1"}, "takes no value"},
        // An unknown word is named whatever else the line asks for.
        {{"bogus", "--version"}, "unknown command 'bogus'"},
        {{"bogus", "--help"}, "unknown command 'bogus'"},
        {{"download", "--help", "--bogus"}, "unknown option '--bogus'"},
        {{"detect", "--usb", "--version", "--bogus=1"}, "unknown option '--bogus'"},
        {{"--version", "-x"}, "unknown option '-x'"},
        // A value is not taken for an option, whatever it looks like.
        {{"history", "--model", "-h", "--bogus"}, "unknown option '--bogus'"},
    };
    for (const BadLine& line : lines) {
        SCOPED_TRACE(testing::PrintToString(line.args));
        const ParsedOptions parsed = parseOptions(line.args);
        // EXPECT rather than ASSERT, so every row is checked even after one fails.
        EXPECT_FALSE(parsed.options.has_value());
        // npos means the fragment is absent; the streamed message shows what was reported instead.
        EXPECT_NE(parsed.error.find(line.error), std::string::npos) << parsed.error;
    }
}

} // namespace
} // namespace quillon::cli
