/*
 * Writes records on a thread of its own. A plain QObject is moved to that thread, and each append
 * is queued to it as a call. The destructor queues the quit behind the appends and waits, so
 * nothing queued is lost.
 */
#include "gui/history_recorder.h"

#include <QMetaObject>

#include <cstdio>
#include <string>
#include <utility>

namespace quillon {

HistoryRecorder::HistoryRecorder(std::unique_ptr<HistoryLog> history)
    : history_(std::move(history)), context_(std::make_unique<QObject>())
{
    thread_.setObjectName(QStringLiteral("history"));
    // The context is moved before the thread starts, so every queued call runs on thread_.
    context_->moveToThread(&thread_);
    thread_.start();
}

HistoryRecorder::~HistoryRecorder()
{
    // Queued behind the appends, so every record is written before the
    // thread's loop ends.
    QMetaObject::invokeMethod(
        context_.get(), [thread = &thread_] { thread->quit(); }, Qt::QueuedConnection);
    // This waits until the appends ahead of the quit have run, before history_ is destroyed.
    thread_.wait();
}

void HistoryRecorder::append(const UpdateRecord& record)
{
    QMetaObject::invokeMethod(
        context_.get(),
        [history = history_.get(), record] {
            // The raw history pointer stays valid because the destructor joins the thread first.
            // record is a copy.
            const std::string warning = history->append(record);
            if (!warning.empty()) {
                std::fprintf(stderr, "quillon: %s\n", warning.c_str());
            }
        },
        Qt::QueuedConnection);
}

} // namespace quillon
