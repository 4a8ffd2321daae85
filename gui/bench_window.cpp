/*
 * Builds and drives the bench: a table over BenchRows filled from the ports named on the command
 * line and from the adapter source, buttons that start a Detect or Download run on every ticked,
 * present row, and a History tab. A run makes one Job per row, each with a RowObserver, and hands
 * the jobs to a WorkerPool that calls runJob by job index and posts endRun back through a queued
 * call when it is done. While the pool lives, a timer copies each observer's row into the model,
 * and the model's change signals are gathered into one queued update of the buttons and the
 * summary line. A close asked for during a run only requests the stop; the close itself happens in
 * endRun.
 */
#include "gui/bench_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <set>
#include <utility>

#include "app/port_run.h"
#include "gui/history_tab.h"
#include "platform/linux/open_failure_hint.h"
#include "platform/linux/stoppable_clock.h"

namespace quillon {

namespace {

// The rows are read from their runs this often: often enough for a bar to
// move smoothly, seldom enough to cost the event loop nothing.
constexpr int kRefreshMs = 100;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// A port named on the command line is an RS232 cable when it is one of the
// computer's own serial ports; anything else (a USB adapter of another
// maker, an emulated logger) is taken for USB until the operator says
// otherwise in its row.
ConnectionMode guessedMode(const std::string& device)
{
    // rfind with position 0 is a starts-with test: "/dev/ttyS0" gives Rs232, "/dev/ttyUSB0" gives
    // Usb.
    return device.rfind("/dev/ttyS", 0) == 0 ? ConnectionMode::Rs232 : ConnectionMode::Usb;
}

} // namespace

BenchWindow::BenchWindow(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options))
{
    setWindowTitle(QStringLiteral("Quillon: bench of loggers"));
    // Wide enough for every column, never wider than the screen.
    QSize size(1280, 560);
    // primaryScreen may be null, and then the fixed size stands; on a 1024x600 screen the window
    // starts at 1024x560.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableGeometry().size());
    }
    resize(size);

    auto* loggers = new QWidget;
    table_ = new QTableView;
    table_->setModel(&rows_);
    // The delegates have table_ as parent, so they are freed with the view.
    table_->setItemDelegateForColumn(BenchRows::Progress, new ProgressDelegate(table_));
    table_->setItemDelegateForColumn(BenchRows::Cable, new CableDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(BenchRows::Device, 150);
    table_->setColumnWidth(BenchRows::Serial, 100);
    table_->setColumnWidth(BenchRows::Cable, 100);
    table_->setColumnWidth(BenchRows::Model, 70);
    table_->setColumnWidth(BenchRows::Firmware, 95);
    table_->setColumnWidth(BenchRows::Verdict, 75);
    table_->setColumnWidth(BenchRows::Progress, 300);
    table_->setColumnWidth(BenchRows::LoggerLeft, 170);
    // The row height is the font's line height plus 10 pixels, which leaves room for the progress
    // bar the delegate draws.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 10);

    detectAll_ = new QPushButton(QStringLiteral("&Detect all"));
    updateAll_ = new QPushButton(QStringLiteral("&Update all"));
    stop_ = new QPushButton(QStringLiteral("&Stop"));
    reload_ = new QCheckBox(QStringLiteral("&Reload the same version"));
    downgrade_ = new QCheckBox(QStringLiteral("Allow do&wngrades"));
    reload_->setToolTip(QStringLiteral("A logger that already runs the carried version gets it again."));
    downgrade_->setToolTip(QStringLiteral("A logger that runs a newer version than the carried one gets the "
                                          "carried one. Unticked, such loggers are left as they are."));
    summary_ = new QLabel;
    summary_->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(detectAll_);
    buttons->addWidget(updateAll_);
    buttons->addWidget(stop_);
    buttons->addSpacing(24);
    buttons->addWidget(reload_);
    buttons->addWidget(downgrade_);
    buttons->addStretch();
    auto* loggersLayout = new QVBoxLayout(loggers);
    loggersLayout->addLayout(buttons);
    loggersLayout->addWidget(table_);
    loggersLayout->addWidget(summary_);

    history_ = new HistoryTab(options_.history);
    tabs_ = new QTabWidget;
    tabs_->addTab(loggers, QStringLiteral("&Loggers"));
    tabs_->addTab(history_, QStringLiteral("&History"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);

    // The timer runs only while a run lives: startRun starts it and endRun stops it.
    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &BenchWindow::showRunningRows);
    connect(detectAll_, &QPushButton::clicked, this, [this] { startRun(CommandKind::Detect); });
    connect(updateAll_, &QPushButton::clicked, this, [this] { startRun(CommandKind::Download); });
    connect(stop_, &QPushButton::clicked, this, &BenchWindow::stopAll);
    // A refresh changes every running row at once: the buttons and the line
    // under the table follow once for all of them.
    const auto controlsLater = [this] {
        if (controlsPending_) {
            return;
        }
        controlsPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                controlsPending_ = false;
                updateButtons();
                updateSummary();
            },
            Qt::QueuedConnection);
    };
    connect(&rows_, &QAbstractItemModel::dataChanged, this, controlsLater);
    connect(&rows_, &QAbstractItemModel::rowsInserted, this, controlsLater);
    connect(&rows_, &QAbstractItemModel::rowsRemoved, this, controlsLater);
    auto* remove = new QShortcut(QKeySequence::Delete, table_);
    connect(remove, &QShortcut::activated, this, &BenchWindow::removeSelectedRows);

    // Named ports are added before the adapters, so an adapter on a named device finds that row
    // and reuses it, and the row stays named.
    addNamedPorts();
    if (options_.adapters != nullptr) {
        connect(options_.adapters, &AdapterSource::changed, this, &BenchWindow::followAdapters);
        followAdapters();
    }
    updateButtons();
    updateSummary();
}

