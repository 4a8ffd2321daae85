#pragma once

#include <memory>
#include <string>

#include "app/row_observer.h"
#include "cli/options.h"
#include "cli/output_queue.h"

namespace quillon::cli {

// How the options answer a question on a bench: no question is asked with
// several loggers, and without --yes or --no the answer is No.
RowAnswer benchAnswer(AnswerPolicy answers);

// One logger's row on a bench. Without a live view (standard error is no
// terminal) each status line is also printed on lines, prefixed with the
// device; lines none: the row only.
std::unique_ptr<RowObserver> makeRowObserver(const std::string& device, AnswerPolicy answers, OutputQueue* lines);

} // namespace quillon::cli
