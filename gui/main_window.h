#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/command_observer.h"
#include "app/update_controller.h"
#include "app/updater_settings.h"
#include "gui/command_worker.h"
#include "gui/dialog_units.h"
#include "platform/history_log.h"
#include "platform/linux/adapter_doctor.h"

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
// The Exit button carries the id of the application's exit command.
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

// The kinds of message box the window shows: icon, buttons and the default
// answer.
enum class BoxKind {
    Question,    // exclamation, Yes and No, Yes by default (before a Download goes on)
    ExitWarning, // stop sign, Yes and No, No by default (leaving during a Download)
    Information, // information, OK (the logger is updated)
    Warning,     // exclamation, OK
    Plain,       // no icon, OK
};
enum class MessageAnswer { Ok, Yes, No };
inline bool hasYesNo(BoxKind kind)
{
    return kind == BoxKind::Question || kind == BoxKind::ExitWarning;
}

// What the window needs beyond the engine's services.
struct WindowOptions {
    // The services' clock when it is one whose pauses a stop cuts short.
    StoppableClock* pauses = nullptr;
    // Where each Detect and Download is recorded; none: nowhere.
    std::unique_ptr<HistoryLog> history;
    // A device to open instead of the connection mode's own (--port).
    std::string port;
    // Where the adapter doctor looks when no adapter is found.
    DoctorRoots doctorRoots;
};

// The updater's only window: a fixed dialog whose controls stand where the
// template puts them. Each command runs on a thread of its own (a
// CommandWorker) and the window observes it; the window hands it the
// operator's clicks and close requests and keeps answering the desktop
// meanwhile. A click that would cut into a running command is refused at
// once, never kept for later.
class MainWindow final : public QDialog, public CommandObserver {
    Q_OBJECT

public:
    // Answers a message box in place of the operator.
    using MessageBoxHandler = std::function<MessageAnswer(const std::string& text, BoxKind kind)>;

    // The caption of the window and of every box it shows.
    static constexpr const char* kTitle = "Tarvek Quillon";
    // The template's size in dialog units.
    static constexpr int kWidthDu = 160;
    static constexpr int kHeightDu = 168;

    using Options = WindowOptions;

    MainWindow(PlatformServices services, UpdaterSettings& settings, Options options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the dialog's start-up (colours, texts, radio button, image
    // buffer), centres the window on the screen and starts the commands'
    // thread. Call once, before showing.
    void initDialog();

    // Brings the window to the front for an operator who started the program
    // a second time.
    void bringForward();

    // Replaces the real message box (tests script the answers with it); an
    // empty handler restores the real one.
    void setMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler_ = std::move(handler); }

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
    bool waitCursorShown() const { return waitCursorDepth_ > 0; }
    // The image buffer could not be obtained at start-up.
    bool imageBufferMissing() const { return !imageBuffer_; }
    // The connection mode the next command runs in (the radio buttons').
    ConnectionMode mode() const { return mode_; }

    // What a running command shows, on this window's thread.
    void status(const std::string& text, StatusTone tone) override;
    void model(const std::optional<std::string>& shortName) override;
    void progress(const TransferProgress& progress) override;
    bool ask(const Question& question) override;
    void notice(NoticeKind kind, const std::string& text) override;

    // A message box; blocks until it is answered.
    MessageAnswer messageBox(const std::string& text, BoxKind kind);
    // The wait cursor, counted: as many offs as ons restore the cursor.
    void setWaitCursor(bool on);

signals:
    // A Detect or a Download (with its transfer) has ended.
    void commandEnded(const quillon::CommandReport& report);

public slots:
    void reject() override;
    // SIGTERM, SIGHUP, SIGINT: the window ends as a Yes to the exit warning
    // would, without asking: a running command stops, the mode is stored.
    void terminate(int signal);
    // The native window was destroyed from outside: nobody can see the
    // window or answer a box any more. It ends as for a termination signal,
    // and a stop's status goes to standard error.
    void nativeWindowLost();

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
    void postClose(CloseFrom from);
    void showWhereTheLoggerIsLeft(const CommandOutcome& outcome);
    // Stores the mode from the radio buttons and lets the window go.
    void finishClose();
    void startCommand(Activity activity, CommandKind command);
    void onCommandEnded(const CommandReport& report);
    void setCommandButtons(bool enabled);
    // The radio buttons take no click while a command runs (a transfer lets
    // them choose the mode of the next command).
    void updateInputs();
    MessageAnswer showRealMessageBox(const std::string& text, BoxKind kind);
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

    UpdaterSettings& settings_;
    ConnectionMode mode_ = ConnectionMode::Usb;
    std::string port_;
    bool imageBuffer_ = true;
    MessageBoxHandler messageBoxHandler_;
    int waitCursorDepth_ = 0;
    Activity activity_ = Activity::Idle;
    // Boxes open now (the controller's and the exit warning).
    int openBoxes_ = 0;
    QList<QPointer<QMessageBox>> liveBoxes_;
    bool closePosted_ = false;
    CloseFrom closeFrom_ = CloseFrom::Operator;
    bool closeApproved_ = false;
    // Boxes asked for from now on are answered at once (No, or OK).
    bool answerBoxesAtOnce_ = false;

    std::unique_ptr<HistoryRecorder> history_;
    QThread workerThread_;
    // Deleted only after its thread has ended.
    std::unique_ptr<CommandWorker> worker_;
};

} // namespace quillon
