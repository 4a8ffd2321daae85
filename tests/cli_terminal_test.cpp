// The terminal front end's pieces on their own: the questions and their
// answers, message boxes that repeat the status, the byte trace's format,
// output that a stalled reader cannot hold, and the listings.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/carried_images.h"
#include "cli/output_queue.h"
#include "cli/serial_ports_listing.h"
#include "cli/terminal_observer.h"
#include "cli/tracing_serial_port.h"
#include "platform/linux/sha256_digest.h"
#include "tests/support/captured_stream.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/pseudo_keyboard.h"

namespace quillon::cli {
namespace {

constexpr const char* kQuestion = "Do you want to reload the firmware?";

struct AskedQuestion {
    bool yes;
    std::string out;
};

// What happens at the keyboard while the question waits for its answer;
// true asks the program to stop.
using WhileAsking = bool (*)(PseudoKeyboard&);
bool nothing(PseudoKeyboard&)
{
    return false;
}
bool hangUp(PseudoKeyboard& keyboard)
{
    keyboard.hangUp();
    return false;
}
bool stopRequest(PseudoKeyboard&)
{
    return true;
}

// Asks kQuestion with the given policy; the keys are typed on a terminal
// before the question is asked (typed ahead, as an operator may).
AskedQuestion ask(AnswerPolicy policy, const std::string& keys, bool terminal = true, WhileAsking meanwhile = nothing)
{
    PseudoKeyboard keyboard;
    EXPECT_GE(keyboard.terminal(), 0);
    if (!keys.empty()) {
        EXPECT_TRUE(keyboard.type(keys));
    }
    CapturedStream out;
    CapturedStream err;
    bool yes = false;
    {
        OutputQueue output(out.stream(), err.stream());
        TerminalObserver::Config config;
        config.answers = policy;
        config.inputFd = terminal ? keyboard.terminal() : -1;
        // Asked while the answer is awaited: the moment to act.
        config.stopRequested = [&keyboard, meanwhile] { return meanwhile(keyboard); };
        TerminalObserver observer(output, config);
        yes = observer.ask(Question{QuestionKind::Reload, "", "\n", kQuestion});
    }
    return {yes, out.text()};
}

TEST(TerminalQuestion, AnswersFromTheKeyboardTheOptionsOrNobody)
{
    const std::string prompt = std::string(kQuestion) + " [y/N] ";
    struct Row {
        const char* name;
        AnswerPolicy policy;
        std::string keys;
        bool terminal;
        WhileAsking meanwhile;
        bool yes;
        std::string out;
    };
    const std::string longLine(100, 'y');
    const Row rows[] = {
        {"y", AnswerPolicy::Ask, "y\n", true, nothing, true, prompt},
        {"Yes with blanks", AnswerPolicy::Ask, "  YES \n", true, nothing, true, prompt},
        {"Return alone", AnswerPolicy::Ask, "\n", true, nothing, false, prompt},
        {"no", AnswerPolicy::Ask, "no\n", true, nothing, false, prompt},
        {"something else asks again", AnswerPolicy::Ask, "maybe\ny\n", true, nothing, true, prompt + prompt},
        {"a long line is no answer", AnswerPolicy::Ask, longLine + "\nn\n", true, nothing, false, prompt + prompt},
        {"end of input (Ctrl-D)", AnswerPolicy::Ask, "\x04", true, nothing, false, prompt + "\n"},
        {"the terminal went away", AnswerPolicy::Ask, "", true, hangUp, false, prompt + "\n"},
        {"a stop request", AnswerPolicy::Ask, "", true, stopRequest, false, prompt + "\n"},
        {"no terminal", AnswerPolicy::Ask, "y\n", false, nothing, false,
         std::string(kQuestion) + " No (standard input is not a terminal; --yes answers Yes)\n"},
        {"--yes", AnswerPolicy::Yes, "n\n", true, nothing, true, std::string(kQuestion) + " Yes (--yes)\n"},
        {"--no", AnswerPolicy::No, "y\n", true, nothing, false, std::string(kQuestion) + " No (--no)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const AskedQuestion asked = ask(row.policy, row.keys, row.terminal, row.meanwhile);
        EXPECT_EQ(asked.yes, row.yes);
        EXPECT_EQ(asked.out, row.out);
    }
}

// The updater's questions repeat the status shown just above them, and some
// boxes say only what the status says: the operator reads each line once.
TEST(TerminalObserverTest, RepeatedTextIsPrintedOnce)
{
    const std::string status = "Current firmware 3.50 detected.\r\nUpgrade not required.";
    CapturedStream out;
    CapturedStream err;
    {
        OutputQueue output(out.stream(), err.stream());
        TerminalObserver::Config config;
        config.answers = AnswerPolicy::No;
        TerminalObserver observer(output, config);
        observer.status(status, StatusTone::Success);
        observer.status(status, StatusTone::Success);
        observer.notice(NoticeKind::Updated, status);
        EXPECT_FALSE(observer.ask(Question{QuestionKind::Reload, status, "\n", kQuestion}));
        observer.notice(NoticeKind::Gx110StoppedResponding, "Logger is not responding.");
        observer.model(std::nullopt);
        observer.model("GX485");
        observer.model("GX485");
    }
    EXPECT_EQ(out.text(), "Current firmware 3.50 detected.\n"
                          "Upgrade not required.\n" +
                              std::string(kQuestion) +
                              " No (--no)\n"
                              "Logger is not responding.\n"
                              "Model: GX485\n");
    EXPECT_EQ(err.text(), "");
}

// Each trace line: the time since the trace began, the direction, the bytes
// in hex, and the text when every byte is text. Received bytes are gathered
// into one line until a line end, 32 bytes, silence or the next event.
TEST(ByteTraceTest, LinesShowTimeDirectionBytesAndText)
{
    std::vector<std::string> lines;
    {
        ByteTrace trace([&lines](std::string_view line) { lines.emplace_back(line); });
        const auto bytes = [](const char* text) { return reinterpret_cast<const std::uint8_t*>(text); };
        trace.event("open /dev/pts/3");
        trace.sent(bytes("F\r\n"), 3);
        trace.received(bytes("F,3."), 4);
        trace.received(bytes("50\r\nTA"), 6);
        trace.flush();
        const std::uint8_t ack[] = {0x11, 0x00, 0x7F};
        trace.received(ack, 3);
        trace.sent(bytes("B"), 1);
        const std::string noise(40, 'x');
        trace.received(bytes(noise.c_str()), 40);
        trace.event("close /dev/pts/3");
    }
    const std::regex stamp(R"(^\[ {4}\d\.\d{3}\] (.*)$)");
    std::vector<std::string> shown;
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, stamp)) << line;
        shown.push_back(match[1]);
    }
    const std::vector<std::string> expected = {
        "open /dev/pts/3",
        R"(-> 46 0D 0A  "F\r\n")",
        R"(<- 46 2C 33 2E 35 30 0D 0A  "F,3.50\r\n")",
        R"(<- 54 41  "TA")",
        "<- 11 00 7F",
        R"(-> 42  "B")",
        "<- " +
            std::string("78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 "
                        "78 78 78  \"") +
            std::string(32, 'x') + "\"",
        R"(<- 78 78 78 78 78 78 78 78  "xxxxxxxx")",
        "close /dev/pts/3",
    };
    EXPECT_EQ(shown, expected);
}

