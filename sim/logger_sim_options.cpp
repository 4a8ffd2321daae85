#include "sim/logger_sim_options.h"

#include <charconv>
#include <limits>

#include "firmware/firmware_image.h"
#include "identify/logger_models.h"

namespace quillon {

namespace {

// A whole decimal number in [min, max], nothing before or after it.
std::optional<std::int64_t> parseNumber(const std::string& text, std::int64_t min, std::int64_t max)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max)
        return std::nullopt;
    return value;
}

std::string upperAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string formatVersion(FirmwareVersion version)
{
    char buffer[32];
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
            if (width > 0 && names.size() - lineStart + 1 + m->shortName.size() > width) {
                names += "\n" + indent;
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
           "  --log-lines                print each text line it hears: heard \"<line>\"\n"
           "  --help                     this text\n"
           "  --version                  the release of this program\n"
           "\n"
           "The GX110 speaks its RS232 dialect. Stop it with Ctrl-C.\n";
}

std::optional<LoggerSimOptions> parseLoggerSimOptions(const std::vector<std::string>& args, std::string& error)
{
    LoggerSimOptions options;
    constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--version") {
            options.version = true;
            continue;
        }
        if (name == "--bootloader-only") {
            options.bootloaderOnly = true;
            continue;
        }
        if (name == "--no-bootloader") {
            options.noBootloader = true;
            continue;
        }
        if (name == "--log-lines") {
            options.logLines = true;
            continue;
        }
        const bool takesValue = name == "--model" || name == "--firmware" || name == "--latency" ||
                                name == "--refuse-every" || name == "--refuse-run" || name == "--silent-from-frame" ||
                                name == "--hangup-at-frame" || name == "--noise-before-answer";
        if (!takesValue) {
            error = "unknown option " + name;
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        const std::string& value = args[++i];
        const auto bad = [&](const char* what) {
            error = name + " " + value + ": " + what;
            return std::nullopt;
        };
        if (name == "--model") {
            options.model = value;
            continue;
        }
        if (name == "--firmware") {
            // It goes into the logger's reply lines: no line ends, nothing long.
            if (value.empty() || value.size() > 32 || value.find_first_of("\r\n") != std::string::npos)
                return bad("not a version");
            options.firmware = value;
            continue;
        }
        const bool frameNumber = name == "--silent-from-frame" || name == "--hangup-at-frame";
        const bool positive = frameNumber || name == "--refuse-every" || name == "--refuse-run";
        const std::int64_t max = name == "--latency" ? 60'000 : name == "--noise-before-answer" ? 4096 : kMaxCount;
        const auto number = parseNumber(value, positive ? 1 : 0, max);
        if (!number)
            return bad(positive ? "not a whole number of 1 or more" : "not a whole number in range");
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
        else
            options.noiseBeforeAnswer = n;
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
    const std::string version = options.firmware.value_or(formatVersion(model->carriedVersion));
    LoggerProfile profile = profileForModel(*model, version, options.bootloaderOnly);
    profile.bootloaderPresent = !options.noBootloader;
    if (options.latencyMs)
        profile.replyLatencyMs = *options.latencyMs;
    // One of the two refusal options alone still means something: every
    // N-th frame refused once, or every frame refused K times.
    if (options.refuseEvery > 0 || options.refuseRun > 0) {
        profile.refuseEvery = options.refuseEvery > 0 ? options.refuseEvery : 1;
        profile.refuseRun = options.refuseRun > 0 ? options.refuseRun : 1;
    }
    profile.silentFromFrame = options.silentFromFrame;
    profile.hangUpAtFrame = options.hangUpAtFrame;
    profile.noiseBeforeAnswer = options.noiseBeforeAnswer;

    const ConnectionMode mode = profile.rs232Dialect ? ConnectionMode::Rs232 : ConnectionMode::Usb;
    FirmwareImage image;
    image.bytes = allocateImageBuffer();
    const std::int32_t length = loadFirmwareImage(model->modelCode, mode, image, resources);
    if (image.hasBuffer() && length > 0)
        profile.expectedImage.assign(image.bytes.get(), image.bytes.get() + length);
    return profile;
}

} // namespace quillon