BenchWindow::~BenchWindow()
{
    // The stop is asked before the pool is let go, so jobs reading stopAsked_ end at their next
    // step instead of running their whole course.
    if (pool_) {
        stopAll();
        pool_.reset();
    }
}

void BenchWindow::addNamedPorts()
{
    // Repeats are found through the model's find, which matches one device however it was named;
    // each repeat is listed once in notes_, which the summary line shows.
    QStringList twice;
    for (const std::string& device : options_.ports) {
        if (rows_.find(device)) {
            twice << qs(device);
            continue;
        }
        BenchEntry entry;
        entry.device = device;
        entry.named = true;
        entry.mode = guessedMode(device);
        rows_.add(std::move(entry));
    }
    if (!twice.isEmpty()) {
        notes_ = QStringLiteral("Named more than once, updated once: %1.").arg(twice.join(QStringLiteral(", ")));
    }
}

void BenchWindow::followAdapters()
{
    const std::vector<SeenAdapter> present = options_.adapters->present();
    std::set<std::size_t> seen;
    // seen collects the row of every adapter present now; afterwards any unnamed row that is
    // present but not in seen is marked absent and unticked.
    for (const SeenAdapter& adapter : present) {
        if (const auto i = rows_.find(adapter.device)) {
            seen.insert(*i);
            // Only the change from absent to present resets the row; an adapter that stays plugged
            // in keeps its tick and its shown result.
            if (!rows_.entry(*i).present) {
                rows_.setPresent(*i, true);
                // Back after it was pulled out: ticked for the next run, and
                // with nothing of the last one, which may have been another
                // logger's on another adapter.
                rows_.setTicked(*i, true);
                // A row still in a run keeps its run's row, since the refresh timer shows it from
                // the observer anyway.
                if (!rows_.entry(*i).inRun) {
                    PortRow fresh;
                    fresh.serial = adapter.serial;
                    rows_.show(*i, fresh);
                }
            }
            // An empty serial never overwrites one already known.
            if (!adapter.serial.empty()) {
                rows_.setSerial(*i, adapter.serial);
            }
            continue;
        }
        BenchEntry entry;
        entry.device = adapter.device;
        entry.row.serial = adapter.serial;
        // add returns the new row's index, so the fresh row counts as seen and is not marked
        // absent by the loop below.
        seen.insert(rows_.add(std::move(entry)));
    }
    for (std::size_t i = 0; i < rows_.entries().size(); ++i) {
        const BenchEntry& entry = rows_.entry(i);
        if (!entry.named && entry.present && seen.count(i) == 0) {
            rows_.setPresent(i, false);
            rows_.setTicked(i, false);
        }
    }
}