// A reader that takes nothing (a pipe nobody reads, a terminal stopped with
// Ctrl-S) holds no caller: status lines wait in order, progress redraws are
// skipped, trace lines past the budget are dropped, and the trace says where
// and how many once the reader is back.
TEST(OutputQueueTest, StalledReaderHoldsNoCallerAndLosesOnlyCountedTraceLines)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // Fill the pipe, so the next write blocks.
    ASSERT_EQ(::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, '.');
    std::size_t filled = 0;
    for (const std::size_t chunk : {filler.size(), std::size_t{1}}) {
        for (ssize_t n = 0; n >= 0; filled += n > 0 ? static_cast<std::size_t>(n) : 0) {
            n = ::write(pipeFds[1], filler.data(), chunk);
        }
    }
    ASSERT_EQ(::fcntl(pipeFds[1], F_SETFL, 0), 0);

    TerminalStream stalled(pipeFds[1]);
    std::string received;
    std::thread reader;
    {
        OutputQueue output(stalled, stalled, 100);
        output.print("status\n");
        EXPECT_FALSE(output.redraw("[####....]"));
        for (int i = 0; i < 50; ++i) {
            char line[16];
            std::snprintf(line, sizeof line, "trace %02d.\n", i);
            output.trace(line);
        }
        output.note("note\n");
        EXPECT_EQ(output.lostTraceLines(), 40U);

        reader = std::thread([&received, fd = pipeFds[0]] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                received.append(buffer, static_cast<std::size_t>(n));
            }
        });
        output.drain();
        EXPECT_TRUE(output.redraw("[########]"));
        output.trace("trace 50.\n");
    }
    ::close(pipeFds[1]);
    reader.join();
    ::close(pipeFds[0]);

    ASSERT_GE(received.size(), filled);
    EXPECT_EQ(received.substr(0, filled), std::string(filled, '.'));
    std::string expected = "status\n";
    for (int i = 0; i < 10; ++i) {
        expected += "trace 0" + std::to_string(i) + ".\n";
    }
    expected += "note\n[########]quillon-cli: 40 trace lines lost here: standard error did not take them in "
                "time\ntrace 50.\n";
    EXPECT_EQ(received.substr(filled), expected);
    EXPECT_FALSE(stalled.lost());
}

