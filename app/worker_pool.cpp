/*
 * Runs work(i) for each index below count on at most mostAtOnce threads, each taking indices from
 * the shared atomic next_ until they run out. running_, guarded by mutex_, counts the threads
 * still serving. The thread that brings it to 0 calls onDone and wakes waitFor, and the destructor
 * joins every thread.
 */
#include "app/worker_pool.h"

#include <system_error>
#include <utility>

namespace quillon {

WorkerPool::WorkerPool(std::size_t count, std::size_t mostAtOnce, std::function<void(std::size_t)> work,
                       std::function<void()> onDone)
    : count_(count), work_(std::move(work)), onDone_(std::move(onDone))
{
    // At least one thread, even for count 0: it finds no index and calls onDone. Count 3 with most
    // 8 gives 3 threads.
    const std::size_t wanted = std::max<std::size_t>(1, std::min(count, mostAtOnce));
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        running_ = wanted;
    }
    for (std::size_t w = 0; w < wanted; ++w) {
        try {
            threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            // The threads that did start serve every logger all the same.
            bool allEnded = false;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                // Threads never started are taken off: wanting 4 and failing at w 2 leaves 2.
                running_ -= wanted - w;
                allEnded = running_ == 0 && w > 0;
                changed_.notify_all();
            }
            if (allEnded && onDone_) {
                onDone_();
            }
            break;
        }
    }
    if (threads_.empty()) {
        // Not even one thread: the loggers one after another, here.
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            running_ = 1;
        }
        serve();
    }
}

WorkerPool::~WorkerPool()
{
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void WorkerPool::serve()
{
    // next_++ is atomic, so each index goes to exactly one thread.
    for (std::size_t i = next_++; i < count_; i = next_++) {
        work_(i);
    }
    bool last = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        last = --running_ == 0;
        changed_.notify_all();
    }
    if (last && onDone_) {
        onDone_();
    }
}

bool WorkerPool::waitFor(std::chrono::milliseconds period)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, period, [this] { return running_ == 0; });
}

bool WorkerPool::done() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return running_ == 0;
}

} // namespace quillon
