#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/dialog_surface.h"
#include "cli/options.h"
#include "cli/output_queue.h"
#include "cli/port_row.h"
#include "cli/terminal_surface.h"

namespace quillon::cli {

// One logger's dialog when several are updated at once: what the window
// would show is kept as the logger's row, which a renderer on another thread
// reads. Without a live view (standard error is no terminal) each status line
// is also printed, prefixed with the device. No question is asked: the
// answer policy answers it, and without --yes or --no the answer is No.
class RowSurface final : public DialogSurface {
public:
    // lines: where the prefixed status lines go; none: the row only.
    RowSurface(std::string device, AnswerPolicy answers, OutputQueue* lines);

    PortRow row() const;
    // Changes the row under its lock (the run's end fills in the result).
    void update(const std::function<void(PortRow&)>& change);

    void setProgressSource(std::function<std::optional<TransferProgress>()> source)
    {
        progressSource_ = std::move(source);
    }
    // While quiet, texts are kept but not printed: the window's opening hint.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    // A line for the operator about this logger: printed prefixed and kept
    // for the summary.
    void note(const std::string& line);

    void setStatusText(const std::string& text) override;
    void setStatusBackground(Rgb) override {}
    void setStatusTextColor(Rgb) override {}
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
    void startTransferTimer() override {}
    void stopTransferTimer() override {}

private:
    void printLines(const std::string& text);

    const std::string device_;
    const AnswerPolicy answers_;
    OutputQueue* lines_;
    bool quiet_ = false;
    bool rs232Checked_ = true;
    std::string statusText_;
    std::function<std::optional<TransferProgress>()> progressSource_;

    mutable std::mutex mutex_;
    PortRow row_;
};

} // namespace quillon::cli
