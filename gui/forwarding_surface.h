#pragma once

#include <QObject>

#include <functional>
#include <string>

#include "app/dialog_surface.h"

namespace quillon {

// The controller's surface while it runs on a thread of its own: every call
// is handed, in the order made, to the window's thread, where the window
// carries it out. A question (a message box, which radio button is checked)
// waits there for its answer, so the controller goes on only once the
// operator has answered. On the window's own thread (the start-up) calls go
// straight through. The transfer timer is the controller thread's own.
class ForwardingSurface final : public DialogSurface {
public:
    // window runs on the thread of windowContext; ticks starts (true) and
    // stops (false) the transfer timer.
    ForwardingSurface(DialogSurface& window, QObject& windowContext, std::function<void(bool)> ticks);

    void setStatusText(const std::string& text) override;
    void setStatusBackground(Rgb colour) override;
    void setStatusTextColor(Rgb colour) override;
    void setModelText(const std::string& text) override;
    void setModelTextColor(Rgb colour) override;
    void setModelBackground(Rgb colour) override;
    void setProgress(int position) override;
    void setDownloadEnabled(bool enabled) override;
    void setDetectEnabled(bool enabled) override;
    void setWaitCursor(bool on) override;
    MessageAnswer messageBox(const std::string& text, std::uint32_t type) override;
    void checkModeRadio(ConnectionMode mode) override;
    bool isRs232RadioChecked() const override;
    void setVersionsText(const std::string& text) override;
    void startTransferTimer() override;
    void stopTransferTimer() override;

private:
    bool onWindowThread() const;
    // Carries out call on the window's thread, after every call handed over
    // before it.
    void post(std::function<void()> call) const;
    // The same, and waits until it has been carried out.
    void await(const std::function<void()>& call) const;

    DialogSurface& window_;
    QObject& windowContext_;
    std::function<void(bool)> ticks_;
};

} // namespace quillon
