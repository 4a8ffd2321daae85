/*
 * Records each CommandObserver call into the public fields the tests read. A status tone becomes
 * the window's colours through statusColours. Each call then runs its matching test hook, if one
 * is set, so the hook sees the state already updated.
 */
#include "tests/support/recording_observer.h"

namespace quillon {

void RecordingObserver::status(const std::string& text, StatusTone tone)
{
    statusText = text;
    statusTone = tone;
    const StatusColours colours = statusColours(tone);
    statusBackground = colours.background;
    statusTextColour = colours.text;
    statusHistory.push_back(text);
    if (onStatus) {
        onStatus(text);
    }
}

void RecordingObserver::model(const std::optional<std::string>& shortName)
{
    modelText = shortName ? *shortName : "- - -";
}

void RecordingObserver::progress(const TransferProgress& reported)
{
    lastProgress = reported;
    barPosition = reported.percent();
    barHistory.push_back(barPosition);
    if (onProgress) {
        onProgress(reported);
    }
}

bool RecordingObserver::ask(const Question& question)
{
    // The box is recorded before duringBox runs, so a hook finds its own box last in boxes.
    boxes.push_back({question.text(), question.kind, std::nullopt});
    if (duringBox) {
        duringBox();
    }
    if (answers.empty()) {
        return false;
    }
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
}

void RecordingObserver::notice(NoticeKind kind, const std::string& text)
{
    boxes.push_back({text, std::nullopt, kind});
    if (duringBox) {
        duringBox();
    }
}

} // namespace quillon
