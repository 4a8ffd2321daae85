#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace quillon::cli {

namespace {

// Set by the handler, read by the command and by every bench worker.
std::atomic<int> requestedBy{0};
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");
// Set before the handlers are installed, read only by them.
std::atomic<StoppableClock*> stopClock{nullptr};
static_assert(std::atomic<StoppableClock*>::is_always_lock_free, "read in a signal handler");

void onStopSignal(int signal)
{
    if (requestedBy.load() != 0) {
        // The second request: the default action, which ends the program.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    requestedBy.store(signal);
    if (StoppableClock* clock = stopClock.load()) {
        clock->requestStop();
    }
}

} // namespace

void installStopSignals(StoppableClock& clock)
{
    stopClock.store(&clock);

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&action.sa_mask, signal);
    }
    // The same signal again finds the default action at once; another one
    // comes to the handler, which gives it its default action.
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

int stopSignal()
{
    return requestedBy.load();
}

} // namespace quillon::cli
