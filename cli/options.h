#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/connection_mode.h"

namespace quillon::cli {

enum class Command { Detect, Download, Versions, Images, Ports, History, Help, Version, Doctor };

// How the Yes/No questions of a Download are answered.
enum class AnswerPolicy {
    Ask, // on the terminal when standard input is one, else No
    Yes,
    No,
};

struct Options {
    Command command = Command::Help;
    // The connection mode for this run only; unset: the stored one.
    std::optional<ConnectionMode> mode;
    // A device to open instead of the mode's own; empty: the mode's own.
    // With several --port, the first of them.
    std::string port;
    // Every --port given, in order: more than one makes a run on several
    // loggers at once.
    std::vector<std::string> ports;
    // --all: every FTDI adapter attached, each with its logger, at once.
    bool allAdapters = false;
    AnswerPolicy answers = AnswerPolicy::Ask;
    bool trace = false;
    // download: this build's stand-in images may go to a port that is not
    // one of quillon-logger-sim's own (an emulator of the operator's).
    bool allowStandInImages = false;

    // The outcome as one JSON object (detect, download), the history as JSON
    // Lines (history), the findings as one JSON object (doctor).
    bool json = false;
    // history: at most this many records (0: every one), only this model's
    // (empty: every model's).
    int limit = 0;
    std::string model;
};

struct ParsedOptions {
    std::optional<Options> options; // set when the command line is good
    std::string error;              // what is wrong with it, otherwise
};

// Reads the arguments after the program name: a command first, then its
// options in any order. Options take their value as "--port DEVICE" or
// "--port=DEVICE".
ParsedOptions parseOptions(const std::vector<std::string>& args);

// The usage text, one command per line.
std::string usageText(std::string_view program);

} // namespace quillon::cli
