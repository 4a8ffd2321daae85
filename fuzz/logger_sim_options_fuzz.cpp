// The command line of quillon-logger-sim, with the input split into arguments
// at zero bytes. A command line is either good or refused with a message;
// good options keep their values in range, parse the same when written back,
// and make a logger that plays the model asked for: the updater identifies
// its line as that model and, unless told another version, reads the
// carried version from its reply to "F".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "identify/firmware_version.h"
#include "identify/logger_models.h"
#include "link/text_format.h"
#include "sim/logger_sim_options.h"

namespace {

using namespace quillon;

// Every image is the same small whole chain: one record of one byte.
class TinyImages final : public ResourceStore {
public:
    // An explicit length is needed because the bytes begin with a zero. The frame length is 0 *
    // 256 + 1 + 2 = 3, which is exactly the image, so the chain is whole.
    std::string_view find(std::string_view, int) const override { return {"\x00\x01\xAA", 3}; }
};

// Splits the text at each zero byte. Empty text gives no arguments. For "a\0\0b" the result is
// "a", "" and "b", and a trailing zero adds a last empty argument.
std::vector<std::string> splitArguments(std::string_view text)
{
    std::vector<std::string> args;
    if (text.empty()) {
        return args;
    }
    for (;;) {
        const std::size_t zero = text.find('\0');
        // When no zero is left, npos makes substr take the rest of the text, and the loop then
        // returns.
        args.emplace_back(text.substr(0, zero));
        if (zero == std::string_view::npos) {
            return args;
        }
        text.remove_prefix(zero + 1);
    }
}

// Writes the options back as arguments. Each option is written only when it differs from its
// default (zero, unset, false, or a count of 1), so parsing the result must give the same options.
std::vector<std::string> writtenBack(const LoggerSimOptions& o)
{
    std::vector<std::string> args = {"--model", o.model};
    const auto number = [&args](const char* name, std::int64_t value) {
        args.emplace_back(name);
        args.push_back(std::to_string(value));
    };
    if (o.firmware) {
        args.emplace_back("--firmware");
        args.push_back(*o.firmware);
    }
    if (o.bootloaderOnly) {
        args.emplace_back("--bootloader-only");
    }
    if (o.noBootloader) {
        args.emplace_back("--no-bootloader");
    }
    if (o.latencyMs) {
        number("--latency", *o.latencyMs);
    }
    if (o.refuseEvery != 0) {
        number("--refuse-every", o.refuseEvery);
    }
    if (o.refuseRun != 0) {
        number("--refuse-run", o.refuseRun);
    }
    if (o.silentFromFrame) {
        number("--silent-from-frame", *o.silentFromFrame);
    }
    if (o.hangUpAtFrame) {
        number("--hangup-at-frame", *o.hangUpAtFrame);
    }
    if (o.noiseBeforeAnswer != 0) {
        number("--noise-before-answer", o.noiseBeforeAnswer);
    }
    if (o.help) {
        args.emplace_back("--help");
    }
    if (o.count != 1) {
        number("--count", o.count);
    }
    // Each per-logger option goes back as its first word tagged with "@" and the instance number,
    // followed by its remaining words. front() relies on checkRanges having already found every
    // option non-empty.
    for (const auto& [instance, option] : o.instanceArgs) {
        args.push_back(option.front() + "@" + std::to_string(instance));
        args.insert(args.end(), option.begin() + 1, option.end());
    }
    return args;
}

// Compares the same fields that writtenBack writes, so a round trip that drops or changes any of
// them is caught.
bool same(const LoggerSimOptions& a, const LoggerSimOptions& b)
{
    return a.model == b.model && a.firmware == b.firmware && a.bootloaderOnly == b.bootloaderOnly &&
           a.noBootloader == b.noBootloader && a.latencyMs == b.latencyMs && a.refuseEvery == b.refuseEvery &&
           a.refuseRun == b.refuseRun && a.silentFromFrame == b.silentFromFrame && a.hangUpAtFrame == b.hangUpAtFrame &&
           a.noiseBeforeAnswer == b.noiseBeforeAnswer && a.help == b.help && a.count == b.count &&
           a.instanceArgs == b.instanceArgs;
}

void checkRanges(const LoggerSimOptions& o)
{
    // Latency is at most 60000 ms, and frame numbers count from 1.
    FUZZ_CHECK(!o.latencyMs || *o.latencyMs <= 60'000);
    FUZZ_CHECK(o.refuseEvery >= 0 && o.refuseRun >= 0);
    FUZZ_CHECK(!o.silentFromFrame || *o.silentFromFrame >= 1);
    FUZZ_CHECK(!o.hangUpAtFrame || *o.hangUpAtFrame >= 1);
    FUZZ_CHECK(o.noiseBeforeAnswer >= 0 && o.noiseBeforeAnswer <= 4096);
    FUZZ_CHECK(o.count >= 1 && o.count <= 512);
    for (const auto& [instance, option] : o.instanceArgs) {
        FUZZ_CHECK(instance >= 1 && instance <= o.count && !option.empty());
        // Each logger's own options are whole ones.
        FUZZ_CHECK(instanceOptions(o, instance).instanceArgs.empty());
    }
    // A given firmware version must be non-empty, at most 32 characters, and free of line ends,
    // because it goes out inside a reply line.
    if (o.firmware) {
        FUZZ_CHECK(!o.firmware->empty() && o.firmware->size() <= 32 &&
                   o.firmware->find_first_of("\r\n") == std::string::npos);
    }
}

void checkProfile(const LoggerSimOptions& o)
{
    std::string error;
    const std::optional<LoggerProfile> profile = profileFromOptions(o, TinyImages{}, error);
    // Names are matched upper-cased, so the option accepts any case. A profile must exist exactly
    // when the table has the name, and a refusal's message must repeat the name given.
    const LoggerModel* model = findModelByShortName(toUpperAscii(o.model));
    FUZZ_CHECK(profile.has_value() == (model != nullptr), o.model);
    if (!profile) {
        FUZZ_CHECK(error.find(o.model) != std::string::npos, error);
        return;
    }
    FUZZ_CHECK(profile->expectedImage == (std::vector<std::uint8_t>{0x00, 0x01, 0xAA}));
    FUZZ_CHECK(profile->bootloaderPresent == !o.noBootloader);
    FUZZ_CHECK(profile->bootloaderOnly == o.bootloaderOnly);
    FUZZ_CHECK(!o.latencyMs || profile->replyLatencyMs == *o.latencyMs);
    FUZZ_CHECK(profile->silentFromFrame == o.silentFromFrame && profile->hangUpAtFrame == o.hangUpAtFrame);
    FUZZ_CHECK(profile->noiseBeforeAnswer == o.noiseBeforeAnswer);
    const bool refuses = o.refuseEvery > 0 || o.refuseRun > 0;
    // Setting either refusal option must make both refusal counts in the profile positive, and
    // setting neither must leave both at zero.
    FUZZ_CHECK(refuses == (profile->refuseEvery > 0) && refuses == (profile->refuseRun > 0));

    // A version given by hand may say anything, another model's name too.
    if (o.firmware) {
        return;
    }
    bool noFirmware = false;
    // The line the simulated logger identifies itself with must lead the updater to this model. It
    // must carry the bootloader mark exactly when the logger runs without firmware.
    FUZZ_CHECK(identifyLogger(toUpperAscii(profile->identificationLine()), noFirmware) == model->modelCode,
               profile->identificationLine());
    FUZZ_CHECK(noFirmware == o.bootloaderOnly, profile->identificationLine());
    if (!o.bootloaderOnly) {
        FUZZ_CHECK(profile->firmwareReply.has_value());
        // Without firmware the logger has no "F" reply to check. Otherwise that reply must parse
        // to exactly the version the table says the model carries.
        FUZZ_CHECK(parseFirmwareVersion(*profile->firmwareReply) == model->carriedVersion, *profile->firmwareReply);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> args = splitArguments(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string error;
    const std::optional<LoggerSimOptions> options = parseLoggerSimOptions(args, error);
    // Success and an empty error must go together: a refusal with no message, or a success that
    // carries a message, both fail.
    FUZZ_CHECK(options.has_value() == error.empty(), error);
    if (!options) {
        return 0;
    }
    checkRanges(*options);
    std::string againError;
    // Round trip: options written back must parse without error to the same options.
    const std::optional<LoggerSimOptions> again = parseLoggerSimOptions(writtenBack(*options), againError);
    FUZZ_CHECK(again && same(*again, *options), againError);
    checkProfile(*options);
    return 0;
}
