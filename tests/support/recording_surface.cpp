/*
 * Keeps the last value and a history for status text and progress. Message boxes are answered from
 * the scripted queue after duringBox runs.
 */
#include "tests/support/recording_surface.h"

namespace quillon {

void RecordingSurface::setStatusText(const std::string& text)
{
    statusText = text;
    statusHistory.push_back(text);
    if (onStatus) {
        onStatus(text);
    }
}

void RecordingSurface::setProgress(int position)
{
    progress = position;
    progressHistory.push_back(position);
}

MessageAnswer RecordingSurface::messageBox(const std::string& text, std::uint32_t type)
{
    boxes.push_back({text, type});
    if (duringBox) {
        duringBox();
    }
    // Boxes without Yes and No give Ok and leave the scripted answers for the next Yes/No box.
    if (!mb::hasYesNo(type)) {
        return MessageAnswer::Ok;
    }
    if (answers.empty()) {
        return MessageAnswer::No;
    }
    const MessageAnswer a = answers.front();
    answers.pop_front();
    return a;
}

} // namespace quillon
