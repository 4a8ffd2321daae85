/*
 * Sends writes to standard output and standard error through one writer thread. Callers append
 * entries under a mutex and return, and the writer takes them in order and writes each one with
 * the lock released. A redraw is dropped when anything is queued or being written, and trace lines
 * are held to a byte budget, with the dropped lines counted. drain waits until the queue is empty
 * and no write is in progress.
 */
#include "cli/output_queue.h"

#include <csignal>
#include <utility>

#include <pthread.h>

namespace quillon::cli {

OutputQueue::OutputQueue(TerminalStream& out, TerminalStream& err, std::size_t traceBudgetBytes)
    : out_(out), err_(err), traceBudgetBytes_(traceBudgetBytes)
{
    // The stop signals go to the thread that runs the command, where they cut
    // its pauses and reads short; the writer may sit in a write for minutes.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stops, signal);
    }
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    try {
        writer_ = std::thread([this] { writeAll(); });
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

OutputQueue::~OutputQueue()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    queued_.notify_one();
    writer_.join();
}

void OutputQueue::print(std::string text)
{
    push(out_, std::move(text), false);
}

void OutputQueue::note(std::string text)
{
    push(err_, std::move(text), false);
}

bool OutputQueue::redraw(std::string text)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A redraw is skipped rather than queued behind pending output, so frames never pile up; a
        // false result tells the caller it was dropped.
        if (writing_ || !entries_.empty()) {
            return false;
        }
        entries_.push_back(Entry{&err_, std::move(text), false});
    }
    queued_.notify_one();
    return true;
}

void OutputQueue::trace(std::string line)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The budget counts only trace bytes queued and not yet written: with a budget of 1000 and
        // 950 bytes waiting, a 60-byte line is dropped.
        if (traceBytesWaiting_ + line.size() > traceBudgetBytes_) {
            ++lostTraceLines_;
            ++lostInGap_;
            return;
        }
        if (lostInGap_ > 0) {
            entries_.push_back(Entry{&err_,
                                     "quillon-cli: " + std::to_string(lostInGap_) +
                                         " trace lines lost here: standard error did not take them in time\n",
                                     false});
            lostInGap_ = 0;
        }
        traceBytesWaiting_ += line.size();
        entries_.push_back(Entry{&err_, std::move(line), true});
    }
    queued_.notify_one();
}

void OutputQueue::push(TerminalStream& stream, std::string text, bool trace)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(Entry{&stream, std::move(text), trace});
    }
    queued_.notify_one();
}

void OutputQueue::drain()
{
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return entries_.empty() && !writing_; });
}

std::size_t OutputQueue::lostTraceLines() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return lostTraceLines_;
}

void OutputQueue::writeAll()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return ending_ || !entries_.empty(); });
        // This is reached only once ending_ is set. The writer returns only after the queue is
        // empty, so the destructor's join waits for every queued entry.
        if (entries_.empty()) {
            return;
        }
        Entry entry = std::move(entries_.front());
        entries_.pop_front();
        if (entry.trace) {
            traceBytesWaiting_ -= entry.text.size();
        }
        writing_ = true;
        lock.unlock();
        entry.stream->write(entry.text);
        lock.lock();
        writing_ = false;
        if (entries_.empty()) {
            idle_.notify_all();
        }
    }
}

} // namespace quillon::cli
