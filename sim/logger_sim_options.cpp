#include "sim/logger_sim_options.h"

#include <charconv>
#include <limits>

#include "firmware/firmware_image.h"
#include "identify/logger_models.h"

namespace quillon {

namespace {

// Pseudo-terminals are a shared resource of the machine: a bench beyond this
// is a typing error.
constexpr std::int64_t kMaxLoggers = 512;

// A whole decimal number in [min, max], nothing before or after it.
std::optional<std::int64_t> parseNumber(const std::string& text, std::int64_t min, std::int64_t max)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading space or plus sign, so " 5" and "+5" fail; a value too large for
    // int64 reports an error code and fails too.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // ptr != end rejects trailing text such as "10ms"; a negative number such as "-1" parses but
    // falls below min, which is never negative here.
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max)
        return std::nullopt;
    return value;
}

std::string upperAscii(std::string text)
{
    for (char& c : text) {
        // Only ASCII letters change, whatever the locale, so "--model gx485" finds the same model
        // as "--model GX485".
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string formatVersion(FirmwareVersion version)
{
    char buffer[32];
    // FirmwareVersion goes through the floating-point overload with two decimals, so 3.5 comes out
    // as "3.50"; should the conversion fail, the text is "0.00".
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, version, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("0.00");
}

// The short names of the table, comma-separated; with a line break and
// `indent` before a name that would run past `width` characters.
std::string modelNames(std::size_t width = 0, const std::string& indent = "")
{
    std::string names;
    std::size_t lineStart = 0;
    for (const LoggerModel* m = loggerModelsBegin(); m != loggerModelsEnd(); ++m) {
        if (!names.empty()) {
            names += ",";
            // The current line's length (comma included) plus a space plus the next name is
            // checked: with width 50, a line of 45 characters and a 5-character name gives 51, so
            // the name starts a new line and the comma stays at the end of the old one.
            if (width > 0 && names.size() - lineStart + 1 + m->shortName.size() > width) {
                names += "\n" + indent;
                // lineStart is taken after the indent, so width limits only the names on a line,
                // not the indent before them.
                lineStart = names.size();
            } else {
                names += " ";
            }
        }
        names += m->shortName;
    }
    return names;
}

} // namespace

std::string loggerSimUsage()
{
    return "usage: quillon-logger-sim [options]\n"
           "Plays one Tarvek logger on a pseudo-terminal. The first line printed is the\n"
           "device to open; after each transfer one verdict line follows.\n"
           "\n"
           "  --model NAME               the model by its short name (default GX485):\n"
           "                             " +
           modelNames(50, "                             ") +
           "\n"
           "  --firmware VERSION         the firmware version it reports (default: the\n"
           "                             version the updater carries for the model)\n"
           "  --bootloader-only          it holds no firmware and runs its bootloader\n"
           "  --no-bootloader            it has no bootloader (\"NO BOOTLOADER\")\n"
           "  --latency MS               ms from a command to its reply (default 10)\n"
           "  --refuse-every N           refuse every N-th frame (once, or --refuse-run times)\n"
           "  --refuse-run K             refuse K times in a row (every frame, or every N-th)\n"
           "  --silent-from-frame K      answer no frame from frame K on\n"
           "  --hangup-at-frame K        hang the line up when frame K has arrived\n"
           "  --noise-before-answer N    N junk bytes before each reply line and ready byte\n"
           "  --identification-break-at N  the identification line stops after N bytes and\n"
           "                             goes on 3 s later, past the updater's deadline\n"
           "  --asleep-until-identified  empty lines get no answer until \"# 20\" is heard\n"
           "  --zero-byte-at N           a zero byte at position N of each reply line\n"
           "  --acknowledge-twice MS     every frame's acknowledgement again MS ms later\n"
           "  --talk-after-ready BYTE    after the bootloader's ready byte, BYTE (0 to 255)\n"
           "                             without end\n"
           "  --log-lines                print each text line it hears: heard \"<line>\"\n"
           "  --count N                  N loggers, each on its own pseudo-terminal: the first\n"
           "                             N lines name their devices, and every later line\n"
           "                             starts with its logger's device; --model takes a\n"
           "                             comma-separated list, used in turn\n"
           "  --NAME@I                   any logger option for logger I (from 1) alone, for\n"
           "                             example --silent-from-frame@2 100 --no-bootloader@3\n"
           "  --help                     this text\n"
           "  --version                  the release of this program\n"
           "\n"
           "The GX110 speaks its RS232 dialect. Stop it with Ctrl-C.\n";
}

namespace {

bool isFlag(const std::string& name)
{
    return name == "--help" || name == "-h" || name == "--version" || name == "--bootloader-only" ||
           name == "--no-bootloader" || name == "--log-lines" || name == "--asleep-until-identified";
}

bool takesValue(const std::string& name)
{
    // Options that consume the next argument as their value.
    return name == "--model" || name == "--firmware" || name == "--latency" || name == "--refuse-every" ||
           name == "--refuse-run" || name == "--silent-from-frame" || name == "--hangup-at-frame" ||
           name == "--noise-before-answer" || name == "--count" || name == "--identification-break-at" ||
           name == "--zero-byte-at" || name == "--acknowledge-twice" || name == "--talk-after-ready";
}

// Reads one option (and its value, for those that take one) into options.
// False, with error set, when the value is bad.
bool applyOption(LoggerSimOptions& options, const std::string& name, const std::string& value, std::string& error)
{
    // Counts and frame numbers are capped at the int32 range, so the narrowing at the end of this
    // function keeps the value.
    constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();
    if (name == "--help" || name == "-h") {
        options.help = true;
        return true;
    }
    if (name == "--version") {
        options.version = true;
        return true;
    }
    if (name == "--bootloader-only") {
        options.bootloaderOnly = true;
        return true;
    }
    if (name == "--no-bootloader") {
        options.noBootloader = true;
        return true;
    }
    if (name == "--asleep-until-identified") {
        options.asleepUntilIdentified = true;
        return true;
    }
    if (name == "--log-lines") {
        options.logLines = true;
        return true;
    }
    // The message quotes the option and its value as they were given.
    const auto bad = [&](const char* what) {
        error = name + " " + value + ": " + what;
        return false;
    };
    if (name == "--model") {
        options.model = value;
        return true;
    }
    if (name == "--firmware") {
        // It goes into the logger's reply lines: no line ends, nothing long.
        if (value.empty() || value.size() > 32 || value.find_first_of("\r\n") != std::string::npos)
            return bad("not a version");
        options.firmware = value;
        return true;
    }
    const bool frameNumber = name == "--silent-from-frame" || name == "--hangup-at-frame";
    const bool positive = frameNumber || name == "--refuse-every" || name == "--refuse-run" || name == "--count";
    const bool milliseconds = name == "--latency" || name == "--acknowledge-twice";
    const bool position =
        name == "--noise-before-answer" || name == "--zero-byte-at" || name == "--identification-break-at";
    // Ranges: latency and the second acknowledgement 0 to 60000 ms, positions and noise 0 to 4096,
    // the talk byte 0 to 255, --count 1 to 512, and frame numbers and refusal counts from 1. For
    // example, "--latency 0" is accepted but "--refuse-every 0" is not.
    const std::int64_t max = milliseconds                   ? 60'000
                             : position                     ? 4096
                             : name == "--talk-after-ready" ? 255
                             : name == "--count"            ? kMaxLoggers
                                                            : kMaxCount;
    const auto number = parseNumber(value, positive ? 1 : 0, max);
    if (!number)
        return bad(positive ? "not a whole number of 1 or more" : "not a whole number in range");
    // Every maximum above fits in int32, so this cast changes no accepted value.
    const auto n = static_cast<std::int32_t>(*number);
    if (name == "--latency")
        options.latencyMs = static_cast<std::uint32_t>(n);
    else if (name == "--refuse-every")
        options.refuseEvery = n;
    else if (name == "--refuse-run")
        options.refuseRun = n;
    else if (name == "--silent-from-frame")
        options.silentFromFrame = n;
    else if (name == "--hangup-at-frame")
        options.hangUpAtFrame = n;
    else if (name == "--count")
        options.count = n;
    else if (name == "--identification-break-at")
        options.identificationBreakAt = n;
    else if (name == "--zero-byte-at")
        options.zeroByteAt = n;
    else if (name == "--acknowledge-twice")
        options.acknowledgeTwiceMs = static_cast<std::uint32_t>(n);
    else if (name == "--talk-after-ready")
        options.talkAfterReady = static_cast<std::uint8_t>(n);
    else
        options.noiseBeforeAnswer = n;
    return true;
}

// The model names of a --model list.
std::vector<std::string> modelList(const std::string& models)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = models.find(',', start);
        // "GX485,GX110" gives {"GX485", "GX110"}; an empty list or a stray comma gives an empty
        // name, which later fails as an unknown model. The result is never empty, which the modulo
        // in instanceOptions relies on.
        names.push_back(models.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return names;
        start = comma + 1;
    }
}

} // namespace

