#pragma once

#include <QWidget>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/row_observer.h"
#include "app/update_controller.h"
#include "app/worker_pool.h"
#include "gui/adapter_source.h"
#include "gui/bench_rows.h"
#include "gui/main_window.h"
#include "platform/history_log.h"
#include "platform/usb_identity.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;
class QTabWidget;
class QTimer;

namespace quillon {

class HistoryTab;
class StoppableClock;

// What one logger's run reaches of the system: made afresh for each run, on
// the thread that runs it, and let go when the run ends.
class BenchLine {
public:
    virtual ~BenchLine() = default;
    // The engine's services for this run (the caller adds the stop, the
    // sleep inhibitor and the digest).
    virtual PlatformServices services() = 0;
};

// The bench window: every FTDI adapter plugged in, and the ports named with
// --port, one row each; Detect all and Update all run the ticked rows at
// once, each logger by a single run's rules, and the History tab shows the
// records they leave.
class BenchWindow final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // The line to each device's logger.
        std::function<std::unique_ptr<BenchLine>(const std::string& device)> lines;
        // The adapters plugged in; none: only the named ports.
        AdapterSource* adapters = nullptr;
        // Ports named by the operator (--port), in order.
        std::vector<std::string> ports;
        // Where every run leaves its record; none: nowhere.
        HistoryLog* history = nullptr;
        SleepInhibitor* inhibitor = nullptr;
        ImageDigest imageDigest;
        std::function<UsbIdentity(const std::string& device)> usbIdentity;
        // The lines' clock when it is one whose pauses a stop cuts short.
        StoppableClock* pauses = nullptr;
        // How many loggers are served at once for a run of n.
        std::function<std::size_t(std::size_t n)> mostAtOnce;
        // Answers the window's message boxes instead of the operator (tests,
        // a run without a display).
        MainWindow::MessageBoxHandler messageBoxes;
    };

    explicit BenchWindow(Options options, QWidget* parent = nullptr);
    // A run still going is stopped and waited for.
    ~BenchWindow() override;

    BenchRows& rows() { return rows_; }
    QPushButton* detectAllButton() const { return detectAll_; }
    QPushButton* updateAllButton() const { return updateAll_; }
    QPushButton* stopButton() const { return stop_; }
    QCheckBox* reloadBox() const { return reload_; }
    QCheckBox* downgradeBox() const { return downgrade_; }
    QTabWidget* tabs() const { return tabs_; }
    HistoryTab* historyTab() const { return history_; }
    QTableView* table() const { return table_; }
    // The line under the table: the bench at a glance.
    QString summary() const;

    bool running() const { return pool_ != nullptr; }
    // The window has closed for good (its close was accepted).
    bool closed() const { return closed_; }

    // Stops every row by a single run's rules: before the restart command
    // nothing more is sent, in a transfer the frames stop between two.
    void stopAll();
    // The close a termination signal or the end of the native window asks
    // for: as a Yes to the close question.
    void closeWithoutAsking();

signals:
    // A run has ended and its rows show their results.
    void runEnded();
    // The window has closed; the program may end.
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Job {
        std::size_t entry;
        std::string device;
        ConnectionMode mode;
        std::unique_ptr<RowObserver> observer;
    };

    void addNamedPorts();
    void followAdapters();
    void startRun(CommandKind command);
    void runJob(CommandKind command, Job& job);
    RowAnswer answer(const Question& question) const;
    void showRunningRows();
    void endRun();
    void removeSelectedRows();
    void updateButtons();
    void updateSummary();
    // Where each logger of the run was left, for the operator at a close.
    std::string whereLeft() const;
    MessageAnswer messageBox(const std::string& text, BoxKind kind);

    Options options_;
    BenchRows rows_;
    QTabWidget* tabs_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* detectAll_ = nullptr;
    QPushButton* updateAll_ = nullptr;
    QPushButton* stop_ = nullptr;
    QCheckBox* reload_ = nullptr;
    QCheckBox* downgrade_ = nullptr;
    QLabel* summary_ = nullptr;
    HistoryTab* history_ = nullptr;
    QTimer* refresh_ = nullptr;
    QString notes_;
    // The buttons and the summary are due to follow the rows.
    bool controlsPending_ = false;

    // The run going on: its jobs, served by the pool.
    std::vector<Job> jobs_;
    std::unique_ptr<WorkerPool> pool_;
    std::atomic<bool> stopAsked_{false};
    bool reloadAnswer_ = false;
    bool downgradeAnswer_ = false;
    std::size_t atOnce_ = 0;
    // A close was asked for and answered Yes: it happens when the run ends.
    bool closing_ = false;
    // ... asked for by a signal or the end of the native window: where each
    // logger is left goes to standard error instead of a box.
    bool closingBySignal_ = false;
    bool closed_ = false;
};

} // namespace quillon
