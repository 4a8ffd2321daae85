/*
 * Builds a bench logger's RowObserver. Each question gets the fixed answer that benchAnswer
 * derives from the options. When an output queue is given, status text and notes are echoed with
 * the device as a prefix on every line.
 */
#include "cli/row_observer.h"

#include <utility>

#include "app/status_texts.h"

namespace quillon::cli {

RowAnswer benchAnswer(AnswerPolicy answers)
{
    switch (answers) {
    case AnswerPolicy::Yes:
        return {true, " Yes (--yes)"};
    case AnswerPolicy::No:
        return {false, " No (--no)"};
    case AnswerPolicy::Ask:
        break;
    }
    // Ask falls through to this No, since nobody is asked while several loggers run.
    return {false, " No (no question is asked with several loggers; --yes answers Yes)"};
}

std::unique_ptr<RowObserver> makeRowObserver(const std::string& device, AnswerPolicy answers, OutputQueue* lines)
{
    RowObserver::Echo shown;
    RowObserver::Echo noted;
    if (lines != nullptr) {
        shown = [device, lines](const std::string& text) {
            std::string block;
            for (const std::string& line : texts::splitLines(text)) {
                block += device + ": " + line + "\n";
            }
            lines->print(std::move(block));
        };
        noted = [device, lines](const std::string& line) { lines->note(device + ": " + line + "\n"); };
    }
    return std::make_unique<RowObserver>(
        device, [answers](const Question&) { return benchAnswer(answers); }, std::move(shown), std::move(noted));
}

} // namespace quillon::cli