std::optional<LoggerSimOptions> parseLoggerSimOptions(const std::vector<std::string>& args, std::string& error)
{
    LoggerSimOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // --NAME@I: the option for logger I alone.
        std::string name = args[i];
        std::optional<std::int64_t> instance;
        // Only arguments beginning with "--" are split at their first '@': "--silent-from-frame@2"
        // becomes the name "--silent-from-frame" and logger 2. The number is bounded by
        // kMaxLoggers here and by --count after the loop.
        if (const std::size_t at = name.find('@'); at != std::string::npos && name.rfind("--", 0) == 0) {
            instance = parseNumber(name.substr(at + 1), 1, kMaxLoggers);
            name.resize(at);
            // These options concern the whole bench or the program, so a per-logger form of them
            // is refused.
            const bool perLogger =
                name != "--count" && name != "--help" && name != "--version" && name != "--log-lines";
            if (!instance || !perLogger || !(isFlag(name) || takesValue(name))) {
                error = "bad option " + args[i] + " (--NAME@I sets a logger option for logger I, from 1)";
                return std::nullopt;
            }
        }
        if (!isFlag(name) && !takesValue(name)) {
            error = "unknown option " + args[i];
            return std::nullopt;
        }
        std::string value;
        if (takesValue(name)) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return std::nullopt;
            }
            // The next argument is the value whatever it looks like: "--model --latency" takes
            // "--latency" as a model name.
            value = args[++i];
        }
        // Bench-wide options apply at once, so a repeated option keeps the last value given.
        if (!instance) {
            if (!applyOption(options, name, value, error))
                return std::nullopt;
            continue;
        }
        // Checked now, applied when that logger's options are made.
        LoggerSimOptions scratch;
        if (!applyOption(scratch, name, value, error))
            return std::nullopt;
        std::vector<std::string> option{name};
        if (takesValue(name))
            option.push_back(value);
        // Stored without the "@I" suffix, with the value when the option takes one, ready to be
        // replayed through applyOption.
        options.instanceArgs.emplace_back(static_cast<std::int32_t>(*instance), std::move(option));
    }
    for (const auto& [instance, option] : options.instanceArgs) {
        if (instance > options.count) {
            error = option.front() + "@" + std::to_string(instance) + ": there are only " +
                    std::to_string(options.count) + " loggers (--count)";
            return std::nullopt;
        }
    }
    return options;
}

