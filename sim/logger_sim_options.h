#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/resource_store.h"
#include "sim/logger_profile.h"

namespace quillon {

// The command line of quillon-logger-sim.
struct LoggerSimOptions {
    std::string model = "GX485"; // a short name of the model table
    std::optional<std::string> firmware;
    bool bootloaderOnly = false;
    bool noBootloader = false;
    std::optional<std::uint32_t> latencyMs;
    std::int32_t refuseEvery = 0;
    std::int32_t refuseRun = 0;
    std::optional<std::int32_t> silentFromFrame;
    std::optional<std::int32_t> hangUpAtFrame;
    std::int32_t noiseBeforeAnswer = 0;
    std::optional<std::int32_t> identificationBreakAt;
    bool asleepUntilIdentified = false;
    std::optional<std::int32_t> zeroByteAt;
    std::optional<std::uint32_t> acknowledgeTwiceMs;
    std::optional<std::uint8_t> talkAfterReady;
    // Print every text line heard.
    bool logLines = false;
    // --count: this many loggers, each on its own pseudo-terminal. --model
    // may name several models, comma-separated, taken in turn.
    std::int32_t count = 1;
    // Options written --NAME@I: for logger I (from 1) only, in the order given.
    std::vector<std::pair<std::int32_t, std::vector<std::string>>> instanceArgs;
    bool help = false;
    bool version = false;
};

// The usage text, for --help and after a bad command line.
std::string loggerSimUsage();

// The options of args (the arguments after the program name); none, with
// error set, for an unknown option or a missing or bad value.
std::optional<LoggerSimOptions> parseLoggerSimOptions(const std::vector<std::string>& args, std::string& error);

// The options of logger `instance` (from 1) of a --count bench: its model
// from the --model list, in turn, and the options written for it alone on
// top of the others.
LoggerSimOptions instanceOptions(const LoggerSimOptions& bench, std::int32_t instance);

// The logger the options describe, expecting the image the updater carries
// for its model (image 130 for the GX110 and its RS232 dialect, else the
// model's USB image). None, with error set, when the model is not in the
// table. A model whose image cannot be decoded gets an empty expected image.
std::optional<LoggerProfile> profileFromOptions(const LoggerSimOptions& options, const ResourceStore& resources,
                                                std::string& error);

} // namespace quillon
