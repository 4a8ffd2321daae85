/*
 * Turns the words after the program name into an Options value or a one-line error, in stages.
 * unknownWord first names any unknown command or option anywhere on the line; then --help and
 * --version short-circuit. The command is matched next, and each later word goes either to
 * readReportOption (--json, --limit, --model) or to readLoggerOption; both check that the command
 * takes the option and read its value. Checks across options (--all against --port and --rs232,
 * several ports against --trace) run last, once every word is read.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

namespace quillon::cli {

// Hand-written rather than getopt_long: the grammar is one command and five
// options, the checks that matter here (which options a command takes, which
// exclude each other) are ours either way, and a pure function of its
// arguments is easy to test without getopt's global state.

namespace {

struct CommandName {
    std::string_view name;
    Command command;
};

// Each name appears once, so at most one entry matches args[0].
constexpr CommandName kCommands[] = {
    {"detect", Command::Detect},   {"download", Command::Download}, {"versions", Command::Versions},
    {"images", Command::Images},   {"ports", Command::Ports},       {"help", Command::Help},
    {"history", Command::History}, {"doctor", Command::Doctor},
};

// Every option name of any command, with --help and --version.
constexpr std::string_view kOptionNames[] = {
    "--usb",  "--rs232", "--port",  "--all",  "--yes", "--no",      "--trace",
    "--json", "--limit", "--model", "--help", "-h",    "--version", "--allow-stand-in-images",
};

// An option that takes a value as the next argument when not given with "=".
bool takesSeparateValue(std::string_view arg)
{
    // Only these three read their value from the following word; any option written with '=' is
    // still recognised by the name before the '='.
    return arg == "--port" || arg == "--limit" || arg == "--model";
}

// An unknown command or option, whatever else the line asks for (--help and
// --version included): a typing error is named, never passed over.
std::string unknownWord(const std::vector<std::string>& args)
{
    const auto knownOption = [](std::string_view arg) {
        // The name is the part before the first '=', so '--limit=5' is checked as '--limit';
        // without an '=', find gives npos and the whole word stays.
        const std::string_view name = arg.substr(0, arg.find('='));
        return std::find(std::begin(kOptionNames), std::end(kOptionNames), name) != std::end(kOptionNames);
    };
    // A lone '-' is not an option; it is treated like any other word.
    const auto isOption = [](const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; };
    // A first word that is neither an option nor a command is reported at once. A first word that
    // is an option is left to the loop, and parseOptions later says that the command must come
    // first.
    if (!isOption(args[0]) && std::none_of(std::begin(kCommands), std::end(kCommands),
                                           [&](const CommandName& entry) { return entry.name == args[0]; })) {
        return "unknown command '" + args[0] + "'";
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!isOption(args[i])) {
            continue;
        }
        if (!knownOption(args[i])) {
            return "unknown option '" + args[i].substr(0, args[i].find('=')) + "'";
        }
        // The value is skipped so that a value such as '-x' is not taken for an unknown option. A
        // following word that starts with '--' is read as the next option instead, the same way
        // the readers take values.
        if (takesSeparateValue(args[i]) && i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            ++i; // its value, whatever it looks like
        }
    }
    return {};
}

bool talksToLogger(Command command)
{
    return command == Command::Detect || command == Command::Download;
}

ParsedOptions failure(std::string error)
{
    return ParsedOptions{std::nullopt, std::move(error)};
}

// ---- The history's options, and --json, which detect and download take too ----

bool isReportOption(const std::string& name)
{
    // The options readReportOption handles; names are compared without any '=value' part.
    return name == "--json" || name == "--limit" || name == "--model";
}

// Reads args[i], one of the options above, and its value (moving i past a
// separate one) into options. Returns what is wrong with it, or "".
std::string readReportOption(Options& options, const std::vector<std::string>& args, std::size_t& i)
{
    const std::string& arg = args[i];
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const bool history = options.command == Command::History;

    if (name == "--json") {
        // --json belongs to history, detect, download and doctor; every other command is refused
        // by name.
        if (!history && !talksToLogger(options.command) && options.command != Command::Doctor) {
            return name + " is not an option of " + args[0];
        }
        if (equals != std::string::npos) {
            return name + " takes no value";
        }
        options.json = true;
        return {};
    }

    // From here the option is --limit or --model, and only history takes them.
    if (!history) {
        return name + " is an option of history only";
    }
    std::string value;
    if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
    } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
        value = args[++i];
    }
    if (name == "--model") {
        if (value.empty()) {
            return "--model needs a model, for example --model GX485";
        }
        options.model = std::move(value);
        return {};
    }
    int limit = 0;
    const char* end = value.data() + value.size();
    // from_chars must use the whole value and yield a number above zero. '10' passes; '10x' stops
    // early, '0' and '-3' are not positive, and a number too large for int sets an error.
    const auto [stop, error] = std::from_chars(value.data(), end, limit);
    if (value.empty() || error != std::errc() || stop != end || limit <= 0) {
        // The value is quoted only when there was one, so a missing value reads '--limit needs a
        // positive number' alone.
        return "--limit needs a positive number" + (value.empty() ? std::string() : ", not '" + value + "'");
    }
    options.limit = limit;
    return {};
}

// ---- The options of the commands that talk to a logger ----

bool isLoggerOption(const std::string& name)
{
    return name == "--usb" || name == "--rs232" || name == "--yes" || name == "--no" || name == "--port" ||
           name == "--trace" || name == "--all" || name == "--allow-stand-in-images";
}

// Reads args[i], one of the options above, and the value of --port (moving i
// past a separate one) into options. Returns what is wrong with it, or "".
std::string readLoggerOption(Options& options, const std::vector<std::string>& args, std::size_t& i)
{
    const std::string& arg = args[i];
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const bool inlineValue = equals != std::string::npos;
    const bool isModeOption = name == "--usb" || name == "--rs232";
    const bool isAnswerOption = name == "--yes" || name == "--no";
    const bool isDownloadOption = isAnswerOption || name == "--allow-stand-in-images";
    // This is checked first: a logger option on history, doctor or any other command is refused,
    // whatever kind of option it is.
    if (!talksToLogger(options.command)) {
        return name + " is not an option of " + args[0];
    }
    if (isDownloadOption && options.command != Command::Download) {
        return name + " is an option of download only";
    }
    // Only --port may carry '=value'; '--yes=1' is refused rather than read as --yes.
    if (name != "--port" && inlineValue) {
        return name + " takes no value";
    }

    if (isModeOption) {
        const ConnectionMode mode = name == "--usb" ? ConnectionMode::Usb : ConnectionMode::Rs232;
        // Repeating the same mode is accepted; only the other mode conflicts. --yes and --no below
        // follow the same rule.
        if (options.mode && *options.mode != mode) {
            return "--usb and --rs232 exclude each other";
        }
        options.mode = mode;
    } else if (isAnswerOption) {
        const AnswerPolicy answer = name == "--yes" ? AnswerPolicy::Yes : AnswerPolicy::No;
        if (options.answers != AnswerPolicy::Ask && options.answers != answer) {
            return "--yes and --no exclude each other";
        }
        options.answers = answer;
    } else if (name == "--trace") {
        options.trace = true;
    } else if (name == "--allow-stand-in-images") {
        options.allowStandInImages = true;
    } else if (name == "--all") {
        options.allAdapters = true;
    } else {
        std::string value;
        if (inlineValue) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            value = args[++i];
        }
        if (value.empty()) {
            return "--port needs a device, for example --port /dev/ttyUSB0";
        }
        // port keeps the first device for the single-logger run, while ports collects every one in
        // order, duplicates included, for the bench decision.
        if (options.ports.empty()) {
            options.port = value;
        }
        options.ports.push_back(std::move(value));
    }
    return {};
}

} // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args)
{
    // An empty list fails here, before unknownWord reads args[0].
    if (args.empty()) {
        return failure("no command given");
    }

    if (std::string unknown = unknownWord(args); !unknown.empty()) {
        return failure(std::move(unknown));
    }
    // --help anywhere wins over everything else on the line, --version over
    // everything but --help.
    bool versionAsked = false;
    // Both scans look at every word once unknown words are ruled out, so --help still shows the
    // usage on a line whose options conflict, such as '--all --port X'.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            // A default Options already has the command Help, so no field needs setting.
            return ParsedOptions{Options{}, {}};
        }
        versionAsked = versionAsked || arg == "--version";
    }
    if (versionAsked) {
        Options options;
        options.command = Command::Version;
        return ParsedOptions{options, {}};
    }

    Options options;
    bool known = false;
    for (const CommandName& entry : kCommands) {
        if (args[0] == entry.name) {
            options.command = entry.command;
            known = true;
        }
    }
    if (!known) {
        // A first word that starts with '-' passed unknownWord, so it is a known option; the
        // message therefore asks for the command before it.
        return failure(args[0].rfind("-", 0) == 0 ? "the command comes first, before " + args[0]
                                                  : "unknown command '" + args[0] + "'");
    }

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The readers move i past every value they take, so a word without '--' here is one that
        // no option claimed, as in 'detect foo'.
        if (arg.rfind("--", 0) != 0) {
            return failure(arg.size() > 1 && arg[0] == '-' ? "unknown option '" + arg + "'"
                                                           : "unexpected argument '" + arg + "'");
        }
        const std::string name = arg.substr(0, arg.find('='));
        if (isReportOption(name)) {
            if (std::string error = readReportOption(options, args, i); !error.empty()) {
                return failure(std::move(error));
            }
            continue;
        }

        if (!isLoggerOption(name)) {
            return failure("unknown option '" + name + "'");
        }
        if (std::string error = readLoggerOption(options, args, i); !error.empty()) {
            return failure(std::move(error));
        }
    }
    // Several loggers at once: the trace of one wire is what --trace is for.
    const bool severalPorts = options.allAdapters || options.ports.size() > 1;
    // These checks need the whole line, because options may come in any order.
    if (options.allAdapters && !options.ports.empty()) {
        return failure("--all and --port exclude each other");
    }
    // The optional is compared with the value, so an unset mode passes; --all with --usb, or with
    // no mode, goes on.
    if (options.allAdapters && options.mode == ConnectionMode::Rs232) {
        return failure("--all takes the USB adapters; it excludes --rs232");
    }
    if (severalPorts && options.trace) {
        return failure("--trace follows one logger: give one --port");
    }
    return ParsedOptions{options, {}};
}

std::string usageText(std::string_view program)
{
    // The program name goes into each command line of the text; the option descriptions are fixed.
    const std::string p(program);
    return "Usage:\n"
           "  " +
           p +
           " detect   [--usb | --rs232] [--port DEVICE]... [--all] [--trace] [--json]\n"
           "  " +
           p +
           " download [--usb | --rs232] [--port DEVICE]... [--all] [--yes | --no] [--trace] [--json]\n"
           "                 [--allow-stand-in-images]\n"
           "  " +
           p +
           " versions   the firmware versions this updater carries\n"
           "  " +
           p +
           " images     the carried firmware images\n"
           "  " +
           p +
           " ports      the serial devices and the one each connection mode opens\n"
           "  " +
           p +
           " history  [--json] [--limit N] [--model MODEL]\n"
           "                        the updates recorded on this computer, newest first\n"
           "  " +
           p +
           " doctor   [--json]\n"
           "                        every FTDI USB adapter and what keeps it from being used,\n"
           "                        each with its cure; exit status 1 when something needs one\n"
           "\n"
           "  --usb, --rs232   connection mode for this run (default: the stored one)\n"
           "  --port DEVICE    open DEVICE instead of the connection mode's own; given more\n"
           "                   than once, every logger named is updated at once\n"
           "  --all            every FTDI USB adapter attached, each logger at once\n"
           "  --yes, --no      answer the download's questions (default: ask on the terminal,\n"
           "                   or No when standard input is not a terminal)\n"
           "  --trace          every byte sent and received, with its time, on standard error\n"
           "  --allow-stand-in-images\n"
           "                   download: send this build's stand-in images to a port that is\n"
           "                   not one of quillon-logger-sim's own (an emulator of yours);\n"
           "                   never to a real logger\n"
           "  --json           detect, download: the outcome as one JSON object on standard\n"
           "                   output; history: one JSON object a line; doctor: the findings\n"
           "                   as one JSON object\n"
           "  --limit N        history: the N newest records only\n"
           "  --model MODEL    history: one logger model's records only\n"
           "  --version        the release of this program\n"
           "\n"
           "Ctrl-C stops detect and download safely: at once before the logger is put into its\n"
           "bootloader, between two frames after that; the last lines say where the logger is\n"
           "left. A second Ctrl-C ends the program at once.\n"
           "\n"
           "With several loggers each gets one row: no question is asked (without --yes or\n"
           "--no the answer is No), a stop request stops every one of them, and a summary\n"
           "table ends the run; --json gives one object a logger.\n"
           "\n"
           "Exit status: 0 when the command reached its goal (on every logger), 1 when it\n"
           "stopped on a failure, a No or a stop request, 2 for a usage error.\n";
}

} // namespace quillon::cli