LoggerSimOptions instanceOptions(const LoggerSimOptions& bench, std::int32_t instance)
{
    LoggerSimOptions options = bench;
    // Each logger's options describe a single logger, with no per-logger list left to apply again.
    options.instanceArgs.clear();
    options.count = 1;
    const std::vector<std::string> models = modelList(bench.model);
    // Models are handed out in turn: with "GX485,GX110", logger 3 gets (3 - 1) % 2 = 0, so GX485.
    // The instance numbers start at 1.
    options.model = models[static_cast<std::size_t>(instance - 1) % models.size()];
    // Stored options are replayed in command-line order over the bench values, so a per-logger
    // option wins wherever it stood. A flag can only be switched on this way, not off.
    for (const auto& [which, option] : bench.instanceArgs) {
        if (which != instance)
            continue;
        std::string ignored;
        // Each stored option already passed applyOption during parsing, so the error text is not
        // needed.
        applyOption(options, option.front(), option.size() > 1 ? option[1] : std::string(), ignored);
    }
    return options;
}

std::optional<LoggerProfile> profileFromOptions(const LoggerSimOptions& options, const ResourceStore& resources,
                                                std::string& error)
{
    const LoggerModel* model = findModelByShortName(upperAscii(options.model));
    if (model == nullptr) {
        error = "unknown model " + options.model + " (one of: " + modelNames() + ")";
        return std::nullopt;
    }
    // A --firmware value wins over the version the updater carries for the model.
    const std::string version = options.firmware.value_or(formatVersion(model->carriedVersion));
    LoggerProfile profile = profileForModel(*model, version, options.bootloaderOnly);
    profile.bootloaderPresent = !options.noBootloader;
    if (options.latencyMs)
        profile.replyLatencyMs = *options.latencyMs;
    // One of the two refusal options alone still means something: every
    // N-th frame refused once, or every frame refused K times.
    if (options.refuseEvery > 0 || options.refuseRun > 0) {
        // One option alone still means something: "--refuse-every 5" refuses every 5th frame once,
        // and "--refuse-run 3" refuses every frame 3 times.
        profile.refuseEvery = options.refuseEvery > 0 ? options.refuseEvery : 1;
        profile.refuseRun = options.refuseRun > 0 ? options.refuseRun : 1;
    }
    // These optional settings are copied as they stand, so an unset option leaves the fault off.
    profile.silentFromFrame = options.silentFromFrame;
    profile.hangUpAtFrame = options.hangUpAtFrame;
    profile.noiseBeforeAnswer = options.noiseBeforeAnswer;
    profile.identificationBreakAt = options.identificationBreakAt;
    profile.asleepUntilIdentified = options.asleepUntilIdentified;
    profile.zeroByteAt = options.zeroByteAt;
    profile.secondAcknowledgeMs = options.acknowledgeTwiceMs;
    // The test is on presence, not value, so "--talk-after-ready 0" still turns on an endless
    // stream of zero bytes.
    if (options.talkAfterReady) {
        profile.endlessTalk = EndlessTalk::AfterReady;
        profile.talkByte = options.talkAfterReady;
    }

    // The GX110's RS232 dialect selects the RS232 image, and every other model uses the USB image.
    const ConnectionMode mode = profile.rs232Dialect ? ConnectionMode::Rs232 : ConnectionMode::Usb;
    FirmwareImage image;
    image.bytes = allocateImageBuffer();
    const std::int32_t length = loadFirmwareImage(model->modelCode, mode, image, resources);
    // When no buffer was allocated or the load gives no bytes, expectedImage stays empty, as
    // profileForModel left it, and the profile is still returned.
    if (image.hasBuffer() && length > 0)
        profile.expectedImage.assign(image.bytes.get(), image.bytes.get() + length);
    return profile;
}

} // namespace quillon
