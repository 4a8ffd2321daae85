#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dialog_surface.h"
#include "cli/options.h"
#include "cli/output_queue.h"
#include "platform/stop_request.h"

namespace quillon::cli {

// Where a running transfer stands, for the progress bar.
struct TransferProgress {
    std::int32_t bytesAcknowledged = 0;
    std::int32_t imageLength = 0;
    std::int32_t framesAcknowledged = 0;
};

// The main dialog on a terminal. Each status text is printed on the
// operator's stream (standard output; standard error under --json) when it
// changes, one line per line break in it, as the operator would read it in
// the window; the model field likewise. Questions are answered by the answer
// policy: from the terminal when standard input is one, No otherwise. The progress bar is drawn on standard error.
// Everything goes through the output queue, so a terminal that stops taking output never holds the command.
class TerminalSurface final : public DialogSurface {
public:
    struct Config {
        AnswerPolicy answers = AnswerPolicy::Ask;
        int inputFd = 0;
        bool progressBar = false; // draw it (standard error is a terminal)
        bool colour = false;      // mark failures and successes in colour
        // A question being asked on the terminal ends with No when this says
        // yes.
        StopRequest stopRequested = {};
    };

    TerminalSurface(OutputQueue& output, Config config);

    // While quiet, status and model texts are kept but not printed: the
    // window's opening hint is not the outcome of a command. Message boxes
    // are printed all the same.
    void setQuiet(bool quiet) { quiet_ = quiet; }

    // The bar is drawn only while this gives a value (a transfer is running).
    void setProgressSource(std::function<std::optional<TransferProgress>()> source)
    {
        progressSource_ = std::move(source);
    }

    // Takes the progress bar off the screen.
    void clearProgressBar();

    // One line on standard error, below whatever the bar showed.
    void note(std::string_view line);

    const std::string& statusText() const { return statusText_; }

    void setStatusText(const std::string& text) override;
    void setStatusBackground(Rgb colour) override { statusBackground_ = colour; }
    void setStatusTextColor(Rgb colour) override { statusTextColour_ = colour; }
    void setModelText(const std::string& text) override;
    void setModelTextColor(Rgb) override {}
    void setModelBackground(Rgb) override {}
    void setProgress(int position) override;
    void setDownloadEnabled(bool) override {}
    void setDetectEnabled(bool) override {}
    void setWaitCursor(bool) override {}
    MessageAnswer messageBox(const std::string& text, std::uint32_t type) override;
    void checkModeRadio(ConnectionMode mode) override { rs232Checked_ = mode == ConnectionMode::Rs232; }
    bool isRs232RadioChecked() const override { return rs232Checked_; }
    void setVersionsText(const std::string&) override {}
    // The front end's own loop is the dialog's timer.
    void startTransferTimer() override {}
    void stopTransferTimer() override {}

private:
    void printLines(std::string_view text, std::string_view colour);
    std::string statusColour() const;
    MessageAnswer askOnTerminal(const std::string& question);
    // One byte of the operator's answer; false at the end of input, when the
    // terminal went away or a stop was asked.
    bool readAnswerByte(char& c) const;

    OutputQueue& output_;
    Config config_;
    bool quiet_ = false;
    std::function<std::optional<TransferProgress>()> progressSource_;

    std::string statusText_;
    Rgb statusBackground_{};
    Rgb statusTextColour_{};
    std::string modelText_;
    bool rs232Checked_ = true;
    std::string shownBar_;
};

// The lines of a status or message text: the updater breaks them with
// "\r\n", "\n" or a lone "\r".
std::vector<std::string> splitLines(std::string_view text);

} // namespace quillon::cli