TEST(CliListings, CarriedImagesWithSizeRecordsAndDigest)
{
    CapturedStream out;
    EXPECT_EQ(listCarriedImages(out.stream()), 0);
    const std::string text = out.text();
    struct Row {
        int id;
        const char* start;
    };
    const Row rows[] = {
        {130, "130  GX110 (RS232 mode)   37416 bytes  444 records  sha256 "},
        {148, "148  GX485               271788 bytes  983 records  sha256 "},
    };
    for (const Row& row : rows) {
        const std::vector<std::uint8_t> image = carriedImage(row.id);
        const std::string line = row.start + sha256Hex(image.data(), image.size()) + "  stand-in\n";
        EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
    }
    // Fourteen images, and the line that says they are stand-ins.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
    EXPECT_NE(text.find("14 stand-in images: made for the logger emulator; this build updates emulated loggers "
                        "only, never a real logger."),
              std::string::npos);
}

TEST(CliListings, SerialPortsInNumberOrderWithWhatEachModeOpens)
{
    FakeDeviceList devices;
    devices.ttys = std::vector<TtyEntry>{
        {"ttyUSB10", "ftdi_sio"}, {"ttyS0", "serial8250"}, {"tty1", ""},
        {"ttyUSB2", "ftdi_sio"},  {"ttyACM0", "cdc_acm"},
    };
    CapturedStream out;
    EXPECT_EQ(listSerialPorts(devices, ConnectionMode::Usb, out.stream()), 0);
    EXPECT_EQ(out.text(), "Serial devices:\n"
                          "  /dev/ttyACM0      cdc_acm\n"
                          "  /dev/ttyS0        serial8250\n"
                          "  /dev/ttyUSB2      ftdi_sio  (USB serial adapter)\n"
                          "  /dev/ttyUSB10     ftdi_sio  (USB serial adapter)\n"
                          "USB mode opens:   ttyUSB2\n"
                          "RS232 mode opens: COM1: (missing)\n"
                          "Stored connection mode: USB\n");

    devices.ttys = std::vector<TtyEntry>{};
    CapturedStream none;
    EXPECT_EQ(listSerialPorts(devices, ConnectionMode::Rs232, none.stream()), 0);
    EXPECT_EQ(none.text(), "Serial devices:\n"
                           "  (none)\n"
                           "USB mode opens:   none (no FTDI USB serial adapter found)\n"
                           "RS232 mode opens: COM1: (missing)\n"
                           "Stored connection mode: RS232\n");

    devices.ttys = std::nullopt;
    CapturedStream unreadable;
    EXPECT_EQ(listSerialPorts(devices, ConnectionMode::Usb, unreadable.stream()), 1);
    EXPECT_EQ(unreadable.text(), "The list of serial devices (/sys/class/tty) cannot be read.\n");
}

} // namespace
} // namespace quillon::cli