void BenchWindow::startRun(CommandKind command)
{
    // Only one run at a time; the buttons are disabled too, but this also stops a second start.
    if (pool_) {
        return;
    }
    jobs_.clear();
    for (std::size_t i = 0; i < rows_.entries().size(); ++i) {
        const BenchEntry& entry = rows_.entry(i);
        // Job.entry keeps the model row index for the whole run, which is why removeSelectedRows
        // refuses to remove rows while pool_ exists.
        if (!entry.ticked || !entry.present) {
            continue;
        }
        Job job{i, entry.device, entry.mode, nullptr};
        // answer reads reloadAnswer_ and downgradeAnswer_, which are set below before the pool
        // starts.
        job.observer = std::make_unique<RowObserver>(entry.device, [this](const Question& q) { return answer(q); });
        // The row's known serial is given to the observer so the row still shows it before the run
        // reads one from the logger.
        job.observer->update([&entry](PortRow& row) { row.serial = entry.row.serial; });
        jobs_.push_back(std::move(job));
    }
    if (jobs_.empty()) {
        return;
    }
    // The check boxes answer for the whole run, as they stood when it began.
    reloadAnswer_ = reload_->isChecked();
    downgradeAnswer_ = downgrade_->isChecked();
    // For 10 jobs with mostAtOnce returning 4, atOnce_ is 4 and jobs 4 to 9 show the waiting text;
    // a return of 0 becomes 1, and with no mostAtOnce every job is served at once.
    atOnce_ = options_.mostAtOnce ? std::max<std::size_t>(1, options_.mostAtOnce(jobs_.size())) : jobs_.size();
    for (std::size_t j = 0; j < jobs_.size(); ++j) {
        if (j >= atOnce_) {
            const std::string waiting =
                "Waiting its turn: " + std::to_string(atOnce_) + " loggers are served at a time.";
            jobs_[j].observer->update([&waiting](PortRow& row) { row.status = waiting; });
        }
        rows_.setInRun(jobs_[j].entry, true);
        rows_.show(jobs_[j].entry, jobs_[j].observer->row());
    }
    // Both stop signals are cleared before the pool starts, so a Stop from the last run cannot cut
    // this one short.
    stopAsked_.store(false);
    if (options_.pauses != nullptr) {
        options_.pauses->clearStop();
    }
    refresh_->start();
    // The jobs lambda indexes jobs_, so jobs_ must not change while the pool lives; the finish
    // callback only posts endRun to this object's thread, where the model and widgets are touched.
    pool_ = std::make_unique<WorkerPool>(
        jobs_.size(), atOnce_, [this, command](std::size_t j) { runJob(command, jobs_[j]); },
        [this] { QMetaObject::invokeMethod(this, &BenchWindow::endRun, Qt::QueuedConnection); });
    updateButtons();
    updateSummary();
}

