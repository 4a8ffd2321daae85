#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/dialog_surface.h"

namespace quillon {

// A DialogSurface that keeps what the operator would see and scripts the
// answers to message boxes (No when the script runs out).
class RecordingSurface final : public DialogSurface {
public:
    struct Box {
        std::string text;
        std::uint32_t type;
    };

    void setStatusText(const std::string& text) override;
    void setStatusBackground(Rgb colour) override { statusBackground = colour; }
    void setStatusTextColor(Rgb colour) override { statusTextColour = colour; }
    void setModelText(const std::string& text) override { modelText = text; }
    void setModelTextColor(Rgb colour) override { modelTextColour = colour; }
    void setModelBackground(Rgb colour) override { modelBackground = colour; }
    void setProgress(int position) override;
    void setDownloadEnabled(bool enabled) override { downloadEnabled = enabled; }
    void setDetectEnabled(bool enabled) override { detectEnabled = enabled; }
    void setWaitCursor(bool on) override { waitCursorDepth += on ? 1 : -1; }
    MessageAnswer messageBox(const std::string& text, std::uint32_t type) override;
    void checkModeRadio(ConnectionMode mode) override { rs232Checked = mode == ConnectionMode::Rs232; }
    bool isRs232RadioChecked() const override { return rs232Checked; }
    void setVersionsText(const std::string& text) override { versionsText = text; }
    void startTransferTimer() override { timerRunning = true; }
    void stopTransferTimer() override { timerRunning = false; }

    // Runs inside every message box, as clicks delivered to an open box would.
    std::function<void()> duringBox;
    // Runs at every status text, with the text.
    std::function<void(const std::string&)> onStatus;

    // Answers for the next message boxes, in order.
    void answer(MessageAnswer a) { answers.push_back(a); }

    std::string statusText;
    std::vector<std::string> statusHistory;
    Rgb statusBackground{};
    Rgb statusTextColour{};
    std::string modelText;
    Rgb modelTextColour{};
    Rgb modelBackground{};
    int progress = 0;
    std::vector<int> progressHistory;
    bool downloadEnabled = true;
    bool detectEnabled = true;
    int waitCursorDepth = 0;
    bool rs232Checked = true;
    std::string versionsText;
    bool timerRunning = false;
    std::vector<Box> boxes;
    std::deque<MessageAnswer> answers;
};

} // namespace quillon
