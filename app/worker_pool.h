#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon {

// Every logger of a bench served by at most a given number of threads: a
// thread takes the next logger waiting as soon as it is done with one, so a
// bench larger than the limit is served in turn. work(i) is called once for
// each i below count; it must not throw.
class WorkerPool {
public:
    // Starts the threads. onDone, when given, is called once on the thread
    // that finished the last logger (or here when there was nothing to do).
    WorkerPool(std::size_t count, std::size_t mostAtOnce, std::function<void(std::size_t)> work,
               std::function<void()> onDone = {});
    // Waits for every logger's run.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Waits at most period; true once every logger's run has ended.
    bool waitFor(std::chrono::milliseconds period);
    bool done() const;

private:
    void serve();

    const std::size_t count_;
    const std::function<void(std::size_t)> work_;
    const std::function<void()> onDone_;
    std::atomic<std::size_t> next_{0};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t running_ = 0;
    std::vector<std::thread> threads_;
};

} // namespace quillon