void BenchWindow::runJob(CommandKind command, Job& job)
{
    // Its turn has come.
    job.observer->update([](PortRow& row) { row.status.clear(); });
    try {
        // A fresh line for each run, let go when the try block ends.
        const std::unique_ptr<BenchLine> line = options_.lines(job.device);
        PlatformServices services = line->services();
        // stopAsked_ is atomic because the run reads it here while the window writes it in
        // stopAll.
        services.stopRequested = [this] { return stopAsked_.load(); };
        services.inhibitor = options_.inhibitor;
        services.imageDigest = options_.imageDigest;
        Clock& clock = services.clock;
        UpdateController controller(std::move(services), *job.observer);
        PortRunServices runServices;
        runServices.frontEnd = "window";
        runServices.history = options_.history;
        runServices.usbIdentity = options_.usbIdentity;
        const PortRun run = runOnPort(controller, command, CommandRequest{job.mode, job.device}, clock, runServices);
        job.observer->finish(run);
        // The hint comes before the run's own notes, so the row's tip gives the cause of an open
        // failure first.
        if (run.outcome.kind == OutcomeKind::OpenFailed) {
            // Who holds the port, or what the permissions lack, and the cure.
            job.observer->note(openFailureHint(run.outcome.openFailure, run.outcome.device, run.outcome.error));
        }
        for (const std::string& note : run.notes) {
            job.observer->note(note);
        }
    } catch (const std::exception& e) {
        job.observer->failInside(std::string("The run failed inside the program: ") + e.what());
    } catch (...) {
        job.observer->failInside("The run failed inside the program.");
    }
}

RowAnswer BenchWindow::answer(const Question& question) const
{
    // Any question kind other than Reload gets the downgrade answer.
    if (question.kind == QuestionKind::Reload) {
        return reloadAnswer_ ? RowAnswer{true, " Yes (Reload the same version is ticked)"}
                             : RowAnswer{false, " No: tick \"Reload the same version\" to load it again."};
    }
    return downgradeAnswer_ ? RowAnswer{true, " Yes (Allow downgrades is ticked)"}
                            : RowAnswer{false, " No: tick \"Allow downgrades\" to put the carried version on it."};
}

void BenchWindow::showRunningRows()
{
    for (const Job& job : jobs_) {
        rows_.show(job.entry, job.observer->row());
    }
}

void BenchWindow::endRun()
{
    // Acts only once the pool reports done; a queued call arriving after pool_ was reset does
    // nothing.
    if (!pool_ || !pool_->done()) {
        return;
    }
    pool_.reset();
    refresh_->stop();
    // The timer has stopped, so this last copy makes each row show its run's final state.
    showRunningRows();
    for (const Job& job : jobs_) {
        rows_.setInRun(job.entry, false);
    }
    if (history_ != nullptr) {
        history_->refresh();
    }
    updateButtons();
    updateSummary();
    emit runEnded();
    // closing_ means a close was already confirmed; close() now reaches closeEvent with pool_ null
    // and is accepted.
    if (closing_) {
        const std::string left = whereLeft();
        if (closingBySignal_) {
            // Nobody may be at the screen: the terminal or the journal keeps it.
            std::fprintf(stderr, "quillon: %s", left.c_str());
        } else {
            messageBox(left, BoxKind::Information);
        }
        close();
    }
}

std::string BenchWindow::whereLeft() const
{
    // Every job of the run is listed, including those whose turn never came.
    std::string text = "Stopped. Where each logger is left:\n";
    for (const Job& job : jobs_) {
        const PortRow row = job.observer->row();
        text += job.device + ": " + BenchRows::loggerLeftText(row.loggerLeft).toStdString() + "\n";
    }
    return text;
}

void BenchWindow::stopAll()
{
    if (!pool_) {
        return;
    }
    // Each run sees the flag through services.stopRequested; the pausing clock, when there is one,
    // is also told to cut its waits short.
    stopAsked_.store(true);
    if (options_.pauses != nullptr) {
        options_.pauses->requestStop();
    }
    updateButtons();
}

void BenchWindow::closeWithoutAsking()
{
    // closingBySignal_ sends the report of where loggers are left to standard error in endRun
    // instead of a box.
    closing_ = true;
    closingBySignal_ = true;
    if (pool_) {
        stopAll();
        return;
    }
    close();
}

void BenchWindow::closeEvent(QCloseEvent* event)
{
    if (!pool_) {
        closed_ = true;
        event->accept();
        emit finished();
        return;
    }
    // While a run lives the close is refused; endRun closes the window once the run has stopped.
    event->ignore();
    if (closing_) {
        return;
    }
    const std::string question =
        "Loggers are being updated.\nClosing now stops every logger between two frames; a logger left with part "
        "of its image needs another Download.\n\nClose anyway?";
    // The box runs its own event loop, so endRun may run and reset pool_ while it is open; pool_
    // is checked again afterwards.
    if (messageBox(question, BoxKind::ExitWarning) != MessageAnswer::Yes || !pool_) {
        if (!pool_) {
            // The run ended while the question was open: nothing to stop.
            close();
        }
        return;
    }
    closing_ = true;
    stopAll();
}

