#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/dialog_surface.h"
#include "app/update_controller.h"
#include "app/updater_settings.h"
#include "gui/dialog_units.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace quillon {

class ColorStatic;
class RaisedButton;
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

// The updater's only window: a fixed dialog whose controls stand where the
// template puts them. It shows what the controller tells it and hands every
// click, the 10 ms timer and every way of closing to the controller.
class MainWindow final : public QDialog, public DialogSurface {
    Q_OBJECT

public:
    // Answers a message box: text and type as the controller gives them.
    using MessageBoxHandler = std::function<MessageAnswer(const std::string& text, std::uint32_t type)>;

    static constexpr const char* kTitle = "Tarvek Quillon";
    // The template's size in dialog units.
    static constexpr int kWidthDu = 160;
    static constexpr int kHeightDu = 168;

    // applicationName is the caption of every message box.
    MainWindow(PlatformServices services, UpdaterSettings& settings, QString applicationName,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the dialog's start-up (colours, texts, radio button, image buffer,
    // timer) and centres the window on the screen. Call once, before showing.
    void initDialog();

    // Brings the window to the front for an operator who started the program
    // a second time.
    void bringForward();

    // Replaces the real message box (tests script the answers with it); an
    // empty handler restores the real one.
    void setMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler_ = std::move(handler); }

    UpdateController& dialog() { return *dialog_; }
    const UpdateController& dialog() const { return *dialog_; }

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
    StaticText* modeLabel() const { return modeLabel_; }
    StaticText* buildDateLabel() const { return buildDate_; }
    QLabel* picture() const { return picture_; }

    DialogBaseUnits baseUnits() const { return units_; }
    bool transferTimerActive() const { return transferTimer_.isActive(); }
    bool waitCursorShown() const { return waitCursorDepth_ > 0; }

    // DialogSurface.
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

public slots:
    // One tick of the dialog's timer (id 1).
    void onTimerTick();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onDetectClicked();
    void onDownloadClicked();
    void onRs232Clicked();
    void onUsbClicked();
    void onExitClicked();

private:
    void buildControls();
    void place(QWidget* widget, int id, const QRect& du);
    // The close request: false while the operator keeps the window open.
    bool requestClose();
    MessageAnswer showRealMessageBox(const std::string& text, std::uint32_t type);
    // Something is running that a click, a tick or a close must not cut into.
    bool handlerRunning() const { return commandRunning_ || tickRunning_ || closeRunning_; }

    QString applicationName_;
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

    QTimer transferTimer_;
    MessageBoxHandler messageBoxHandler_;
    int waitCursorDepth_ = 0;
    bool commandRunning_ = false;
    bool tickRunning_ = false;
    bool closeRunning_ = false;
    bool closeApproved_ = false;

    std::unique_ptr<UpdateController> dialog_;
};

} // namespace quillon
