#pragma once

#include <QThread>

#include <memory>

#include "platform/history_log.h"

namespace quillon {

// Keeps the window's records in the history on a thread of its own: a
// history that another program holds locked may keep a write waiting for
// seconds, and neither the window nor the next command waits for it. A
// warning from the history goes to standard error as one line. The records
// still queued when the recorder goes are written first.
class HistoryRecorder {
public:
    explicit HistoryRecorder(std::unique_ptr<HistoryLog> history);
    ~HistoryRecorder();
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    void append(const UpdateRecord& record);

private:
    std::unique_ptr<HistoryLog> history_;
    QThread thread_;
    std::unique_ptr<QObject> context_;
};

} // namespace quillon
