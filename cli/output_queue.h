#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "cli/terminal_stream.h"

namespace quillon::cli {

// What a command prints while it holds the logger's line, written by a
// thread of its own: a terminal that stops taking output (Ctrl-S, a pager
// that waits, a trace reader that pauses) must never hold the wire, or the
// logger's bootloader gives up in the middle of the image.
//
// Everything goes out in the order given, across both streams:
//   print, note  status lines (standard output) and notes (standard error):
//                every one is kept and written
//   redraw       the progress bar: skipped while earlier output is still
//                waiting to be written, since the next one replaces it
//   trace        --trace lines: kept up to a budget of bytes waiting; past
//                it they are dropped, and the trace says where and how many
class OutputQueue {
public:
    // Far above the trace of the largest image (about 1 MB of text): a
    // reader that pauses for a whole transfer still gets every line.
    static constexpr std::size_t kTraceBudgetBytes = 16U << 20U;

    OutputQueue(TerminalStream& out, TerminalStream& err, std::size_t traceBudgetBytes = kTraceBudgetBytes);
    // Writes what is left, however long that takes, and ends the thread.
    ~OutputQueue();
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    void print(std::string text);
    void note(std::string text);
    // False when the redraw was skipped.
    bool redraw(std::string text);
    void trace(std::string line);

    // Blocks until everything given so far has been written (or its stream
    // is lost): before a question is read, and at the end of a command.
    void drain();

    // Trace lines dropped so far.
    std::size_t lostTraceLines() const;

    TerminalStream& out() { return out_; }
    TerminalStream& err() { return err_; }

private:
    struct Entry {
        TerminalStream* stream;
        std::string text;
        bool trace;
    };

    void push(TerminalStream& stream, std::string text, bool trace);
    void writeAll();

    TerminalStream& out_;
    TerminalStream& err_;
    const std::size_t traceBudgetBytes_;

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable idle_;
    std::deque<Entry> entries_;
    bool writing_ = false;
    bool ending_ = false;
    std::size_t traceBytesWaiting_ = 0;
    std::size_t lostTraceLines_ = 0;
    // Dropped since the last trace line that was kept.
    std::size_t lostInGap_ = 0;

    std::thread writer_;
};

} // namespace quillon::cli
