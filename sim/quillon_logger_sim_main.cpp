// quillon-logger-sim: one emulated Tarvek logger on a pseudo-terminal, for
// the demo, the command line and manual testing of the updater.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/linux/standard_descriptors.h"
#include "quillon_version.h"
#include "resources/embedded_resources.h"
#include "sim/logger_sim_options.h"
#include "sim/pty_logger.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int)
{
    stopRequested = 1;
}

void installStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // A reader of our output that goes away must not kill us mid-transfer.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace quillon;
    // Before anything is opened: the pseudo-terminal must never become
    // standard output, or the verdict lines would go to the updater.
    if (!openStandardDescriptors())
        return 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = parseLoggerSimOptions(args, error);
    if (!options) {
        std::cerr << "quillon-logger-sim: " << error << "\n\n" << loggerSimUsage();
        return 2;
    }
    if (options->help) {
        std::cout << loggerSimUsage();
        return 0;
    }
    if (options->version) {
        std::cout << "quillon-logger-sim " << kVersion << "\n";
        return 0;
    }
    const EmbeddedResources resources;
    const auto profile = profileFromOptions(*options, resources, error);
    if (!profile) {
        std::cerr << "quillon-logger-sim: " << error << "\n";
        return 2;
    }
    if (profile->expectedImage.empty())
        std::cerr << "quillon-logger-sim: no carried image for " << options->model
                  << "; every transfer will be judged not intact\n";

    installStopSignals();
    PtyLogger::Settings settings;
    settings.reportLines = options->logLines;
    PtyLogger pty(settings);
    if (!pty.open(error)) {
        std::cerr << "quillon-logger-sim: " << error << "\n";
        return 1;
    }
    std::cout << pty.devicePath() << std::endl;

    const auto end = pty.serve(
        *profile, [] { return stopRequested != 0; }, [](const std::string& line) { std::cout << line << std::endl; });
    if (end == PtyLogger::End::Failed) {
        std::cerr << "quillon-logger-sim: the pseudo-terminal failed\n";
        return 1;
    }
    return 0;
}
