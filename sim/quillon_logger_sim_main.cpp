// quillon-logger-sim: emulated Tarvek loggers on pseudo-terminals (one, or a
// bench of them with --count), for the demo, the command line and manual
// testing of the updater.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/standard_descriptors.h"
#include "quillon_version.h"
#include "resources/embedded_resources.h"
#include "sim/logger_sim_options.h"
#include "sim/pty_logger.h"

namespace {

// Set by the signal handler, read by every logger's thread.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

void onStopSignal(int)
{
    stopRequested.store(true);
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
        std::cerr << "quillon-logger-sim: " << error << "\nTry 'quillon-logger-sim --help' for the options.\n";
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
    std::vector<LoggerProfile> profiles;
    for (std::int32_t instance = 1; instance <= options->count; ++instance) {
        const LoggerSimOptions own = instanceOptions(*options, instance);
        auto profile = profileFromOptions(own, resources, error);
        if (!profile) {
            std::cerr << "quillon-logger-sim: " << error << "\n";
            return 2;
        }
        if (profile->expectedImage.empty())
            std::cerr << "quillon-logger-sim: no carried image for " << own.model
                      << "; every transfer will be judged not intact\n";
        profiles.push_back(std::move(*profile));
    }

    installStopSignals();
    PtyLogger::Settings settings;
    settings.reportLines = options->logLines;
    std::vector<std::unique_ptr<PtyLogger>> loggers;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        loggers.push_back(std::make_unique<PtyLogger>(settings));
        if (!loggers.back()->open(error)) {
            std::cerr << "quillon-logger-sim: " << error << "\n";
            return 1;
        }
    }
    for (const auto& logger : loggers)
        std::cout << logger->devicePath() << "\n";
    std::cout << std::flush;

    // One logger speaks for itself; on a bench each line says whose it is.
    std::mutex outputMutex;
    std::atomic<bool> failed{false};
    const auto serveOne = [&](std::size_t i) {
        const std::string prefix = loggers.size() > 1 ? loggers[i]->devicePath() + ": " : std::string();
        const auto end = loggers[i]->serve(
            profiles[i], [] { return stopRequested.load(); },
            [&](const std::string& line) {
                const std::lock_guard<std::mutex> lock(outputMutex);
                std::cout << prefix << line << std::endl;
            });
        if (end == PtyLogger::End::Failed) {
            const std::lock_guard<std::mutex> lock(outputMutex);
            std::cerr << "quillon-logger-sim: " << prefix << "the pseudo-terminal failed\n";
            failed = true;
        }
    };
    if (loggers.size() == 1) {
        serveOne(0);
    } else {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < loggers.size(); ++i)
            threads.emplace_back(serveOne, i);
        for (std::thread& thread : threads)
            thread.join();
    }
    return failed ? 1 : 0;
}
