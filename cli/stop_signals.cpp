#include "cli/stop_signals.h"

#include <csignal>
#include <initializer_list>

#include <unistd.h>

namespace quillon::cli {

namespace {

volatile std::sig_atomic_t requestedBy = 0;

void onStopSignal(int signal)
{
    requestedBy = signal;
    static constexpr char kNote[] =
        "\nquillon-cli: stopping after the current step; press Ctrl-C again to quit at once\n";
    // Only async-signal-safe calls here; a terminal that is gone just fails it.
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
}

} // namespace

void installStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The second signal finds the default action again and ends the program.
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
    return requestedBy;
}

} // namespace quillon::cli
