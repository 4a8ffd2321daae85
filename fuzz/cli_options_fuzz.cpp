// The command line of quillon-cli, with the input split into arguments at
// zero bytes. A command line is either good (options, no error) or refused
// with a message; good options say exactly what the arguments said, and
// written back as a command line they parse to the same options.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace quillon;
using namespace quillon::cli;

// Splits the input at zero bytes, and empty input gives no arguments. Otherwise each zero ends one
// argument, so "a\0b" gives "a" and "b", "a\0" gives "a" and "", and two zeros in a row give an
// empty argument between them.
std::vector<std::string> splitArguments(std::string_view text)
{
    std::vector<std::string> args;
    if (text.empty()) {
        return args;
    }
    for (;;) {
        const std::size_t zero = text.find('\0');
        args.emplace_back(text.substr(0, zero));
        if (zero == std::string_view::npos) {
            return args;
        }
        text.remove_prefix(zero + 1);
    }
}

// Maps each command to the word that names it on the command line. The empty string after the
// switch is returned only for a value none of the cases name.
const char* commandName(Command command)
{
    switch (command) {
    case Command::Detect:
        return "detect";
    case Command::Download:
        return "download";
    case Command::Versions:
        return "versions";
    case Command::Images:
        return "images";
    case Command::Ports:
        return "ports";
    case Command::Help:
        return "help";
    case Command::History:
        return "history";
    case Command::Version:
        return "version";
    case Command::Doctor:
        return "doctor";
    }
    return "";
}

// Rebuilds a command line from parsed options, adding an option only where it differs from its
// default. Every port is written as "--port=" plus the port, so the "--port value" spelling is
// never tested here.
std::vector<std::string> writtenBack(const Options& options)
{
    std::vector<std::string> args = {commandName(options.command)};
    if (options.mode) {
        args.emplace_back(*options.mode == ConnectionMode::Usb ? "--usb" : "--rs232");
    }
    for (const std::string& port : options.ports) {
        args.push_back("--port=" + port);
    }
    if (options.allAdapters) {
        args.emplace_back("--all");
    }
    if (options.answers != AnswerPolicy::Ask) {
        args.emplace_back(options.answers == AnswerPolicy::Yes ? "--yes" : "--no");
    }
    if (options.trace) {
        args.emplace_back("--trace");
    }
    return args;
}

// Compares port as well as ports, so the round trip also checks that port is rebuilt from the
// first of ports.
bool sameOptions(const Options& a, const Options& b)
{
    return a.command == b.command && a.mode == b.mode && a.port == b.port && a.ports == b.ports &&
           a.allAdapters == b.allAdapters && a.answers == b.answers && a.trace == b.trace;
}

// Only whole arguments match, so "--usb=1" does not count as "--usb".
bool has(const std::vector<std::string>& args, std::string_view word)
{
    return std::find(args.begin(), args.end(), word) != args.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> args = splitArguments(std::string_view(reinterpret_cast<const char*>(data), size));
    const ParsedOptions parsed = parseOptions(args);
    // Exactly one of the two must hold: options with an empty error, or no options with a message.
    FUZZ_CHECK(parsed.options.has_value() != !parsed.error.empty(), parsed.error);
    if (!parsed.options) {
        return 0;
    }
    const Options& options = *parsed.options;
    // An accepted line never starts with an unknown command, whatever it asks.
    const bool startsWithOption = args[0].size() > 1 && args[0][0] == '-';
    FUZZ_CHECK(startsWithOption ||
                   has({"detect", "download", "versions", "images", "ports", "history", "doctor", "help"}, args[0]),
               args[0]);
    // Help overrides the rest of the line: with --help or -h anywhere, the result is Help with no
    // mode, port or trace.
    if (has(args, "--help") || has(args, "-h")) {
        FUZZ_CHECK(options.command == Command::Help && !options.mode && options.port.empty() && !options.trace);
        return 0;
    }
    if (has(args, "--version")) {
        FUZZ_CHECK(options.command == Command::Version);
        return 0;
    }
    // History may carry further arguments, so only its first word and the range of its limit are
    // checked.
    if (options.command == Command::History) {
        FUZZ_CHECK(args[0] == "history" && options.limit >= 0);
        return 0;
    }
    FUZZ_CHECK(!args.empty() && args[0] == commandName(options.command), args.empty() ? "" : args[0]);
    const bool talks = options.command == Command::Detect || options.command == Command::Download;
    // doctor takes --json alone.
    const bool doctorJson = options.command == Command::Doctor && options.json && args.size() == 2;
    // Only detect and download take further arguments; any other command stands alone, except
    // doctor with just --json.
    FUZZ_CHECK(talks || args.size() == 1 || doctorJson);
    FUZZ_CHECK(options.mode.has_value() == (has(args, "--usb") || has(args, "--rs232")));
    FUZZ_CHECK(options.trace == has(args, "--trace"));
    FUZZ_CHECK((options.answers == AnswerPolicy::Yes) == has(args, "--yes"));
    FUZZ_CHECK((options.answers == AnswerPolicy::No) == has(args, "--no"));
    // --yes and --no are accepted for download only.
    FUZZ_CHECK(options.command == Command::Download || options.answers == AnswerPolicy::Ask);
    FUZZ_CHECK(options.allAdapters == has(args, "--all"));
    FUZZ_CHECK(options.port == (options.ports.empty() ? std::string() : options.ports.front()), options.port);
    FUZZ_CHECK(!(options.trace && (options.allAdapters || options.ports.size() > 1)));
    FUZZ_CHECK(!(options.allAdapters && !options.ports.empty()));
    // A port must come either as "--port=value" or as "--port" followed by the value in the next
    // argument.
    if (!options.port.empty()) {
        const bool asValue = std::find(args.begin(), args.end(), "--port=" + options.port) != args.end();
        const auto port = std::find(args.begin(), args.end(), "--port");
        FUZZ_CHECK(asValue || (port != args.end() && port + 1 != args.end() && port[1] == options.port), options.port);
    }

    // Parsing the written-back line must give the same options again.
    const ParsedOptions again = parseOptions(writtenBack(options));
    FUZZ_CHECK(again.options && sameOptions(*again.options, options), again.error);
    FUZZ_CHECK(!usageText("quillon-cli").empty());
    return 0;
}
