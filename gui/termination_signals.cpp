/*
 * Delivers termination signals through a pipe: the handler writes each signal's number as one byte
 * to the non-blocking write end, and a socket notifier on the read end calls drain() on the event
 * loop's thread, which emits received() once per byte. The pipe ends are file-wide, so only the
 * first live instance installs; its destructor restores the default handlers and closes both ends.
 */
#include "gui/termination_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace quillon {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

int pipeRead = -1;
int pipeWrite = -1;

extern "C" void onTerminationSignal(int signal)
{
    // write() may change errno, which the interrupted code could be reading.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request: nothing is lost.
    [[maybe_unused]] const ssize_t ignored = ::write(pipeWrite, &number, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    int fds[2] = {-1, -1};
    // A second instance finds pipeRead set and stays uninstalled.
    if (pipeRead >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    pipeRead = fds[0];
    pipeWrite = fds[1];
    notifier_ = new QSocketNotifier(pipeRead, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    // Only the installing instance owns the pipe and handlers.
    if (notifier_ == nullptr) {
        return;
    }
    for (const int signal : kSignals) {
        ::signal(signal, SIG_DFL);
    }
    ::close(pipeRead);
    ::close(pipeWrite);
    pipeRead = -1;
    pipeWrite = -1;
}

void TerminationSignals::drain()
{
    unsigned char numbers[16];
    ssize_t got = 0;
    // The non-blocking read returns -1 once the pipe is empty, ending the loop without stalling
    // the event loop.
    while ((got = ::read(pipeRead, numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            emit received(numbers[i]);
        }
    }
}

} // namespace quillon