void BenchWindow::removeSelectedRows()
{
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    // Descending order keeps the indices still to remove valid: with rows 2 and 5 selected, 5 goes
    // first and row 2 is still row 2.
    std::set<std::size_t, std::greater<>> doomed;
    for (const QModelIndex& index : selected) {
        const BenchEntry& entry = rows_.entry(static_cast<std::size_t>(index.row()));
        // An adapter plugged in keeps its row; a run keeps its rows.
        if (!entry.inRun && (entry.named || !entry.present)) {
            doomed.insert(static_cast<std::size_t>(index.row()));
        }
    }
    // Nothing is removed during a run, since jobs hold row indices.
    if (pool_) {
        return;
    }
    for (const std::size_t i : doomed) {
        rows_.remove(i);
    }
}

void BenchWindow::updateButtons()
{
    bool anyTicked = false;
    for (const BenchEntry& entry : rows_.entries()) {
        // Only a row that is both ticked and present can be run.
        anyTicked = anyTicked || (entry.ticked && entry.present);
    }
    detectAll_->setEnabled(!pool_ && anyTicked);
    updateAll_->setEnabled(!pool_ && anyTicked);
    // Stop can be pressed once per run; after that the stop is under way.
    stop_->setEnabled(pool_ != nullptr && !stopAsked_.load());
}

QString BenchWindow::summary() const
{
    return summary_->text();
}

void BenchWindow::updateSummary()
{
    std::size_t present = 0;
    std::size_t ticked = 0;
    for (const BenchEntry& entry : rows_.entries()) {
        present += entry.present ? 1 : 0;
        ticked += entry.present && entry.ticked ? 1 : 0;
    }
    QString text;
    if (pool_) {
        std::size_t ended = 0;
        for (const Job& job : jobs_) {
            // Counts from the model's copy of each row, so it can lag the observers by up to one
            // refresh.
            ended += rows_.entry(job.entry).row.finished ? 1 : 0;
        }
        // For example, "3 of 8 loggers done; 4 at a time."
        text = QStringLiteral("%1 of %2 loggers done; %3 at a time.").arg(ended).arg(jobs_.size()).arg(atOnce_);
        if (stopAsked_.load()) {
            text += QStringLiteral(" Stopping: each logger stops at its next step.");
        }
    } else if (present == 0) {
        text = QStringLiteral("No logger here yet: plug in an FTDI USB serial adapter, or start with --port DEVICE.");
    } else {
        text = QStringLiteral("%1 ports, %2 ticked.").arg(present).arg(ticked);
    }
    if (options_.adapters != nullptr && !options_.adapters->trouble().isEmpty()) {
        text += QLatin1Char(' ') + options_.adapters->trouble();
    }
    if (!notes_.isEmpty()) {
        text += QLatin1Char(' ') + notes_;
    }
    summary_->setText(text);
}

MessageAnswer BenchWindow::messageBox(const std::string& text, BoxKind kind)
{
    // A handler, when given, answers instead of a dialog.
    if (options_.messageBoxes) {
        return options_.messageBoxes(text, kind);
    }
    QMessageBox box(this);
    box.setWindowTitle(windowTitle());
    box.setTextFormat(Qt::PlainText);
    box.setText(qs(text));
    box.setIcon(kind == BoxKind::ExitWarning ? QMessageBox::Critical : QMessageBox::Information);
    if (hasYesNo(kind)) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Return pressed for something else must not stop a bench.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    }
    const int pressed = box.exec();
    // A box without Yes and No answers Ok whichever way it was closed.
    if (!hasYesNo(kind)) {
        return MessageAnswer::Ok;
    }
    return pressed == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

} // namespace quillon
