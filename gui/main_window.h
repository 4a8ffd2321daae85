#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/dialog_surface.h"
#include "app/update_controller.h"
#include "app/updater_settings.h"
#include "gui/command_worker.h"
#include "gui/dialog_units.h"
#include "platform/history_log.h"

class QLabel;
class QMessageBox;
class QPushButton;
class QRadioButton;

namespace quillon {

class ColorStatic;
class HistoryRecorder;
class RaisedButton;
class StoppableClock;
class StaticText;
class SmoothProgressBar;

// Control ids of the dialog template.
namespace ctl {
inline constexpr int kExit = 57665;
inline constexpr int kDownload = 1001;
inline constexpr int kProgress = 1002;
inline constexpr int kStatus = 1003;
inline constexpr int kDetect = 1004;
inline constexpr int kRs232 = 1005;
inline constexpr int kUsb = 1006;
inline constexpr int kVersions = 1007;
inline constexpr int kModel = 1008;
inline constexpr int kPicture = 1009;
} // namespace ctl

// What the window needs beyond the controller's services.
struct WindowOptions {
    // The services' clock when it is one whose pauses a stop cuts short.
    StoppableClock* pauses = nullptr;
    // Where each Detect and Download is recorded; none: nowhere.
    std::unique_ptr<HistoryLog> history;
};

// The updater's only window: a fixed dialog whose controls stand where the
// template puts them. The controller runs on a thread of its own (a
// CommandWorker) and shows what it has to say here; the window hands it the
// operator's clicks and close requests and keeps answering the desktop
// meanwhile. A click that would cut into a running command is refused at
// once, never kept for later.
class MainWindow final : public QDialog, public DialogSurface {
    Q_OBJECT

public:
    // Answers a message box: text and type as the controller gives them.
    using MessageBoxHandler = std::function<MessageAnswer(const std::string& text, std::uint32_t type)>;

    // The caption of the window and of every box it shows.
    static constexpr const char* kTitle = "Tarvek Quillon";
    // The template's size in dialog units.
    static constexpr int kWidthDu = 160;
    static constexpr int kHeightDu = 168;

    using Options = WindowOptions;

    MainWindow(PlatformServices services, UpdaterSettings& settings, Options options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the dialog's start-up (colours, texts, radio button, image buffer,
    // timer), centres the window on the screen and starts the controller's
    // thread. Call once, before showing.
    void initDialog();

    // Brings the window to the front for an operator who started the program
    // a second time.
    void bringForward();

    // Replaces the real message box (tests script the answers with it); an
    // empty handler restores the real one.
    void setMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler_ = std::move(handler); }

    // The controller. Its state may be read only while no command runs
    // (commandRunning() false): it lives on the controller's thread.
    UpdateController& dialog() { return worker_->controller(); }
    const UpdateController& dialog() const { return worker_->controller(); }

    // A command or its transfer is under way.
    bool commandRunning() const { return activity_ != Activity::Idle; }
    bool transferRunning() const { return activity_ == Activity::Transfer; }
    // The window has been told to close and waits for the controller.
    bool closing() const { return closePosted_; }
    bool closeApproved() const { return closeApproved_; }

    // The control with a template id (ctl::...), or nullptr.
    QWidget* control(int id) const;
    ColorStatic* statusArea() const { return status_; }
    ColorStatic* modelField() const { return model_; }
    SmoothProgressBar* progressBar() const { return progress_; }
    QPushButton* exitButton() const;
    QPushButton* downloadButton() const;
    QPushButton* detectButton() const { return detect_; }
    QRadioButton* rs232Radio() const { return rs232_; }
    QRadioButton* usbRadio() const { return usb_; }
    StaticText* versionsText() const { return versions_; }
    // Says, on the carried versions, that this build's images are stand-ins
    // that go to emulated loggers only.
    void showStandInNotice();
    StaticText* modeLabel() const { return modeLabel_; }
    StaticText* buildDateLabel() const { return buildDate_; }
    QLabel* picture() const { return picture_; }

    DialogBaseUnits baseUnits() const { return units_; }
    bool transferTimerActive() const { return worker_->ticking(); }
    bool waitCursorShown() const { return waitCursorDepth_ > 0; }

    // DialogSurface: what the controller shows, on this window's thread.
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
    void startTransferTimer() override {}
    void stopTransferTimer() override {}

signals:
    // A Detect or a Download (with its transfer) has ended.
    void commandEnded(const quillon::CommandReport& report);

public slots:
    void reject() override;
    // SIGTERM, SIGHUP, SIGINT: the window ends as a Yes to the exit warning
    // would, without asking: a running command stops, the mode is stored.
    void terminate(int signal);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void onDetectClicked();
    void onDownloadClicked();
    void onRs232Clicked();
    void onUsbClicked();
    void onExitClicked();

private:
    enum class Activity { Idle, Detect, Download, Transfer };
    enum class CloseFrom { Operator, Signal };

    void buildControls();
    void place(QWidget* widget, int id, const QRect& du);
    void requestClose(CloseFrom from);
    void postClose();
    void startCommand(Activity activity, void (CommandWorker::*run)());
    void onTransferStarted();
    void onCommandEnded(const CommandReport& report);
    void onClosedDown();
    // The radio buttons take no click while a command runs (a transfer lets
    // them choose the mode of the next command).
    void updateInputs();
    MessageAnswer showRealMessageBox(const std::string& text, std::uint32_t type);
    void dismissBoxes();
    template <typename Call>
    void toWorker(Call call);

    QFont dialogFont_;
    DialogBaseUnits units_;

    RaisedButton* exit_ = nullptr;
    RaisedButton* download_ = nullptr;
    SmoothProgressBar* progress_ = nullptr;
    ColorStatic* status_ = nullptr;
    QPushButton* detect_ = nullptr;
    QRadioButton* rs232_ = nullptr;
    QRadioButton* usb_ = nullptr;
    StaticText* versions_ = nullptr;
    StaticText* modeLabel_ = nullptr;
    ColorStatic* model_ = nullptr;
    QLabel* picture_ = nullptr;
    StaticText* buildDate_ = nullptr;

    MessageBoxHandler messageBoxHandler_;
    int waitCursorDepth_ = 0;
    Activity activity_ = Activity::Idle;
    // Boxes open now (the controller's and the exit warning).
    int openBoxes_ = 0;
    QList<QPointer<QMessageBox>> liveBoxes_;
    bool closePosted_ = false;
    bool closeApproved_ = false;
    // Boxes asked for from now on are answered at once (No, or OK).
    bool answerBoxesAtOnce_ = false;

    std::unique_ptr<HistoryRecorder> history_;
    QThread workerThread_;
    // Deleted only after its thread has ended.
    std::unique_ptr<CommandWorker> worker_;
};

} // namespace quillon
