#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/colors.h"
#include "app/command_observer.h"

namespace quillon {

// An observer that keeps what the operator would see, in the window's terms
// where a test asks for them (the status area's colours, the model field's
// text), and scripts the answers to questions (No when the script runs out).
class RecordingObserver final : public CommandObserver {
public:
    // A question or a notice, as the operator met it.
    struct Box {
        std::string text;
        std::optional<QuestionKind> question;
        std::optional<NoticeKind> notice;
    };

    void status(const std::string& text, StatusTone tone) override;
    void model(const std::optional<std::string>& shortName) override;
    void progress(const TransferProgress& progress) override;
    bool ask(const Question& question) override;
    void notice(NoticeKind kind, const std::string& text) override;

    // Runs inside every question and notice, as clicks delivered to an open
    // box would.
    std::function<void()> duringBox;
    // Runs at every status text, with the text.
    std::function<void(const std::string&)> onStatus;
    // Runs at every progress report.
    std::function<void(const TransferProgress&)> onProgress;

    // Answers for the next questions, in order.
    void answer(bool yes) { answers.push_back(yes); }

    std::string statusText;
    StatusTone statusTone = StatusTone::Working;
    std::vector<std::string> statusHistory;
    // As the window paints the tone.
    Rgb statusBackground = kWhite;
    Rgb statusTextColour = kBlack;
    // As the window's model field shows it.
    std::string modelText = "- - -";
    // The bar's position, as the window draws it.
    int barPosition = 0;
    std::vector<int> barHistory;
    TransferProgress lastProgress;
    std::vector<Box> boxes;
    std::deque<bool> answers;
};

} // namespace quillon
